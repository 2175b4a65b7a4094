// The render and DMA-BUF modes: the backend's status, the modes first read in this run (kept
// here so leaving and re-entering the page still shows a pending restart), and the saves.
import { get, writable } from 'svelte/store';
import { invoke, relaunch } from '$lib/bridge';

export type RenderMode = 'auto' | 'force-gpu' | 'force-software';
export type DmabufMode = 'auto' | 'on' | 'off';
export type RenderKind = 'render' | 'dmabuf';

export interface RenderStatus {
	mode: RenderMode;
	dmabuf_mode: DmabufMode;
	dmabuf_active: boolean;
	nvidia: boolean;
	virt_kind: string | null;
}

export interface RenderModesState {
	status: RenderStatus | null;
	/** The modes of the first successful read of this run. */
	first: { mode: RenderMode; dmabuf: DmabufMode } | null;
	/** The first read failed: the rows stay hidden. */
	failed: boolean;
	busy: Record<RenderKind, boolean>;
	restarting: boolean;
}

const initial = (): RenderModesState => ({ status: null, first: null, failed: false, busy: { render: false, dmabuf: false }, restarting: false });

/** Which mode differs from the one first read. */
export function pendingRestart(state: Pick<RenderModesState, 'status' | 'first'>): Record<RenderKind, boolean> {
	const { status, first } = state;
	if (!status || !first) return { render: false, dmabuf: false };
	return { render: status.mode !== first.mode, dmabuf: status.dmabuf_mode !== first.dmabuf };
}

const COMMANDS: Record<RenderKind, string> = { render: 'set_render_mode', dmabuf: 'set_dmabuf_mode' };
const TAGS: Record<RenderKind, string> = { render: '[render mode]', dmabuf: '[dmabuf]' };

function createRenderModes() {
	const store = writable<RenderModesState>(initial());
	const update = (change: Partial<RenderModesState>) => store.update((s) => ({ ...s, ...change }));

	/** Reads the status; the first success of the run is remembered. */
	async function load(): Promise<void> {
		try {
			const status = await invoke<RenderStatus>('get_render_mode');
			const first = get(store).first ?? { mode: status.mode, dmabuf: status.dmabuf_mode };
			update({ status, first, failed: false });
		} catch (e) {
			console.error('[render mode] init failed:', e);
			if (!get(store).first) update({ failed: true });
		}
	}

	/** Saves a choice; one made while the same kind is saving is ignored. */
	async function choose(kind: RenderKind, value: string): Promise<void> {
		const state = get(store);
		if (state.busy[kind]) return;
		update({ busy: { ...state.busy, [kind]: true } });
		try {
			const status = await invoke<RenderStatus>(COMMANDS[kind], { value });
			update({ status });
		} catch (e) {
			console.error(`${TAGS[kind]} save failed:`, e);
		} finally {
			store.update((s) => ({ ...s, busy: { ...s.busy, [kind]: false } }));
		}
	}

	async function restart(): Promise<void> {
		if (get(store).restarting) return;
		update({ restarting: true });
		try {
			await relaunch();
		} catch (e) {
			console.error('[render mode] restart failed:', e);
			update({ restarting: false });
		}
	}

	return { subscribe: store.subscribe, load, choose, restart, reset: () => store.set(initial()) };
}

export const renderModes = createRenderModes();
