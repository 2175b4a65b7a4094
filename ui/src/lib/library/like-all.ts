// The favourites button of a collection: pressed when every track is liked; pressing it then
// removes them all, otherwise it likes the others.
import type { LibraryHooks } from './hooks';

export const allLiked = (paths: readonly string[], isLiked: LibraryHooks['isLiked']) =>
	paths.length > 0 && paths.every((p) => !!isLiked?.(p));

/** 'removed' or 'added' once done; null without the likes hooks or tracks. Failures reach the caller. */
export async function toggleAllLiked(paths: readonly string[], hooks: LibraryHooks): Promise<'added' | 'removed' | null> {
	const { toggleLike, isLiked } = hooks;
	if (!toggleLike || paths.length === 0) return null;
	const removing = allLiked(paths, isLiked);
	for (const p of paths) if (!!isLiked?.(p) === removing) await toggleLike(p);
	return removing ? 'removed' : 'added';
}
