// The desktop notification of a track that starts: through the shell's notification plugin
// when it may notify, else the webview's own; every failure is silent.
import { get } from 'svelte/store';
import { notifications } from '$lib/bridge';
import { notificationIcon } from '$lib/covers/thumbnails';
import type { OpenedFile } from '$lib/frame/open-files';
import { t } from '$lib/stores/locale';
import type { QueueItem } from '$lib/stores/queue';
import { settingsStore } from '$lib/stores/settings';

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

/** Title and body of the notification: tags first, then the entry, then the unknown texts. */
export function notificationTexts(
	entry: QueueItem,
	record: OpenedFile | null | undefined,
	translate: (key: string) => string
): { title: string; body: string } {
	const tags = (record?.tags ?? {}) as Record<string, unknown>;
	const title = text(tags.title) || entry.title || translate('common.unknown_title');
	const artist = text(tags.artist) || entry.artist || translate('common.unknown_artist');
	const album = text(tags.album);
	return { title, body: album ? `${artist} — ${album}` : artist };
}

type WebPermission = 'granted' | 'denied' | 'default';

interface WebNotifications {
	permission: WebPermission;
	requestPermission(): Promise<WebPermission>;
	new (title: string, options?: { body?: string; silent?: boolean }): unknown;
}

const webNotifications = (): WebNotifications | null =>
	(globalThis as { Notification?: WebNotifications }).Notification ?? null;

/** The one permission request of the run and its answer. */
let request: Promise<boolean> | null = null;

/** True when the plugin may notify; asks the plugin once per run when it is not known to. */
async function pluginGranted(): Promise<boolean> {
	const web = webNotifications();
	const permission = web ? web.permission : 'default';
	if (permission === 'granted') return true;
	if (permission === 'default' && (await notifications.isPermissionGranted()) === true) return true;
	request ??= notifications.requestPermission().then(
		(answer) => answer === 'granted',
		() => false
	);
	return request;
}

async function webFallback(title: string, body: string): Promise<void> {
	const Web = webNotifications();
	if (!Web) return;
	let permission = Web.permission;
	if (permission === 'default') permission = await Web.requestPermission();
	if (permission === 'granted') new Web(title, { body, silent: true });
}

/** Shows the notification of `entry` starting, when `show_notifications` is "true". */
export async function sendTrackNotification(entry: QueueItem, record: OpenedFile | null | undefined): Promise<void> {
	if (settingsStore.get('show_notifications') !== 'true') return;
	const { title, body } = notificationTexts(entry, record, get(t));
	try {
		if (await pluginGranted()) {
			const icon = await notificationIcon(entry.cover);
			await notifications.send(icon ? { title, body, icon } : { title, body });
			return;
		}
	} catch {
		// Falls back to the webview's own below.
	}
	try {
		await webFallback(title, body);
	} catch {
		// Dropped without a message.
	}
}
