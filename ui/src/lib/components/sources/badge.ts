// What the source badge shows for a server and a path.
import type { Source } from '$lib/stores/sources';

export type BadgeState = 'kept' | 'pending' | 'unreachable' | 'streamed';

export interface BadgeInput {
	serverId: number | null;
	/** The path has a complete copy, or one waiting. */
	ready: boolean;
	pending: boolean;
	/** Null while no reachability answer exists. */
	online: boolean | undefined;
	label: boolean;
	source: Source;
}

/** The badge's state, or null when it is not shown. */
export function badgeState(b: BadgeInput): BadgeState | null {
	if (b.serverId === null) return null;
	if (!(b.ready || b.pending || b.label || b.source !== b.serverId)) return null;
	if (b.ready) return 'kept';
	if (b.pending) return 'pending';
	if (b.online === false) return 'unreachable';
	return 'streamed';
}

export const BADGE_ICONS: Record<BadgeState, string> = {
	kept: 'lucide:cloud-check',
	pending: 'lucide:cloud-download',
	unreachable: 'lucide:cloud-off',
	streamed: 'lucide:cloud'
};
