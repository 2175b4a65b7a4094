// Injected before the page's own scripts: a stand-in for the shell's __KV_IPC__.
// `config.fixtures` maps a command name to {value} | {error} | {never: true}, each with an
// optional `delay` in ms (else `config.delay`) or `held: true` (answered once the test calls
// window.__kvFake.release(name)), or to {sequence: [fixture, …]} answered in
// order, the last one repeated, or to {by: argument name, answers: {value of
// that argument: fixture}}, or to {compute: body of a function of the arguments giving the
// value} (its delay may be [min, max] in ms, drawn for each call); a command without a fixture fails as the real
// shell answers an unknown command. window.__kvFake holds the call log (start and end times
// in ms since navigation, outcome) and emit(name, payload) to push an event.
export function installFakeBridge(config) {
	const fixtures = config.fixtures || {};
	const log = [];
	const listeners = new Map();
	const held = new Map();
	const computed = new Map();
	let nextId = 1;
	const deliver = (event, payload) => {
		const byId = listeners.get(event);
		if (!byId) return;
		for (const [id, handler] of Array.from(byId)) {
			try {
				handler({ event, id, payload });
			} catch (e) {
				console.error(e);
			}
		}
	};
	const ipc = {
		invoke(name, args) {
			const entry = {
				name,
				args: JSON.parse(JSON.stringify(args === undefined || args === null ? {} : args)),
				start: performance.now(),
				end: null,
				outcome: 'pending'
			};
			log.push(entry);
			let fixture = fixtures[name];
			if (fixture && Array.isArray(fixture.sequence)) {
				const calls = log.filter((e) => e.name === name).length;
				fixture = fixture.sequence[Math.min(calls, fixture.sequence.length) - 1];
			}
			if (fixture && fixture.by) fixture = fixture.answers[String(entry.args[fixture.by])];
			return new Promise((resolve, reject) => {
				const finish = (ok, value) => {
					entry.end = performance.now();
					entry.outcome = ok ? 'ok' : 'error';
					(ok ? resolve : reject)(value);
				};
				if (!fixture) {
					setTimeout(() => finish(false, `Command ${name} not found`), 0);
					return;
				}
				if (fixture.never) return;
				const answer = () => {
					if ('error' in fixture) return finish(false, fixture.error);
					if (fixture.compute) {
						try {
							if (!computed.has(fixture.compute)) computed.set(fixture.compute, new Function('args', fixture.compute));
							return finish(true, computed.get(fixture.compute)(entry.args));
						} catch (e) {
							return finish(false, String(e));
						}
					}
					finish(true, fixture.value ?? null);
				};
				if (fixture.held) {
					if (!held.has(name)) held.set(name, []);
					held.get(name).push(answer);
					return;
				}
				const delay = fixture.delay ?? config.delay ?? 0;
				setTimeout(answer, Array.isArray(delay) ? delay[0] + Math.random() * (delay[1] - delay[0]) : delay);
			});
		},
		listen(event, handler) {
			const id = nextId++;
			let byId = listeners.get(event);
			if (!byId) listeners.set(event, (byId = new Map()));
			byId.set(id, handler);
			return () => {
				const m = listeners.get(event);
				if (m) m.delete(id);
			};
		},
		deliver
	};
	Object.defineProperty(window, '__KV_IPC__', { value: Object.freeze(ipc) });
	const release = (name) => {
		const waiting = held.get(name) || [];
		held.delete(name);
		for (const answer of waiting) answer();
		return waiting.length;
	};
	window.__kvFake = {
		log,
		emit: deliver,
		release,
		listenerCount: (event) => (listeners.get(event) ? listeners.get(event).size : 0)
	};
	if (config.storage) {
		for (const [k, v] of Object.entries(config.storage)) localStorage.setItem(k, v);
	}
	if (config.languages) {
		Object.defineProperty(navigator, 'languages', { get: () => config.languages });
		Object.defineProperty(navigator, 'language', { get: () => config.languages[0] });
	}
}

/**
 * The playlist commands over a list kept in the page (window.__kvPlaylists, set from
 * `playlists`; answers are copies, as over the real bridge): listing, creating, editing,
 * pinning, ordering and deleting change it as the backend would. `extra` fixtures replace any of them.
 */
export function playlistFixtures(playlists = [], extra = {}) {
	const list = JSON.stringify(playlists);
	const state = `const s = (window.__kvPlaylists ??= ${list});`;
	return {
		get_playlists: { compute: `${state} return s.map((p) => ({ ...p })).sort((a, b) => a.position - b.position || b.id - a.id);` },
		get_sidebar_covers: { value: [] },
		get_tracks_liked: { value: [] },
		get_recent_files: { value: [] },
		create_playlist: {
			compute: `${state} const p = args.payload; const id = Math.max(0, ...s.map((x) => x.id)) + 1;
				const made = { id, profil_id: p.profil_id, name: p.name, description: p.description, color: p.color, icon: p.icon,
					track_count: 0, position: s.length, pinned: true, is_smart: false, is_mix: false, server_id: p.server_id,
					source_id: p.source_id, created_at: '2026-01-01 10:00:00', updated_at: '2026-01-01 10:00:00' };
				s.push(made); return made;`
		},
		update_playlist: {
			compute: `${state} const p = args.payload; const i = s.findIndex((x) => x.id === p.id);
				s[i] = { ...s[i], name: p.name, description: p.description, color: p.color, icon: p.icon }; return s[i];`
		},
		set_playlist_pinned: { compute: `${state} const p = s.find((x) => x.id === args.playlistId); p.pinned = args.pinned; return null;` },
		reorder_playlists: { compute: `${state} args.ids.forEach((id, i) => { const p = s.find((x) => x.id === id); if (p) p.position = i; }); return null;` },
		delete_playlist: { compute: `${state} s.splice(s.findIndex((x) => x.id === args.playlistId), 1); return null;` },
		...extra
	};
}

/**
 * The track commands of playlist pages over rows kept in the page (window.__kvPlaylistTracks,
 * set from `tracks`: playlist id → rows, each with its playlist item id as `item`):
 * `get_playlist` reads window.__kvPlaylists; removing an item drops its row and, as the backend
 * does, changes the playlist's track count and `updated_at`. `extra` fixtures replace any of them.
 */
export function playlistTrackFixtures(tracks = {}, extra = {}) {
	const state = `const s = (window.__kvPlaylistTracks ??= ${JSON.stringify(tracks)}); const rows = (id) => s[String(id)] ?? [];`;
	return {
		get_playlist: { compute: `const p = (window.__kvPlaylists ?? []).find((x) => x.id === args.playlistId); return p ? { ...p } : null;` },
		get_playlist_tracks_view: { compute: `${state} return rows(args.playlistId).map(({ item, ...row }) => row);` },
		get_playlist_tracks: {
			compute: `${state} return rows(args.playlistId).map((r, i) => ({ playlist_item_id: r.item, playlist_id: args.playlistId, sort_index: i,
				library_track_id: r.id, title: r.title, duration: r.duration ?? null }));`
		},
		remove_track_from_playlist: {
			compute: `${state} for (const [id, list] of Object.entries(s)) { const i = list.findIndex((r) => r.item === args.playlistItemId);
				if (i < 0) continue; list.splice(i, 1); const p = (window.__kvPlaylists ?? []).find((x) => String(x.id) === id);
				if (p) { p.track_count = list.length; p.updated_at = p.updated_at + '+'; } return null; }
				throw new Error('no such item');`
		},
		...extra
	};
}

/** The rule vocabulary the backend publishes: 24 fields in their order, the operators per kind. */
export function ruleVocabulary() {
	const kinds = {
		text: ['title', 'artist', 'album', 'album_artist', 'genre', 'year', 'audio_format', 'extension', 'filename', 'path'],
		number: ['duration', 'rating', 'play_count', 'track_number', 'disc_number', 'bitrate', 'sample_rate', 'bits_per_sample', 'channels', 'file_size'],
		date: ['created_at', 'last_played_at'],
		bool: ['favorite', 'is_available']
	};
	const ops = {
		text: ['contains', 'not_contains', 'is', 'is_not', 'starts_with', 'ends_with', 'is_empty:0', 'is_not_empty:0', 'in_top_played'],
		number: ['eq', 'neq', 'gt', 'gte', 'lt', 'lte', 'between:2', 'is_empty:0', 'is_not_empty:0'],
		date: ['before', 'after', 'in_last', 'not_in_last', 'is_empty:0', 'is_not_empty:0'],
		bool: ['is_true:0', 'is_false:0']
	};
	const operator = (spec) => {
		const [key, arity = '1'] = spec.split(':');
		return { key, label: key.replaceAll('_', ' '), arity: Number(arity) };
	};
	return {
		fields: Object.entries(kinds).flatMap(([kind, keys]) => keys.map((key) => ({ key, label: key.replaceAll('_', ' '), kind }))),
		operators: Object.fromEntries(Object.entries(ops).map(([kind, list]) => [kind, list.map(operator)]))
	};
}

/**
 * The smart-playlist commands: the vocabulary, no tag keys, a count of `count` matches, and
 * creating over the list kept by playlistFixtures (window.__kvPlaylists). `extra` replaces any.
 */
export function smartPlaylistFixtures(count = 0, extra = {}) {
	return {
		get_rule_vocabulary: { value: ruleVocabulary() },
		get_library_tag_keys: { value: [] },
		get_smart_playlist_rules: { value: null },
		count_smart_playlist: { value: count },
		create_smart_playlist: {
			compute: `const s = (window.__kvPlaylists ??= []); const id = Math.max(0, ...s.map((x) => x.id)) + 1;
				s.push({ id, profil_id: args.profilId, name: args.name, description: null, color: args.color, icon: args.icon, track_count: 0,
					position: s.length, pinned: true, is_smart: true, is_mix: args.isMix, server_id: null, source_id: args.sourceId,
					created_at: '2026-01-01 10:00:00', updated_at: '2026-01-01 10:00:00' });
				return id;`
		},
		update_smart_playlist: { value: null },
		...extra
	};
}
