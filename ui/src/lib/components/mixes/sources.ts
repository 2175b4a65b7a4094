// What the mix lists are made from, read from the backend: a failure gives none.
import { invoke } from '$lib/bridge';
import { libraryInfo } from '$lib/stores/library-info';
import type { MixGenre } from '$lib/mixes/describe';

/** The library's mix genres (`get_mix_genres`); none on failure. */
export async function loadMixGenres(libraryId: number): Promise<MixGenre[]> {
	try {
		const list = await invoke<MixGenre[] | null>('get_mix_genres', { libraryId });
		return Array.isArray(list) ? list : [];
	} catch (e) {
		console.error('[mix] genres :', e);
		return [];
	}
}

/** The library's Hi-Res track count (`get_library_stats`); 0 on failure. */
export async function loadHiresCount(libraryId: number): Promise<number> {
	try {
		const stats = await libraryInfo.stats<{ quality_hires?: number } | null>(libraryId);
		const n = Number(stats?.quality_hires);
		return Number.isFinite(n) && n > 0 ? n : 0;
	} catch (e) {
		console.error('[mix] statistiques :', e);
		return 0;
	}
}
