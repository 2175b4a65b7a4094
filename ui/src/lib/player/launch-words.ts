// The playback words from the command line: those of later starts arrive as "cli-command"
// events for the whole run, those of the program's own start are taken once; without any,
// the queue's current entry plays when `play_on_start` asks for it.
import { invoke, listenWhileMounted } from '$lib/bridge';
import { queueState } from '$lib/stores/queue';
import { settingsStore } from '$lib/stores/settings';
import { runMediaCommand } from './media-controls';

async function runLaunchWords(): Promise<void> {
	let words: unknown;
	try {
		words = await invoke<string[]>('take_launch_commands');
	} catch {
		words = [];
	}
	const list = Array.isArray(words) ? words.map(String) : [];
	for (const word of list) await runMediaCommand(word);
	if (list.length === 0 && settingsStore.get('play_on_start') === 'true') {
		const q = queueState.get();
		if (q.tracks[q.currentIndex]) await runMediaCommand('play');
	}
}

/** Listens to later starts, then runs the launch words; the result stops the listening. */
export async function startLaunchWords(): Promise<() => void> {
	const stop = listenWhileMounted<string>('cli-command', (m) =>
		void runMediaCommand(String(m.payload)).catch((e) => console.warn('[lancement] commande :', e))
	);
	try {
		await runLaunchWords();
	} catch (e) {
		console.warn('[startup] commandes de lancement :', e);
	}
	return stop;
}
