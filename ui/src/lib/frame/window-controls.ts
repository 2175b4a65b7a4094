// The title bar's window buttons: their style, their order, and what the close button does.
import { appWindow, invoke, type OsKind } from '$lib/bridge';

export type ControlsStyle = 'macos' | 'windows' | 'linux';
export type ControlsPosition = 'left' | 'right';
export type Control = 'close' | 'minimize' | 'zoom' | 'maximize' | 'mini';

/** `window_controls_style` when it names a style, else the style of the operating system. */
export function controlsStyle(setting: string | undefined, os: OsKind): ControlsStyle {
	if (setting === 'macos' || setting === 'windows' || setting === 'linux') return setting;
	return os;
}

/** "right" unless exactly "left". */
export const controlsPosition = (setting: string | undefined): ControlsPosition => (setting === 'left' ? 'left' : 'right');

/** The group's buttons in order; the mini-player button first on the right, last on the left. */
export function controlOrder(style: ControlsStyle, position: ControlsPosition, withMini: boolean): Control[] {
	const buttons: Control[] = style === 'macos' ? ['close', 'minimize', 'zoom'] : ['minimize', 'maximize', 'close'];
	if (!withMini) return buttons;
	return position === 'right' ? ['mini', ...buttons] : [...buttons, 'mini'];
}

export type CloseAction = 'hide' | 'minimize' | 'close';

/**
 * With `minimize_to_tray` on, the window hides only while a tray icon can bring it back and is
 * minimised otherwise; with it off, closing ends the program.
 */
export function closeAction(minimizeToTray: string | undefined, trayIconShown: boolean): CloseAction {
	if (minimizeToTray !== 'true') return 'close';
	return trayIconShown ? 'hide' : 'minimize';
}

/** The shell's answer to whether our tray icon is shown; false when it cannot tell. */
export async function trayIconShown(): Promise<boolean> {
	try {
		return (await invoke<boolean>('plugin:tray|is_icon_shown')) === true;
	} catch {
		return false;
	}
}

/** The close button: hide, minimise or close as `closeAction` decides. */
export async function closeWindow(minimizeToTray: string | undefined): Promise<void> {
	const action = closeAction(minimizeToTray, minimizeToTray === 'true' && (await trayIconShown()));
	if (action === 'hide') await appWindow.hide();
	else if (action === 'minimize') await appWindow.minimize();
	else await appWindow.close();
}
