import { describe, expect, it } from 'vitest';
import de from '$lib/i18n/locales/de.json';
import en from '$lib/i18n/locales/en.json';
import es from '$lib/i18n/locales/es.json';
import fr from '$lib/i18n/locales/fr.json';
import it_ from '$lib/i18n/locales/it.json';
import { exportFileName, exportMessage, importMessage, rescanEach, typedMatches } from './storage';

const tr = (key: string, v?: Record<string, string | number>) => (v ? `${key}=${v.n}` : key);

describe('storage', () => {
	it('names the export from the UTC date, also near midnight', () => {
		const cases: [string, string][] = [
			['2026-03-04T23:59:59Z', 'kalvestra-2026-03-04.json'],
			['2026-03-04T23:30:00-02:00', 'kalvestra-2026-03-05.json'],
			['2026-12-31T00:00:00+01:00', 'kalvestra-2026-12-30.json'],
			['2027-01-01T00:00:00Z', 'kalvestra-2027-01-01.json']
		];
		for (const [when, want] of cases) expect(exportFileName(new Date(when)), when).toBe(want);
	});
	it('accepts only the exact word of each language', () => {
		const word = (d: { settings: { reset_confirm_word: string } }) => d.settings.reset_confirm_word;
		expect([fr, en, de, es, it_].map(word)).toEqual(['SUPPRIMER', 'DELETE', 'LÖSCHEN', 'ELIMINAR', 'ELIMINA']);
		const cases: [string, string, boolean][] = [
			['supprimer', 'SUPPRIMER', false],
			[' SUPPRIMER', 'SUPPRIMER', false],
			['SUPPRIMER ', 'SUPPRIMER', false],
			['SUPPRIMER', 'SUPPRIMER', true],
			['DELETE', word(en), true],
			['delete', word(en), false],
			['LÖSCHEN', word(de), true],
			['LOSCHEN', word(de), false],
			['', '', false]
		];
		for (const [typed, w, want] of cases) expect(typedMatches(typed, w), `${typed}/${w}`).toBe(want);
	});
	it('export and import messages', () => {
		expect(exportMessage({ settings: 1, playlists: 2, tracks: 1, liked: 3 }, tr, 'fr')).toBe(
			'settings.export_done_settings_one=1, settings.backup_playlists_n=2 (settings.export_done_tracks_one=1), settings.export_done_liked_n=3'
		);
		expect(importMessage({ playlists_created: 1, playlists_replaced: 1, tracks_matched_by_path: 3, tracks_matched_by_tags: 1, tracks_missing: 0 }, tr, 'fr')).toEqual({
			type: 'success',
			message: 'settings.backup_playlists_n=2, settings.import_done_found_n=4'
		});
		expect(importMessage({ playlists_created: 0, tracks_missing: 1 }, tr, 'fr')).toEqual({
			type: 'info',
			message: 'settings.backup_playlists_n=0, settings.import_done_found_n=0, settings.import_done_missing_one=1'
		});
	});
	it('rescans each library and stops after the one where a cancel was seen; failures go on', async () => {
		let cancelled = false;
		const seen: number[] = [];
		await rescanEach([1, 2, 3], async (id) => {
			seen.push(id);
			if (id === 1) throw 'disque absent';
			if (id === 2) cancelled = true;
		}, () => cancelled);
		expect(seen).toEqual([1, 2]);
	});
});
