import { describe, expect, it } from 'vitest';
import { readFailure } from '$lib/bridge/failure';
import { translator } from '$lib/i18n';
import { fetchToast } from '$lib/library/head';
import { failureText } from './failure';

const fr = translator('fr');
const en = translator('en');

describe('online failures', () => {
	it('are read from the tag at the end of an error text only', () => {
		const cases: [string, ReturnType<typeof readFailure>][] = [
			['LRCLIB /get failed: Could not resolve host: lrclib.net [unreachable:LRCLIB]', { kind: 'unreachable', service: 'LRCLIB', message: 'LRCLIB /get failed: Could not resolve host: lrclib.net' }],
			['Download error: HTTP 403 Forbidden [refused:Deezer]', { kind: 'refused', service: 'Deezer', message: 'Download error: HTTP 403 Forbidden' }],
			['JSON parse error: x [bad_answer:Deezer]', { kind: 'bad_answer', service: 'Deezer', message: 'JSON parse error: x' }],
			['Deezer : {"code":4} [refused:Deezer] later', null],
			['text [offline:Deezer]', null],
			['deja_en_cours', null]
		];
		for (const [text, failure] of cases) expect(readFailure(text), text).toEqual(failure);
	});

	it('are told by their kind in the user\'s language, other errors as they came', () => {
		const cases: [string, string, string][] = [
			['LRCLIB /get failed: Could not resolve host: lrclib.net [unreachable:LRCLIB]', 'Impossible de joindre LRCLIB', 'Could not reach LRCLIB'],
			['Deezer API error: x [refused:Deezer]', 'Deezer a refusé la demande', 'Deezer refused the request'],
			['JSON parse error: x [bad_answer:Deezer]', 'Réponse illisible de Deezer', 'Unreadable answer from Deezer'],
			['DB error : locked', 'DB error : locked', 'DB error : locked']
		];
		for (const [text, french, english] of cases) {
			expect(failureText(text, fr)).toBe(french);
			expect(failureText(text, en)).toBe(english);
		}
	});

	it('make a batch fetch that reached nothing an error, not "0 found"', () => {
		expect(fetchToast({ found: 0, errors: 3, unreachable: 3 }, 'library_head.covers_done', fr)).toEqual({ type: 'error', message: 'Impossible de joindre Deezer' });
		expect(fetchToast({ found: 0, errors: 2, unreachable: 2, cancelled: true }, 'library_head.covers_done', fr).type).toBe('info');
		expect(fetchToast({ found: 1, errors: 2, unreachable: 2 }, 'library_head.covers_done', fr).type).toBe('success');
	});
});
