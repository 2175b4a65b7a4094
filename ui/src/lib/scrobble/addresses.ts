// The services' public pages the settings link to.
import type { ScrobbleService } from './errors';

const PROFILE_BASE: Record<ScrobbleService, string> = {
	listenbrainz: 'https://listenbrainz.org/user/',
	lastfm: 'https://www.last.fm/user/'
};

/** Where ListenBrainz shows the account's personal token. */
export const LISTENBRAINZ_TOKEN_PAGE = 'https://listenbrainz.org/settings/';

/** Where Last.fm gives an API key and its shared secret. */
export const LASTFM_API_ACCOUNT_PAGE = 'https://www.last.fm/api/account/create';

/** The user's public page on `service`. */
export const profilePage = (service: ScrobbleService, userName: string): string => PROFILE_BASE[service] + encodeURIComponent(userName);
