import { describe, expect, it } from 'vitest';
import { translator } from '$lib/i18n';
import { opmlImportToast } from './opml';

describe('OPML import toast', () => {
	it.each([
		[{ added: 2, existing: 0, failed: 1 }, 'success', '2 ajoutés, 0 déjà suivis · 1 flux injoignables'],
		[{ added: 0, existing: 3, failed: 0 }, 'success', '0 ajoutés, 3 déjà suivis'],
		[{ added: 0, existing: 0, failed: 4 }, 'error', '0 ajoutés, 0 déjà suivis · 4 flux injoignables'],
		[{ added: 1200, existing: 0, failed: 0 }, 'success', '1\u202f200 ajoutés, 0 déjà suivis'],
		[null, 'error', '0 ajoutés, 0 déjà suivis']
	])('%j gives a %s toast "%s"', (answer, type, message) => {
		expect(opmlImportToast(answer, translator('fr'), 'fr')).toEqual({ type, message });
	});
});
