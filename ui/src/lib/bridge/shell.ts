// The window shell's own facilities (window, opener, autostart), called as plug-in commands
// "plugin:<plugin>|<command>" through the same bridge as the backend's commands.
import { invoke } from './ipc';

const WINDOW = 'main';

export interface PhysicalSize {
	width: number;
	height: number;
}

const logical = (width: number, height: number) => ({ Logical: { width, height } });

/** The main window's operations used by the interface. Each rejects with the shell's text. */
export const mainWindow = {
	setMinSize: (width: number, height: number) =>
		invoke<null>('plugin:window|set_min_size', { label: WINDOW, value: logical(width, height) }),
	setSize: (width: number, height: number) =>
		invoke<null>('plugin:window|set_size', { label: WINDOW, value: logical(width, height) }),
	innerSize: () => invoke<PhysicalSize>('plugin:window|inner_size', { label: WINDOW }),
	scaleFactor: () => invoke<number>('plugin:window|scale_factor', { label: WINDOW }),
	center: () => invoke<null>('plugin:window|center', { label: WINDOW })
};

/** The shell's autostart entry: whether it is on, and switching it. */
export const autostart = {
	isEnabled: () => invoke<boolean>('plugin:autostart|is_enabled'),
	enable: () => invoke<null>('plugin:autostart|enable'),
	disable: () => invoke<null>('plugin:autostart|disable')
};

const OPEN_URL = 'plugin:opener|open_url';

/** Marks the anchor that hands an address to the shell's own link policy. */
export const HANDOVER_ATTRIBUTE = 'data-kv-remise';

/**
 * Opens an address in the system browser or mail client. While the shell has no opener
 * plug-in, the address goes through its link policy instead (a link click leaving the
 * application is handed to the desktop's opener).
 */
export async function openUrl(url: string): Promise<void> {
	try {
		await invoke(OPEN_URL, { url });
	} catch (e) {
		if (e !== `Command ${OPEN_URL} not found` || typeof document === 'undefined') throw e;
		const a = document.createElement('a');
		a.href = url;
		a.setAttribute(HANDOVER_ATTRIBUTE, '');
		a.hidden = true;
		document.body.appendChild(a);
		try {
			a.click();
		} finally {
			a.remove();
		}
	}
}
