// The texts of the scrobbling services' failures: the backend's codes become sentences, any
// other text is shown as it came.
import { errorText } from '$lib/bridge';
import type { Translate } from '$lib/i18n';

export type ScrobbleService = 'listenbrainz' | 'lastfm';

const CODES: Record<ScrobbleService, Readonly<Record<string, string>>> = {
	listenbrainz: {
		unreachable: 'scrobble.error_unreachable',
		token_refused: 'scrobble.error_token_refused',
		no_account: 'scrobble.error_no_account'
	},
	lastfm: {
		unreachable: 'lastfm.error_unreachable',
		bad_key: 'lastfm.error_bad_key',
		expired: 'lastfm.error_expired',
		no_key: 'lastfm.error_no_key'
	}
};

/** The message of `failure` for the user of `service`. */
export function scrobbleErrorText(service: ScrobbleService, failure: unknown, t: Translate): string {
	const text = errorText(failure);
	const key = Object.hasOwn(CODES[service], text) ? CODES[service][text] : undefined;
	return key ? t(key) : text;
}

/** The service's name, as the toasts title it. */
export const SERVICE_NAMES: Record<ScrobbleService, string> = { listenbrainz: 'ListenBrainz', lastfm: 'Last.fm' };
