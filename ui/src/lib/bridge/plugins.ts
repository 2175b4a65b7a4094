// The window shell's plug-in commands, called as "plugin:<plugin>|<command>" through the same
// `invoke` as the backend's commands. The shell checks each call against its grant: a command
// outside it fails with "Command … not allowed by ACL", a granted one the shell does not offer
// with "Command … not supported". Every call rejects with the shell's text.
import { Channel, invoke, listen, type EventMessage, type Unlisten } from './ipc';
import {
	SHELL_EVENTS,
	type DragDropPayload,
	type DragEnterPayload,
	type DragOverPayload,
	type PhysicalPosition,
	type PhysicalSize
} from './events';

/**
 * Marks an element as a window drag region: a press on the element itself (not on its children)
 * moves the window, a double click toggles maximised. Handled by the shell's page script.
 */
export const DRAG_REGION_ATTRIBUTE = 'data-kv-drag-region';

const LABEL = 'main';

export interface Monitor {
	name: string | null;
	size: PhysicalSize;
	position: PhysicalPosition;
	workArea: { position: PhysicalPosition; size: PhysicalSize };
	scaleFactor: number;
}

/** A size or position in logical pixels (the page's CSS pixels) or in physical pixels. */
export type Dimensions<T> = { Logical: T } | { Physical: T };

const win = <T = null>(command: string, args: Record<string, unknown> = {}) =>
	invoke<T>(`plugin:window|${command}`, { label: LABEL, ...args });

const logicalSize = (width: number, height: number): Dimensions<{ width: number; height: number }> => ({
	Logical: { width, height }
});

/** The main window. */
export const appWindow = {
	minimize: () => win('minimize'),
	maximize: () => win('maximize'),
	unmaximize: () => win('unmaximize'),
	toggleMaximize: () => win('toggle_maximize'),
	isMaximized: () => win<boolean>('is_maximized'),
	isFullscreen: () => win<boolean>('is_fullscreen'),
	setFullscreen: (value: boolean) => win('set_fullscreen', { value }),
	hide: () => win('hide'),
	/** Closing the main window ends the program. */
	close: () => win('close'),
	center: () => win('center'),
	/** Logical pixels. */
	setSize: (width: number, height: number) => win('set_size', { value: logicalSize(width, height) }),
	/** Logical pixels; null removes the minimum. */
	setMinSize: (size: { width: number; height: number } | null) =>
		win('set_min_size', { value: size ? logicalSize(size.width, size.height) : null }),
	innerSize: () => win<PhysicalSize>('inner_size'),
	outerPosition: () => win<PhysicalPosition>('outer_position'),
	/** Physical pixels, as outerPosition gives them. */
	setPosition: (x: number, y: number) => win('set_position', { value: { Physical: { x, y } } }),
	scaleFactor: () => win<number>('scale_factor'),
	setAlwaysOnTop: (value: boolean) => win('set_always_on_top', { value }),
	setResizable: (value: boolean) => win('set_resizable', { value }),
	currentMonitor: () => win<Monitor | null>('current_monitor'),
	availableMonitors: () => win<Monitor[]>('available_monitors'),
	/** Moves the window with the mouse button that is down on it (from a mousedown handler). */
	startDragging: () => win('start_dragging'),
	onResized: (handler: (size: PhysicalSize) => void): Promise<Unlisten> =>
		listen<PhysicalSize>(SHELL_EVENTS.resized, (m) => handler(m.payload)),
	onMoved: (handler: (position: PhysicalPosition) => void): Promise<Unlisten> =>
		listen<PhysicalPosition>(SHELL_EVENTS.moved, (m) => handler(m.payload))
};

export type DragDropEvent =
	| ({ type: 'enter' } & DragEnterPayload)
	| ({ type: 'over' } & DragOverPayload)
	| ({ type: 'drop' } & DragDropPayload)
	| { type: 'leave' };

/**
 * Files dragged onto the window from outside: one handler for enter, over, drop and leave.
 * Resolves with one release function for the four listeners.
 */
export async function onDragDrop(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
	const wrap =
		<T>(make: (payload: T) => DragDropEvent) =>
		(m: EventMessage<T>) =>
			handler(make(m.payload));
	const releases = await Promise.all([
		listen<DragEnterPayload>(SHELL_EVENTS.dragEnter, wrap((p) => ({ type: 'enter', ...p }))),
		listen<DragOverPayload>(SHELL_EVENTS.dragOver, wrap((p) => ({ type: 'over', ...p }))),
		listen<DragDropPayload>(SHELL_EVENTS.dragDrop, wrap((p) => ({ type: 'drop', ...p }))),
		listen<null>(SHELL_EVENTS.dragLeave, wrap(() => ({ type: 'leave' })))
	]);
	return () => releases.forEach((release) => release());
}

export interface DialogFilter {
	name: string;
	/** Without the dot; matched without regard to case. */
	extensions: string[];
}

export interface OpenDialogOptions {
	title?: string;
	multiple?: boolean;
	directory?: boolean;
	defaultPath?: string;
	filters?: DialogFilter[];
}

export interface SaveDialogOptions {
	title?: string;
	defaultPath?: string;
	filters?: DialogFilter[];
}

export interface MessageOptions {
	title?: string;
	kind?: 'info' | 'warning' | 'error';
	okLabel?: string;
	cancelLabel?: string;
}

type Buttons = 'ok' | 'okCancel' | 'yesNo';

const message = (text: string, buttons: Buttons, options: MessageOptions = {}) =>
	invoke<boolean>('plugin:dialog|message', { message: text, buttons, ...options });

/** File choosers and message dialogs, modal over the main window; each resolves once answered. */
export const dialog = {
	/** A path, a list of paths with `multiple`, or null when cancelled. */
	open: <T extends string | string[] = string>(options: OpenDialogOptions = {}) =>
		invoke<T | null>('plugin:dialog|open', { options }),
	/** The chosen path, or null when cancelled. */
	save: (options: SaveDialogOptions = {}) => invoke<string | null>('plugin:dialog|save', { options }),
	message: (text: string, options?: MessageOptions) => message(text, 'ok', options),
	/** True for Yes. */
	ask: (text: string, options?: MessageOptions) => message(text, 'yesNo', options),
	/** True for OK. */
	confirm: (text: string, options?: MessageOptions) => message(text, 'okCancel', options)
};

/** Handing things to the desktop. */
export const opener = {
	/** http, https, mailto and tel addresses, in the desktop's browser or mail client. */
	openUrl: (url: string) => invoke<null>('plugin:opener|open_url', { url }),
	/** A folder under the home or application data folder, in the file manager (files: reveal them). */
	openPath: (path: string) => invoke<null>('plugin:opener|open_path', { path }),
	/** Shows the file selected in the file manager. */
	revealItemInDir: (path: string) => invoke<null>('plugin:opener|reveal_item_in_dir', { path })
};

/** The shell's autostart entry: whether it is on, and switching it. */
export const autostart = {
	isEnabled: () => invoke<boolean>('plugin:autostart|is_enabled'),
	enable: () => invoke<null>('plugin:autostart|enable'),
	disable: () => invoke<null>('plugin:autostart|disable')
};

/** Ends the program through its normal exit and starts it again with the same arguments. */
export const relaunch = () => invoke<null>('plugin:process|restart');

/** What the shell's updater found: the offered version, its notes and date. */
export interface UpdateOffer {
	version: string;
	currentVersion?: string;
	body: string | null;
	date: string | null;
}

/** The steps of a download and install, in order. */
export type DownloadEvent =
	| { event: 'Started'; data: { contentLength?: number | null } }
	| { event: 'Progress'; data: { chunkLength: number } }
	| { event: 'Finished' };

export const updater = {
	/** null when the running version is the latest; rejects with the shell's text. */
	check: (timeout: number) => invoke<UpdateOffer | null>('plugin:updater|check', { timeout }),
	/** Downloads, verifies and installs what the last check found, telling each step. */
	downloadAndInstall: async (onEvent: (event: DownloadEvent) => void) => {
		const channel = new Channel<DownloadEvent>(onEvent);
		try {
			await channel.ready();
			await invoke<null>('plugin:updater|download_and_install', { onEvent: channel.id });
		} finally {
			channel.close();
		}
	}
};

export interface NotificationOptions {
	title: string;
	body?: string;
	/** A file path or an icon name. */
	icon?: string;
}

/** Desktop notifications (the desktop always grants them). */
export const notifications = {
	isPermissionGranted: () => invoke<boolean>('plugin:notification|is_permission_granted'),
	requestPermission: () => invoke<'granted' | 'denied' | 'default'>('plugin:notification|request_permission'),
	send: (options: NotificationOptions) => invoke<null>('plugin:notification|notify', { options })
};

/** The application data folder (the backend keeps its database, logs and caches there). */
export const appDataDir = () => invoke<string>('plugin:path|resolve_directory', { directory: 'AppData' });
