// The compact players' window: entering and leaving the mini and micro modes, the pin, the
// mini player's height and the micro player's side. One operation runs at a time; a call made
// meanwhile returns at once.
import { get, writable } from 'svelte/store';
import { appWindow, detectOs, invoke, type Unlisten } from '$lib/bridge';
import { closeAction, trayIconShown } from '$lib/frame/window-controls';
import {
	HEIGHT_ANIMATION_MS,
	MINI_BASE_HEIGHT,
	MINI_TAB_HEIGHT,
	MINI_WIDTH,
	NORMAL_DEFAULT,
	NORMAL_MIN,
	acceptsBase,
	animatedHeight,
	clampMicroSide,
	keepOnScreen,
	readMicroSide,
	restorableSize,
	storeMicroSide
} from './compact-rules';

export const miniPlayerActive = writable(false);
export const microPlayerActive = writable(false);
export const miniPinned = writable(true);
/** A mini tab is open: the window is taller by 300 px. */
export const miniExpanded = writable(false);

/** Settling of a window leaving full screen: this long without a resize, at most the second. */
const SETTLE_QUIET_MS = 200;
const SETTLE_MAX_MS = 2000;

interface Remembered {
	/** Logical pixels. */
	size: { width: number; height: number } | null;
	position: { x: number; y: number } | null;
	maximized: boolean;
	fullscreen: boolean;
}

let remembered: Remembered = { size: null, position: null, maximized: false, fullscreen: false };
let baseHeight = MINI_BASE_HEIGHT;
let currentHeight = MINI_BASE_HEIGHT;
let busy = false;
let animation: { cancel: () => void } | null = null;

const linux = () => detectOs() === 'linux';

/** Sizes the compact window (logical px); on Linux through the backend, which overrides the page's minimum. */
async function setCompactSize(width: number, height: number): Promise<void> {
	const w = Math.round(width);
	const h = Math.round(height);
	if (linux()) await invoke('set_compact_window_size', { width: w, height: h });
	else await appWindow.setSize(w, h);
	if (w === MINI_WIDTH) currentHeight = h;
}

/** Moves the window so a `width` × `height` window stays inside its monitor's work area. */
export async function keepWindowOnScreen(width: number, height: number): Promise<void> {
	const monitor = await appWindow.currentMonitor();
	if (!monitor) return;
	const position = await appWindow.outerPosition();
	const scale = (await appWindow.scaleFactor()) || 1;
	const target = keepOnScreen(position, width, height, scale, monitor.workArea);
	if (target) await appWindow.setPosition(target.x, target.y);
}

/** Waits until no resize came for 200 ms, at most 2 s. */
async function settleResizing(): Promise<void> {
	let stop: Unlisten | null = null;
	await new Promise<void>((resolve) => {
		let quiet: ReturnType<typeof setTimeout>;
		const done = () => {
			clearTimeout(quiet);
			clearTimeout(limit);
			resolve();
		};
		const limit = setTimeout(done, SETTLE_MAX_MS);
		quiet = setTimeout(done, SETTLE_QUIET_MS);
		appWindow
			.onResized(() => {
				clearTimeout(quiet);
				quiet = setTimeout(done, SETTLE_QUIET_MS);
			})
			.then((u) => (stop = u))
			.catch(() => {});
	});
	(stop as Unlisten | null)?.();
}

/** Runs `step` unless an operation is running; failures are logged. */
async function exclusive(name: string, step: () => Promise<void>): Promise<void> {
	if (busy) return;
	busy = true;
	try {
		await step();
	} catch (e) {
		console.error(`[compact] ${name} :`, e);
		throw e;
	} finally {
		busy = false;
	}
}

const quiet = (p: Promise<void>) => p.catch(() => {});

export function enterMini(): Promise<void> {
	if (get(miniPlayerActive)) return Promise.resolve();
	return quiet(
		exclusive('mini', async () => {
			try {
				await invoke('set_compact_mode', { active: true });
				const fullscreen = (await appWindow.isFullscreen()) === true;
				if (fullscreen) {
					await appWindow.setFullscreen(false);
					await settleResizing();
				}
				const maximized = (await appWindow.isMaximized()) === true;
				if (maximized) await appWindow.unmaximize();
				const scale = (await appWindow.scaleFactor()) || 1;
				const inner = await appWindow.innerSize();
				const position = await appWindow.outerPosition();
				remembered = {
					size: { width: inner.width / scale, height: inner.height / scale },
					position: { x: position.x, y: position.y },
					maximized,
					fullscreen
				};
				await appWindow.setMinSize(null);
				await appWindow.setAlwaysOnTop(get(miniPinned));
				await appWindow.setResizable(false);
				miniExpanded.set(false);
				await setCompactSize(MINI_WIDTH, baseHeight);
				await keepWindowOnScreen(MINI_WIDTH, baseHeight);
				miniPlayerActive.set(true);
			} catch (e) {
				await invoke('set_compact_mode', { active: false }).catch(() => {});
				throw e;
			}
		})
	);
}

export function exitMini(): Promise<void> {
	if (!get(miniPlayerActive)) return Promise.resolve();
	return quiet(
		exclusive('normal', async () => {
			animation?.cancel();
			animation = null;
			await appWindow.setAlwaysOnTop(false);
			await appWindow.setResizable(true);
			if (linux()) await invoke('set_compact_window_size', { width: null, height: null });
			await appWindow.setMinSize({ width: NORMAL_MIN.width, height: NORMAL_MIN.height });
			const restore = restorableSize(remembered.size);
			const size = restore && remembered.size ? remembered.size : NORMAL_DEFAULT;
			await appWindow.setSize(Math.round(size.width), Math.round(size.height));
			if (restore && remembered.position) await appWindow.setPosition(remembered.position.x, remembered.position.y);
			else await appWindow.center();
			if (remembered.maximized) await appWindow.maximize();
			if (remembered.fullscreen) await appWindow.setFullscreen(true);
			await invoke('set_compact_mode', { active: false });
			microPlayerActive.set(false);
			miniExpanded.set(false);
			miniPlayerActive.set(false);
		})
	);
}

export const toggleMini = (): Promise<void> => (get(miniPlayerActive) ? exitMini() : enterMini());

export function togglePin(): Promise<void> {
	return quiet(
		exclusive('pin', async () => {
			const pinned = !get(miniPinned);
			await appWindow.setAlwaysOnTop(pinned);
			miniPinned.set(pinned);
		})
	);
}

export function enterMicro(): Promise<void> {
	if (!get(miniPlayerActive) || get(microPlayerActive)) return Promise.resolve();
	return quiet(
		exclusive('micro', async () => {
			animation?.cancel();
			animation = null;
			const side = readMicroSide();
			await setCompactSize(side, side);
			await keepWindowOnScreen(side, side);
			microPlayerActive.set(true);
		})
	);
}

let pendingSide: number | null = null;
let sideFrame = false;

/** Resizes the micro square, once per animation frame. */
export function microResize(side: number): void {
	pendingSide = clampMicroSide(side);
	if (sideFrame) return;
	sideFrame = true;
	requestAnimationFrame(() => {
		sideFrame = false;
		const s = pendingSide;
		if (s !== null && get(microPlayerActive)) setCompactSize(s, s).catch((e) => console.error('[compact] micro :', e));
	});
}

/** The end of a resize: back on screen, and the side is kept. */
export async function microResizeEnd(side: number): Promise<void> {
	const s = clampMicroSide(side);
	pendingSide = null;
	try {
		await setCompactSize(s, s);
		await keepWindowOnScreen(s, s);
	} catch (e) {
		console.error('[compact] micro :', e);
	}
	storeMicroSide(s);
}

export function exitMicro(): Promise<void> {
	if (!get(microPlayerActive)) return Promise.resolve();
	return quiet(
		exclusive('mini', async () => {
			miniExpanded.set(false);
			await setCompactSize(MINI_WIDTH, baseHeight);
			await keepWindowOnScreen(MINI_WIDTH, baseHeight);
			microPlayerActive.set(false);
		})
	);
}

/** Animates the mini window's height to `target` over 220 ms, one size a frame. */
function animateHeight(target: number): Promise<void> {
	animation?.cancel();
	const from = currentHeight;
	let cancelled = false;
	animation = { cancel: () => (cancelled = true) };
	const start = performance.now();
	return new Promise((resolve) => {
		const frame = (now: number) => {
			if (cancelled || !get(miniPlayerActive) || get(microPlayerActive)) return resolve();
			const elapsed = now - start;
			const height = animatedHeight(from, target, elapsed);
			setCompactSize(MINI_WIDTH, height)
				.catch((e) => console.error('[compact] hauteur :', e))
				.finally(() => {
					if (elapsed >= HEIGHT_ANIMATION_MS) resolve();
					else requestAnimationFrame(frame);
				});
		};
		requestAnimationFrame(frame);
	});
}

/** A mini tab opened or closed. */
export async function miniExpand(on: boolean): Promise<void> {
	if (!get(miniPlayerActive) || get(microPlayerActive)) return;
	miniExpanded.set(on);
	const target = on ? baseHeight + MINI_TAB_HEIGHT : baseHeight;
	try {
		if (on) await keepWindowOnScreen(MINI_WIDTH, target);
	} catch (e) {
		console.error('[compact] écran :', e);
	}
	await animateHeight(target);
}

/** The measured height of the mini player's fixed part. */
export function miniBaseHeight(measured: number): void {
	if (!acceptsBase(measured, baseHeight)) return;
	baseHeight = Math.round(measured);
	if (get(miniPlayerActive) && !get(microPlayerActive) && !get(miniExpanded)) {
		setCompactSize(MINI_WIDTH, baseHeight).catch((e) => console.error('[compact] hauteur :', e));
	}
}

/** The base height now (for tests and the automation). */
export const miniBase = (): number => baseHeight;

/**
 * The compact players' close button. With `minimize_to_tray` on, the window hides only while a
 * tray icon can bring it back, else it is minimised; the mini mode stays on. Otherwise the mini
 * mode is left and the window closes.
 */
export async function closeCompact(minimizeToTray: string | undefined): Promise<void> {
	const action = closeAction(minimizeToTray, minimizeToTray === 'true' && (await trayIconShown()));
	try {
		if (action === 'hide') return void (await appWindow.hide());
		if (action === 'minimize') return void (await appWindow.minimize());
		await exitMini();
		await appWindow.close();
	} catch (e) {
		console.error('[compact] fermeture :', e);
	}
}

/** Back to the first state (tests). */
export function resetCompact(): void {
	animation?.cancel();
	animation = null;
	busy = false;
	baseHeight = MINI_BASE_HEIGHT;
	currentHeight = MINI_BASE_HEIGHT;
	remembered = { size: null, position: null, maximized: false, fullscreen: false };
	miniPlayerActive.set(false);
	microPlayerActive.set(false);
	miniPinned.set(true);
	miniExpanded.set(false);
}
