import { describe, expect, it } from 'vitest';
import { applyProposals, CleanPreview, cleanKey, cleanValues, proposalsFrom, toggleRule, toolTargets, type CleanRule, type CleanState, type ToolFile } from './clean';

const file = (path: string, values: Record<string, string>): ToolFile => ({ path, value: (f) => values[f] ?? '' });

describe('clean values', () => {
	it('sends the non-empty text fields only, keyed path NUL field', () => {
		const values = cleanValues([
			file('/m/a.flac', { title: 'Salt_Wind', artist: '', album: 'A', year: '1999', track_number: '3', total_tracks: '9', comment: ' ' })
		]);
		expect(values).toEqual([
			['/m/a.flac\u0000title', 'Salt_Wind'],
			['/m/a.flac\u0000album', 'A'],
			['/m/a.flac\u0000comment', ' ']
		]);
	});

	it('works on the selected readable files, or every readable one when none is selected', () => {
		const files = [
			{ path: '/a', readable: true },
			{ path: '/b', readable: false },
			{ path: '/c', readable: true }
		];
		expect(toolTargets(files, new Set()).map((f) => f.path)).toEqual(['/a', '/c']);
		expect(toolTargets(files, new Set(['/c', '/b'])).map((f) => f.path)).toEqual(['/c']);
	});

	it('appends a rule switched on and drops one switched off', () => {
		let rules: CleanRule[] = [];
		rules = toggleRule(rules, 'spaces');
		rules = toggleRule(rules, 'underscores');
		rules = toggleRule(rules, 'featuring');
		rules = toggleRule(rules, 'underscores');
		expect(rules).toEqual(['spaces', 'featuring']);
	});

	it('reads the answer in its order, from the values sent', () => {
		const sent: [string, string][] = [
			[cleanKey('/a', 'title'), 'x_y'],
			[cleanKey('/b', 'artist'), 'P ft Q']
		];
		const answer = [
			[cleanKey('/b', 'artist'), 'P feat. Q'],
			[cleanKey('/a', 'title'), 'x y'],
			[cleanKey('/z', 'title'), 'not sent'],
			'junk'
		];
		expect(proposalsFrom(sent, answer)).toEqual([
			{ path: '/b', field: 'artist', from: 'P ft Q', to: 'P feat. Q' },
			{ path: '/a', field: 'title', from: 'x_y', to: 'x y' }
		]);
	});
});

describe('clean preview', () => {
	function harness() {
		const calls: { values: [string, string][]; rules: CleanRule[]; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
		const states: CleanState[] = [];
		const preview = new CleanPreview(
			(values, rules) => new Promise((resolve, reject) => calls.push({ values, rules, resolve, reject })),
			(s) => states.push(s)
		);
		return { calls, states, preview };
	}
	const files = [file('/a', { title: 'x_y' })];

	it('with no rule calls nothing and asks for a rule', async () => {
		const h = harness();
		await h.preview.run(files, []);
		expect(h.calls).toEqual([]);
		expect(h.states).toEqual([{ kind: 'pick' }]);
	});

	it('sends the rules in the order chosen', async () => {
		const h = harness();
		const done = h.preview.run(files, ['title_case', 'underscores']);
		expect(h.calls[0].rules).toEqual(['title_case', 'underscores']);
		h.calls[0].resolve([[cleanKey('/a', 'title'), 'X Y']]);
		await done;
		expect(h.states.at(-1)).toEqual({ kind: 'ready', proposals: [{ path: '/a', field: 'title', from: 'x_y', to: 'X Y' }] });
	});

	it('drops an answer that comes after a newer computation started', async () => {
		const h = harness();
		const first = h.preview.run(files, ['underscores']);
		const second = h.preview.run(files, ['underscores', 'spaces']);
		h.calls[1].resolve([]);
		await second;
		h.calls[0].resolve([[cleanKey('/a', 'title'), 'x y']]);
		await first;
		expect(h.states.at(-1)).toEqual({ kind: 'ready', proposals: [] });
	});

	it('shows a failure in place of the list', async () => {
		const h = harness();
		const done = h.preview.run(files, ['spaces']);
		h.calls[0].reject('boom');
		await done;
		expect(h.states.at(-1)).toEqual({ kind: 'error', message: 'boom' });
	});
});

describe('applying', () => {
	it('sets every proposal inside one group', () => {
		const log: string[] = [];
		const ws = {
			group(fn: () => void) {
				log.push('open');
				fn();
				log.push('close');
			},
			set: (path: string, field: string, value: string) => log.push(`${path} ${field}=${value}`)
		};
		const n = applyProposals(ws, [
			{ path: '/a', field: 'title', from: 'x_y', to: 'x y' },
			{ path: '/b', field: 'artist', from: 'P ft Q', to: 'P feat. Q' }
		]);
		expect(n).toBe(2);
		expect(log).toEqual(['open', '/a title=x y', '/b artist=P feat. Q', 'close']);
	});
});
