// The task tray's state: one line per long backend job, fed by backend events. A finished
// task stays 4 s from its first finish, unless the same job becomes active again meanwhile.
import { derived, get, writable } from 'svelte/store';
import { errorText, invoke, listen, type Unlisten } from '$lib/bridge';
import { formatBytes, formatNumber, plural } from '$lib/i18n';
import { FETCH_CATALOGUE, fetchUnreachable } from '$lib/library/head';
import { currentLocale, t } from './locale';

export type TaskId = 'import' | 'rescan' | 'artist-images' | 'album-covers' | 'migration' | 'playback-preparing';

export interface Task {
	id: string;
	label: string;
	icon: string;
	current: number;
	total: number;
	/** 0–100. */
	percent: number;
	detail: string;
	active: boolean;
	/** It ended without doing its work (the service out of reach); its label says why. */
	failed?: boolean;
	/** Time of completion in ms, set when it finishes. */
	completedAt?: number;
}

export type TaskFields = Partial<Omit<Task, 'id' | 'active' | 'completedAt'>>;

/** How long a finished task stays in the tray. */
export const FINISHED_TASK_MS = 4000;

const ICONS = {
	import: 'lucide:hard-drive',
	listing: 'lucide:folder-search',
	images: 'lucide:image-down',
	rescan: 'lucide:refresh-cw',
	migration: 'lucide:folder-sync',
	preparing: 'lucide:loader-circle'
} as const;

// A payload that is no object (the flag of "playback-preparing") arrives as {value}.
const asRecord = (v: unknown): Record<string, unknown> =>
	v !== null && typeof v === 'object' ? (v as Record<string, unknown>) : { value: v };
const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
/** current × 100 / total to the nearest integer; 0 without a total. */
export const percentOf = (current: number, total: number): number => (total > 0 ? Math.round((current * 100) / total) : 0);

function createTaskProgressStore() {
	const tasks = writable<Map<string, Task>>(new Map());
	const removals = new Map<string, ReturnType<typeof setTimeout>>();
	let releases: Unlisten[] = [];
	let started = false;

	const dropRemoval = (id: string) => {
		const timer = removals.get(id);
		if (timer !== undefined) clearTimeout(timer);
		removals.delete(id);
	};

	const remove = (id: string) => {
		dropRemoval(id);
		tasks.update((map) => {
			if (!map.has(id)) return map;
			const next = new Map(map);
			next.delete(id);
			return next;
		});
	};

	/** The task (or a new one) takes the fields and is active; a pending removal is called off. */
	function upsert(id: string, fields: TaskFields): void {
		dropRemoval(id);
		tasks.update((map) => {
			const base: Task = map.get(id) ?? { id, label: '', icon: '', current: 0, total: 0, percent: 0, detail: '', active: true };
			const next = new Map(map);
			next.set(id, { ...base, ...fields, id, active: true, completedAt: undefined });
			return next;
		});
	}

	/**
	 * Marks the task finished, with `fields` (its done label), and removes it 4 s later. A task
	 * already finished keeps its removal: a repeated end never holds the line in the tray.
	 */
	function finish(id: string, fields: TaskFields = {}): void {
		const task = get(tasks).get(id);
		if (!task || !task.active) return;
		dropRemoval(id);
		tasks.update((map) => {
			const next = new Map(map);
			next.set(id, { ...task, ...fields, id, active: false, percent: 100, completedAt: Date.now() });
			return next;
		});
		removals.set(
			id,
			setTimeout(() => {
				removals.delete(id);
				remove(id);
			}, FINISHED_TASK_MS)
		);
	}

	const rescanActive = () => get(tasks).get('rescan')?.active === true;
	const tr = (key: string, values?: Record<string, string | number>) => get(t)(key, values);

	type Handler = (payload: Record<string, unknown>) => void;
	/** A batch image fetch: {current, total, name}. */
	const imageProgress =
		(id: string, labelKey: string): Handler =>
		(p) =>
			upsert(id, {
				label: tr(labelKey),
				icon: ICONS.images,
				current: num(p.current),
				total: num(p.total),
				percent: percentOf(num(p.current), num(p.total)),
				detail: text(p.name),
				failed: false
			});
	/** Its end: {found, errors, cancelled, total, unreachable}; a run that reached nothing says so. */
	const imageComplete =
		(id: string): Handler =>
		(p) => {
			const answer = { found: num(p.found), cancelled: p.cancelled === true, unreachable: num(p.unreachable) };
			if (fetchUnreachable(answer) && get(tasks).has(id))
				upsert(id, { label: tr('common.unreachable', { service: FETCH_CATALOGUE }), detail: '', failed: true });
			finish(id);
		};
	const handlers: Record<string, Handler> = {
		'import-progress': (p) => {
			if (rescanActive()) return upsert('rescan', { detail: text(p.file_name) });
			upsert('import', {
				label: tr('system.task_importing'),
				icon: ICONS.import,
				current: num(p.current),
				total: num(p.total),
				percent: num(p.percent),
				detail: text(p.file_name)
			});
		},
		'import-listing': (p) => {
			if (rescanActive()) return;
			const found = num(p.found);
			upsert('import', {
				label: tr('system.task_listing'),
				icon: ICONS.listing,
				current: 0,
				total: 0,
				percent: 0,
				detail: tr(plural(found, 'system.files_found_one', 'system.files_found_n'), {
					n: formatNumber(found, get(currentLocale))
				})
			});
		},
		'import-complete': (p) => {
			if (rescanActive()) return;
			const total = num(p.total);
			const label =
				p.cancelled === true
					? tr('system.task_import_stopped')
					: tr(plural(total, 'system.task_import_done_one', 'system.task_import_done_n'), { n: total });
			upsert('import', { label, percent: 100, current: total, total, detail: '' });
			finish('import');
		},
		'artist-image-progress': imageProgress('artist-images', 'common.artist_images'),
		'artist-image-complete': imageComplete('artist-images'),
		'album-cover-progress': imageProgress('album-covers', 'system.task_album_covers'),
		'album-cover-complete': imageComplete('album-covers'),
		'rescan-start': (p) =>
			upsert('rescan', {
				label: tr('system.task_rescan', { name: text(p.library_name) }),
				icon: ICONS.rescan,
				percent: 0,
				detail: ''
			}),
		'rescan-progress': (p) =>
			upsert('rescan', { current: num(p.current), total: num(p.total), percent: percentOf(num(p.current), num(p.total)) }),
		'rescan-complete': () => finish('rescan'),
		'migration-progress': (p) => {
			const current = num(p.current);
			const total = num(p.total);
			upsert('migration', {
				label: tr('system.task_thumbnails'),
				icon: ICONS.migration,
				current,
				total,
				percent: num(p.percent),
				detail: text(p.file_name)
			});
			if (current >= total) finish('migration');
		},
		'playback-preparing': (p) => {
			if (p.value === true) {
				upsert('playback-preparing', {
					label: tr('player.preparing'),
					icon: ICONS.preparing,
					percent: 0,
					total: 0,
					detail: ''
				});
			} else finish('playback-preparing', { label: tr('player.prepared'), detail: '' });
		},
		'playback-preparing-progress': (p) => {
			const decoded = num(p.decoded_bytes);
			const total = num(p.total_bytes);
			const locale = get(currentLocale);
			const decodedText = formatBytes(decoded, locale) || '0';
			upsert('playback-preparing', {
				current: decoded,
				total,
				percent: total > 0 ? Math.min(99, percentOf(decoded, total)) : 0,
				detail: total > 0 ? `${decodedText} / ${formatBytes(total, locale)}` : decodedText
			});
		}
	};

	return {
		subscribe: tasks.subscribe,
		upsert,
		finish,

		/** Registers the event listeners once; a failed registration is a console line. */
		async init(): Promise<void> {
			if (started) return;
			started = true;
			const registered = await Promise.all(
				Object.entries(handlers).map(([event, handle]) =>
					listen(event, (m) => handle(asRecord(m.payload))).catch((e) => {
						console.error(`[tâches] écoute de ${event} impossible :`, errorText(e));
						return null;
					})
				)
			);
			const live = registered.filter((r): r is Unlisten => r !== null);
			if (!started) live.forEach((release) => release());
			else releases.push(...live);
		},

		/** Removes a task at once. */
		cancel(id: string): void {
			remove(id);
		},

		/** Releases the listeners and the pending removals. */
		destroy(): void {
			started = false;
			for (const release of releases.splice(0)) release();
			for (const timer of removals.values()) clearTimeout(timer);
			removals.clear();
		}
	};
}

export const taskProgressStore = createTaskProgressStore();

/** The tray's lines: active tasks first, then finished ones, otherwise in map order. */
export const activeTasks = derived(taskProgressStore, (map) => {
	const list = [...map.values()];
	return [...list.filter((task) => task.active), ...list.filter((task) => !task.active)];
});

/** The active rescan, else the active import, else null: the sidebar's scanning state. */
export const scanningTask = derived(taskProgressStore, (map) => {
	const rescan = map.get('rescan');
	if (rescan?.active) return rescan;
	const imported = map.get('import');
	return imported?.active ? imported : null;
});

/** The tray's cancel button: asks the backend to stop the job and drops the line at once. */
export function cancelTask(id: string): void {
	invoke('cancel_task', { taskId: id }).catch(() => {});
	taskProgressStore.cancel(id);
}
