import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
	applyRename,
	blockedText,
	chosenMoves,
	footerCounts,
	initialPattern,
	insertField,
	PRESETS,
	presetOf,
	previewFiles,
	readPreview,
	RenamePreviewer,
	tickAll,
	tickOne,
	tickState,
	type Move,
	type PreviewRequest,
	type PreviewState
} from './rename';

const move = (from: string, extra: Partial<Move> = {}): Move => ({
	from,
	to: from + '.new',
	from_name: from,
	to_name: from + '.new',
	unchanged: false,
	blocked: false,
	issues: [],
	missing: [],
	...extra
});

describe('patterns', () => {
	it('starts from the stored pattern, else the first preset', () => {
		expect(initialPattern('name', null)).toBe('{track:02} - {title}.{ext}');
		expect(initialPattern('tree', '  ')).toBe('{albumartist|artist}/{album}/{track:02} - {title}.{ext}');
		expect(initialPattern('name', '{title}.{ext}')).toBe('{title}.{ext}');
		expect(presetOf('name', PRESETS.name[3].pattern)).toBe('disc_track_title');
		expect(presetOf('tree', PRESETS.name[0].pattern)).toBeNull();
	});

	it.each([
		['{title}', 0, 7, 'artist', '{artist}', 8],
		['A - .{ext}', 4, 4, 'title', 'A - {title}.{ext}', 11],
		['A', null, null, 'ext', 'A{ext}', 6]
	])('inserts into %j at %s..%s', (value, start, end, name, out, caret) => {
		expect(insertField(value, start, end, name)).toEqual({ value: out, caret });
	});

	it('sends the 12 effective values of each file', () => {
		const [f] = previewFiles([{ path: '/a.flac', value: (k) => (k === 'title' ? 'T' : '') }]);
		expect(Object.keys(f.tags)).toHaveLength(12);
		expect(f.tags.title).toBe('T');
		expect(f.tags.track_number).toBe('');
	});
});

describe('chosen moves', () => {
	const moves = [move('/a'), move('/b'), move('/c', { blocked: true, issues: ['missing_fields', 'collision'], missing: ['title', 'track'] }), move('/d', { unchanged: true })];

	it('chooses the changeable moves not unticked and counts them in the footer', () => {
		const preview = readPreview({ moves, blocked: 1, unchanged: 1 });
		expect(chosenMoves(preview.moves, new Set()).map((m) => m.from)).toEqual(['/a', '/b']);
		expect(footerCounts(preview, new Set())).toEqual({ chosen: 2, of: null, blocked: 1, unchanged: 1 });
		const out = tickOne(new Set(), '/b');
		expect(footerCounts(preview, out)).toEqual({ chosen: 1, of: 2, blocked: 1, unchanged: 1 });
		expect(tickOne(out, '/b').size).toBe(0);
	});

	it('ticks all, some or none, and is disabled without a changeable move', () => {
		expect(tickState(moves, new Set())).toBe('all');
		expect(tickState(moves, new Set(['/a']))).toBe('some');
		expect(tickState(moves, new Set(['/a', '/b']))).toBe('none');
		expect(tickState([moves[2], moves[3]], new Set())).toBe('disabled');
		expect([...tickAll(moves, new Set())]).toEqual(['/a', '/b']);
		expect(tickAll(moves, new Set(['/a'])).size).toBe(0);
	});

	it('names the issues and the missing fields of a blocked move', () => {
		const t = (k: string) => `<${k}>`;
		expect(blockedText(moves[2], t)).toBe('<rename.issue.missing_fields> · <rename.issue.collision>: <rename.field.title>, <rename.field.track>');
		expect(blockedText(move('/e', { blocked: true, issues: ['occupied'] }), t)).toBe('<rename.issue.occupied>');
	});
});

describe('preview', () => {
	type Call = { name: string; args: Record<string, unknown>; resolve: (v: unknown) => void; reject: (e: unknown) => void };
	let calls: Call[];
	let states: PreviewState[];
	let stored: [boolean, string][];
	let previewer: RenamePreviewer;

	beforeEach(() => {
		vi.useFakeTimers();
		calls = [];
		states = [];
		stored = [];
		previewer = new RenamePreviewer({
			call: (name, args) => new Promise((resolve, reject) => calls.push({ name, args, resolve, reject })),
			store: (restructure, pattern) => stored.push([restructure, pattern]),
			show: (s) => states.push(s),
			errorText: String
		});
	});
	afterEach(() => {
		previewer.cancel();
		vi.useRealTimers();
	});

	const files = [{ path: '/m/a.flac', tags: { title: 'A' } }];
	const request = (pattern: string, extra: Partial<PreviewRequest> = {}): PreviewRequest => ({ pattern, restructure: false, root: null, files, ...extra });
	const last = () => states.at(-1)!;
	const settle = async () => {
		for (let i = 0; i < 5; i++) await Promise.resolve();
	};

	it('sends one check and one preview 250 ms after the last key', async () => {
		for (const p of ['{', '{t', '{ti', '{title}']) {
			previewer.schedule(request(p));
			await vi.advanceTimersByTimeAsync(100);
		}
		expect(calls).toEqual([]);
		await vi.advanceTimersByTimeAsync(150);
		expect(calls.map((c) => [c.name, c.args.pattern])).toEqual([['check_pattern', '{title}']]);
		calls[0].resolve(null);
		await settle();
		expect(calls[1].name).toBe('preview_rename');
		expect(calls[1].args).toEqual({ files, pattern: '{title}', restructure: false, libraryRoot: null });
		expect(last().computing).toBe(true);
		calls[1].resolve({ moves: [move('/m/a.flac')], blocked: 0, unchanged: 0 });
		await settle();
		expect(calls).toHaveLength(2);
		expect(last()).toMatchObject({ computing: false, pending: false, error: '' });
		expect(last().preview?.moves).toHaveLength(1);
		expect(stored).toEqual([[false, '{title}']]);
	});

	it('asks for a destination in tree mode without one', async () => {
		previewer.schedule(request('{album}/{title}', { restructure: true, root: null }));
		await vi.advanceTimersByTimeAsync(250);
		expect(calls).toEqual([]);
		expect(last()).toMatchObject({ noDestination: true, preview: null });
	});

	it('shows the error of an invalid pattern and stores nothing', async () => {
		previewer.schedule(request('{nope}'));
		await vi.advanceTimersByTimeAsync(250);
		calls[0].reject('Champ inconnu : « nope ».');
		await settle();
		expect(calls).toHaveLength(1);
		expect(last()).toMatchObject({ error: 'Champ inconnu : « nope ».', preview: null });
		expect(stored).toEqual([]);
	});

	it('drops a preview answer once a newer request started', async () => {
		previewer.schedule(request('{title}'));
		await vi.advanceTimersByTimeAsync(250);
		calls[0].resolve(null);
		await settle();
		previewer.schedule(request('{artist}', { restructure: true, root: '/m' }));
		calls[1].resolve({ moves: [move('/old')] });
		await vi.advanceTimersByTimeAsync(250);
		calls[2].resolve(null);
		await settle();
		expect(calls[3].args).toMatchObject({ pattern: '{artist}', restructure: true, libraryRoot: '/m' });
		calls[3].resolve({ moves: [move('/new')] });
		await settle();
		expect(last().preview?.moves.map((m) => m.from)).toEqual(['/new']);
		expect(stored).toEqual([[true, '{artist}']]);
	});

	it('shows no preview for a blank pattern or no file', async () => {
		await previewer.now(request('  '));
		await previewer.now(request('{title}', { files: [] }));
		expect(calls).toEqual([]);
		expect(last()).toMatchObject({ preview: null, error: '', pending: false });
	});
});

describe('applying', () => {
	it('orders the chosen moves, then applies them with both options even in name mode', async () => {
		const calls: [string, Record<string, unknown>][] = [];
		const call = async (name: string, args: Record<string, unknown>) => {
			calls.push([name, args]);
			if (name === 'order_moves') return [['/b', '/b2'], ['/a', '/a2']];
			return {
				batch_id: 7,
				moved: [['/b', '/b2']],
				succeeded: 1,
				failed: [{ path: '/a', message: 'Déplacement : refusé' }],
				left: [{ path: '/b.lrc', to: '/b2.lrc', taken: true, message: 'File exists' }, { bad: 1 }]
			};
		};
		const outcome = await applyRename(call, { libraryId: 3, pattern: '{title}.{ext}', restructure: false, moves: [move('/a'), move('/b')], satellites: true, cleanup: true });
		expect(calls[0]).toEqual(['order_moves', { moves: [['/a', '/a.new'], ['/b', '/b.new']] }]);
		expect(calls[1]).toEqual([
			'apply_rename',
			{ libraryId: 3, pattern: '{title}.{ext}', restructure: false, moves: [['/b', '/b2'], ['/a', '/a2']], options: { satellites: true, cleanup_empty: true, roots: [] } }
		]);
		expect(outcome).toEqual({
			batch_id: 7,
			moved: [['/b', '/b2']],
			succeeded: 1,
			failed: [{ path: '/a', message: 'Déplacement : refusé' }],
			left: [{ path: '/b.lrc', to: '/b2.lrc', taken: true, message: 'File exists' }]
		});
	});
});
