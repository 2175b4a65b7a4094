// The root layout's start-up: the behaviours it installs on mount and the ordered start-up
// task, read from the table in steps.json and bound here to their code by id.
import { get } from 'svelte/store';
import { invoke } from '$lib/bridge';
import { installLibraryFrame } from '$lib/library/frame';
import { installImportFrame } from '$lib/library/import-frame';
import { installPlayerFrame } from '$lib/player/frame';
import { installAmpFrame } from '$lib/amp/frame';
import { networkPlayerStore } from '$lib/player/network';
import { installSourcesFrame } from '$lib/sources/frame';
import { serverStore } from '$lib/sources/state';
import PlaylistCreateDialog from '$lib/components/playlists/PlaylistCreateDialog.svelte';
import SmartPlaylistEditor from '$lib/components/smart/SmartPlaylistEditor.svelte';
import SidebarPlaylistEntries from '$lib/components/playlists/SidebarPlaylistEntries.svelte';
import { installPlaylistFrame } from '$lib/playlists/frame';
import { installOnlineFrame } from '$lib/online/frame';
import { installRadioFrame } from '$lib/radios/frame';
import { installTagsFrame } from '$lib/tags/frame';
import { batchStore } from '$lib/stores/batch';
import { installTagTools } from '$lib/tags/tools-frame';
import { installTagDialogs } from '$lib/tags/dialogs-frame';
import { startLaunchWords } from '$lib/player/launch-words';
import { mediaControlsService } from '$lib/player/media-controls';
import { startPipelineListener } from '$lib/player/pipeline';
import { playerService } from '$lib/player/service';
import { installSleepGuard } from '$lib/player/sleep-guard';
import { installShortcuts } from '$lib/shortcuts/handler';
import { ampRemoteStore } from '$lib/stores/amp-remote';
import { artistCheck } from '$lib/stores/artist-check';
import { artistImageReadyStore } from '$lib/stores/artist-images';
import { dlnaStatusStore } from '$lib/stores/dlna';
import { reportFailure } from '$lib/stores/failure-toast';
import { importProgressStore } from '$lib/stores/import-progress';
import { libraryStore } from '$lib/stores/library';
import { missingFoldersWatch } from '$lib/stores/missing-folders';
import { profilSelector } from '$lib/stores/profiles';
import { queueState } from '$lib/stores/queue';
import { setFailureReporter, settingsLoaded, settingsStore } from '$lib/stores/settings';
import { interfaceReady } from '$lib/stores/startup';
import { taskProgressStore } from '$lib/stores/tasks';
import { volume } from '$lib/stores/volume';
import { applyAccent } from '$lib/theme/apply';
import { installContextMenuGuard, installExternalLinks } from './behaviours';
import { releaseFinishedAnimations } from './finished-animations';
import { finishSplash } from './splash';
import table from './steps.json';
import { ensureWindowSize } from './window-size';

export interface MountStep {
	id: string;
}

export interface TaskStep {
	id: string;
	/** Awaited before the next step starts, or started and left running. */
	wait: boolean;
	/** The commands the step sends on a first start, in order. */
	calls: string[];
}

export interface StartupTable {
	mount: MountStep[];
	task: TaskStep[];
}

export const startupTable: StartupTable = table;

export type Removal = () => void;
export type MountRunner = (runTask: () => Promise<void>) => Removal | void;
export type TaskRunner = () => unknown;

/** Resolves after `frames` animation frames have been drawn. */
export function afterFrames(frames: number): Promise<void> {
	return new Promise((resolve) => {
		const step = (left: number) => (left <= 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
		step(frames);
	});
}

let stopPipeline: (() => void) | null = null;
let stopLaunchWords: (() => void) | null = null;

export const mountRunners: Record<string, MountRunner> = {
	splash: () => {
		let cancel: (() => void) | null = null;
		const stop = interfaceReady.subscribe((ready) => {
			if (ready && !cancel) cancel = finishSplash();
		});
		return () => {
			stop();
			cancel?.();
		};
	},
	'failure-reporter': () => {
		setFailureReporter(reportFailure);
		return () => setFailureReporter(null);
	},
	'external-links': () => installExternalLinks(),
	'context-menu': () => installContextMenuGuard(),
	'finished-animations': () => releaseFinishedAnimations(),
	'sleep-guard': () => installSleepGuard(),
	volume: () => void volume.load(),
	'library-frame': () => installLibraryFrame(),
	'sources-frame': () => installSourcesFrame(),
	'import-frame': () => installImportFrame(),
	'player-frame': () => installPlayerFrame(),
	'amp-frame': () => installAmpFrame(),
	'playlists-frame': () => installPlaylistFrame({ playlistEntries: SidebarPlaylistEntries, playlistForm: PlaylistCreateDialog, smartPlaylistEditor: SmartPlaylistEditor }),
	'online-frame': () => installOnlineFrame(),
	'radio-frame': () => installRadioFrame(),
	'tags-frame': () => installTagsFrame(),
	'tag-tools': () => installTagTools(),
	'tag-dialogs': () => installTagDialogs(),
	'store-teardown': () => () => {
		playerService.destroy();
		importProgressStore.destroy();
		taskProgressStore.destroy();
		artistImageReadyStore.destroy();
		artistCheck.destroy();
		missingFoldersWatch.destroy();
		batchStore.destroy();
		stopPipeline?.();
		stopPipeline = null;
		stopLaunchWords?.();
		stopLaunchWords = null;
		mediaControlsService.disable().catch(() => {});
	},
	'startup-task': (runTask) => {
		void runTask();
	},
	shortcuts: () => installShortcuts(),
	accent: () => {
		let applied: string | undefined;
		const follow = () => {
			if (!get(settingsLoaded)) return;
			const color = settingsStore.get('accent_color') ?? '';
			if (color === applied) return;
			applied = color;
			applyAccent(color);
		};
		const stopSettings = settingsStore.subscribe(follow);
		const stopLoaded = settingsLoaded.subscribe(follow);
		return () => {
			stopSettings();
			stopLoaded();
		};
	}
};

export const taskRunners: Record<string, TaskRunner> = {
	'window-size': () => ensureWindowSize(),
	'ui-ready': () =>
		afterFrames(2).then(() => invoke('notify_ui_ready').catch(() => {})),
	settings: () => settingsStore.init(),
	profiles: () => profilSelector.init(),
	libraries: () => libraryStore.init(),
	servers: () => {
		void serverStore.watch();
	},
	queue: () => queueState.init(),
	player: () => playerService.init(),
	'import-progress': () => importProgressStore.init(),
	'task-tray': () => taskProgressStore.init(),
	'artist-check': () => artistCheck.init(),
	'artist-images': () => artistImageReadyStore.init(),
	news: () => import('$lib/news').then((m) => m.startNews()),
	'dlna-status': () => dlnaStatusStore.refresh(),
	pipeline: async () => {
		stopPipeline?.();
		stopPipeline = await startPipelineListener();
	},
	'network-players': () => networkPlayerStore.init(),
	'amp-remote': () => ampRemoteStore.init(),
	'batch-listeners': () => batchStore.init(),
	'missing-folders': () => missingFoldersWatch.init(),
	'media-controls': () => mediaControlsService.sync().catch((e) => console.warn('[startup] contrôles média :', e)),
	'output-preferences': async () => {
		try {
			await invoke('set_wasapi_exclusive_preference', { enabled: settingsStore.get('wasapi_exclusive') === 'true' });
			await invoke('set_dop_preference', { enabled: settingsStore.get('dsd_dop') === 'true' });
		} catch (e) {
			console.warn('[settings] WASAPI/DoP preference init failed:', e);
		}
	},
	'launch-words': () => {
		void startLaunchWords().then((stop) => {
			stopLaunchWords?.();
			stopLaunchWords = stop;
		});
	},
	'scan-on-startup': () => {
		const library = get(libraryStore).librarySelected;
		if (settingsStore.get('scan_on_startup') !== 'true' || !library) return;
		invoke('rescan_library', { libraryId: library.id }).catch((e) => console.warn('[startup] Scan auto échoué:', e));
	},
	// Loaded on demand, last: the first automatic check comes 5 s later.
	updater: () => import('$lib/updater').then((m) => m.startUpdater(5_000))
};

/** Runs the task steps in order: a waiting step is awaited, the others only started. */
export async function runTask(steps: readonly TaskStep[], runners: Readonly<Record<string, TaskRunner>>): Promise<void> {
	for (const step of steps) {
		const runner = runners[step.id];
		if (!runner) {
			console.error(`[startup] étape sans code : ${step.id}`);
			continue;
		}
		const report = (e: unknown) => console.error(`[startup] ${step.id} :`, e);
		let outcome: unknown;
		try {
			outcome = runner();
		} catch (e) {
			report(e);
			continue;
		}
		const pending = Promise.resolve(outcome).catch(report);
		if (step.wait) await pending;
	}
}

/** Installs the mount behaviours in table order; the result removes them in reverse order. */
export function startUp(
	tableIn: StartupTable = startupTable,
	mounts: Readonly<Record<string, MountRunner>> = mountRunners,
	tasks: Readonly<Record<string, TaskRunner>> = taskRunners
): Removal {
	const removals: Removal[] = [];
	const task = () => runTask(tableIn.task, tasks);
	for (const step of tableIn.mount) {
		const runner = mounts[step.id];
		if (!runner) {
			console.error(`[startup] étape sans code : ${step.id}`);
			continue;
		}
		try {
			const removal = runner(task);
			if (removal) removals.push(removal);
		} catch (e) {
			console.error(`[startup] ${step.id} :`, e);
		}
	}
	return () => {
		for (const removal of removals.reverse()) removal();
	};
}
