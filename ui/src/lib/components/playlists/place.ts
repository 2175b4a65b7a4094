// Where the create dialog can put a new playlist: this computer, a media-server account, or a
// local playlist kept with that account's source.
import { writable } from 'svelte/store';

export interface PlaceAccount {
	id: number;
	name: string;
	kind: string;
	enabled: boolean;
	/** Null while unknown. */
	online?: boolean | null;
}

export interface Place {
	key: string;
	/** A dictionary key, or the account's own name. */
	label: { key: string } | { text: string };
	icon: string;
	sourceId: number;
	serverId: number | null;
	online: boolean | null;
}

/** The media-server accounts; empty until the media-server part sets them. */
export const placeAccounts = writable<PlaceAccount[]>([]);

const holdsPlaylists = (kind: string) => kind === 'subsonic' || kind === 'jellyfin';

function accountPlace(a: PlaceAccount): Place {
	return {
		key: `server:${a.id}`,
		label: { text: a.name },
		icon: 'lucide:cloud',
		sourceId: a.id,
		serverId: holdsPlaylists(a.kind) ? a.id : null,
		online: a.online ?? null
	};
}

/** The choices for `source` (null for every source); empty means no chooser. */
export function placeChoices(accounts: readonly PlaceAccount[], source: number | null): Place[] {
	const enabled = accounts.filter((a) => a.enabled);
	if (enabled.length === 0 || source === 0) return [];
	if (source === null) {
		const local: Place = { key: 'local', label: { key: 'sources.local' }, icon: 'lucide:monitor', sourceId: 0, serverId: null, online: null };
		return [local, ...enabled.map(accountPlace)];
	}
	const account = enabled.find((a) => a.id === source);
	if (!account || !holdsPlaylists(account.kind)) return [];
	const kept: Place = { key: `kept:${account.id}`, label: { text: 'Kalvestra' }, icon: 'lucide:hard-drive', sourceId: account.id, serverId: null, online: null };
	return [accountPlace(account), kept];
}
