// Under automation (WebDriver, test browsers) the shared feedback surfaces and the frame's slots
// are reachable from the page, so a test can raise a toast or a guarded dialog that no page
// raises yet, stand in for a part the frame or the library pages host, or navigate.
import { goto } from '$app/navigation';
import { invoke, invokeCount } from '$lib/bridge';
import { mount as mountComponent, unmount, type Component } from 'svelte';
import BlurredBackdrop from '$lib/components/covers/BlurredBackdrop.svelte';
import CoverImage from '$lib/components/covers/CoverImage.svelte';
import ConfirmDialog from '$lib/components/feedback/ConfirmDialog.svelte';
import ComposerLinks from '$lib/components/library/ComposerLinks.svelte';
import StarRating from '$lib/components/library/StarRating.svelte';
import AlbumRow from '$lib/components/tracks/AlbumRow.svelte';
import AlphabetRail from '$lib/components/tracks/AlphabetRail.svelte';
import { exportM3u, importM3u } from '$lib/components/playlists/m3u';
import { CLEAN_ATTRIBUTES, CLEAN_TAGS, cleanDescription } from '$lib/podcasts/clean';
import { radioPlayer } from '$lib/stores/radio-player';
import { radioStore } from '$lib/stores/radios';
import { podcastStore } from '$lib/stores/podcasts';
import { openColumnPicker } from '$lib/components/tracks/columns-button';
import TrackTable from '$lib/components/tracks/TrackTable.svelte';
import { blurredCoverUrl } from '$lib/covers/blur';
import { coverTint } from '$lib/covers/tint';
import { coverUrl } from '$lib/covers/thumbnails';
import { frameHooks, frameLibrary, frameSlots, sidebarPlaylistEntries } from '$lib/frame/slots';
import { importFiles, importFolder } from '$lib/library/import-actions';
import { importHooks } from '$lib/library/import-hooks';
import { setLibraryHook } from '$lib/library/hooks';
import { playback, setPlaybackPort } from '$lib/library/playback';
import * as compact from '$lib/player/compact';
import { setNetworkPlayers } from '$lib/player/neighbours';
import { playbackPipelineStore } from '$lib/player/pipeline';
import { playerService } from '$lib/player/service';
import { couleurMorceau } from '$lib/player/track-colour';
import { chapters } from '$lib/stores/chapters';
import { lecture, playbackSpeed, player, playStats } from '$lib/stores/player';
import { podcastQueue } from '$lib/stores/podcast-queue';
import { queueState } from '$lib/stores/queue';
import { sleepTimer } from '$lib/stores/sleep-timer';
import { volume } from '$lib/stores/volume';
import { audioDevicesStore } from '$lib/stores/audio-devices';
import { ampRemoteStore } from '$lib/stores/amp-remote';
import { rechercheReglages } from '$lib/components/settings/search';
import { mergeSources } from '$lib/search/merge-port';
import { networkPlayerStore } from '$lib/player/network';
import { offlineStore, serverStore } from '$lib/sources/state';
import { importProgressStore } from '$lib/stores/import-progress';
import { libraryStore } from '$lib/stores/library';
import { popinStore } from '$lib/stores/popin';
import { whatsNew } from '$lib/news/store';
import { profilPopinStore, profilSelector } from '$lib/stores/profiles';
import { selectionStore } from '$lib/stores/selection';
import { pinsStore } from '$lib/stores/pins';
import { playlistStore } from '$lib/stores/playlists';
import { settingsStore } from '$lib/stores/settings';
import { sidebarOrganize } from '$lib/stores/sidebar';
import { taskProgressStore } from '$lib/stores/tasks';
import { toasts } from '$lib/stores/toasts';
import { clearTagCache } from '$lib/tracks/tag-cache';
import { openAlbumCompletion } from '$lib/components/tags/album-completion';
import TrackLookupTool from '$lib/components/tags/TrackLookupTool.svelte';
import CollectionMenu from '$lib/components/tags/CollectionMenu.svelte';
import HomeAdded from '$lib/components/home/HomeAdded.svelte';
import HomeContinue from '$lib/components/home/HomeContinue.svelte';
import { openTagDialog } from '$lib/tags/dialogs-frame';
import { metadataSource } from '$lib/tags/source';
import { tagTools } from '$lib/tags/tools';
import { batchStore } from '$lib/stores/batch';
import { tagWorkshop } from '$lib/stores/tag-workshop';
import { writeWorkshop } from '$lib/tags/write';

declare global {
	interface Window {
		__kvAutomation?: Readonly<Record<string, unknown>>;
	}
}

// Components a test may show before any page does.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const MOUNTABLE: Record<string, Component<any>> = { CoverImage, BlurredBackdrop, StarRating, ComposerLinks, TrackTable, AlbumRow, AlphabetRail, TrackLookupTool, CollectionMenu, HomeAdded, HomeContinue };

/**
 * Mounts one of MOUNTABLE with `props` into `target` (by default the end of the page area);
 * the result unmounts it.
 */
function mount(name: string, props: Record<string, unknown> = {}, target?: Element): () => void {
	const component = MOUNTABLE[name];
	if (!component) throw new Error(`no component ${name}`);
	const into = target ?? document.querySelector('main[data-page-area]') ?? document.body;
	const instance = mountComponent(component, { target: into, props });
	return () => void unmount(instance);
}

export function exposeForAutomation(): void {
	if (typeof window === 'undefined' || typeof navigator === 'undefined' || !navigator.webdriver) return;
	if (window.__kvAutomation) return;
	Object.defineProperty(window, '__kvAutomation', {
		value: Object.freeze({
			toasts,
			popinStore,
			/** The news' store: tests over a library hide them at start-up. */
			news: whatsNew,
			profilSelector,
			profilPopinStore,
			taskProgressStore,
			components: { ConfirmDialog },
			mount,
			covers: Object.freeze({ coverUrl, blurredCoverUrl, coverTint }),
			/** Client-side navigation, as a link or a button of the interface does it. */
			navigate: (path: string) => goto(path),
			library: Object.freeze({ libraryStore, setPlaybackPort, setLibraryHook, importHooks }),
			/** The import actions with a folder or files given, as the shell's chooser would hand them. */
			imports: Object.freeze({ importFolder, importFiles, importProgressStore }),
			/** M3U import and export with the files given, as the shell's dialogs would hand them. */
			playlists: Object.freeze({ importM3u, exportM3u, playlistStore }),
			/** The podcast store and the description cleaner. */
			podcasts: Object.freeze({ podcastStore, cleanDescription, CLEAN_TAGS, CLEAN_ATTRIBUTES }),
			/** The saved stations and the live player. */
			radios: Object.freeze({ radioStore, radioPlayer }),
			tracks: Object.freeze({ selectionStore, settingsStore, clearTagCache, openColumnPicker, invoke, invokeCount }),
			/** What plays and the queue, with the port the library pages play through. */
			player: Object.freeze({
				player,
				queueState,
				playerService,
				lecture,
				playStats,
				playbackSpeed,
				sleepTimer,
				podcastQueue,
				chapters,
				playback,
				volume,
				playbackPipelineStore,
				couleurMorceau,
				audioDevicesStore,
				/** Stands in for the network players' store (the result puts the inert port back). */
				setNetworkPlayers
			}),
			/** The settings search text. */
			settings: Object.freeze({ rechercheReglages }),
			/** The compact players' modes and window operations. */
			compact: Object.freeze({
				miniPlayerActive: compact.miniPlayerActive,
				microPlayerActive: compact.microPlayerActive,
				miniPinned: compact.miniPinned,
				miniExpanded: compact.miniExpanded,
				enterMini: compact.enterMini,
				exitMini: compact.exitMini,
				enterMicro: compact.enterMicro,
				exitMicro: compact.exitMicro,
				miniExpand: compact.miniExpand,
				miniBase: compact.miniBase
			}),
			frame: Object.freeze({ frameSlots, frameHooks, frameLibrary, sidebarPlaylistEntries, sidebarOrganize }),
			/** The pinned albums and artists of the selected library. */
			pins: Object.freeze({ pinsStore }),
			amp: Object.freeze({ ampRemoteStore }),
			/** Stands in for what the sources tell the search's merging of versions. */
			search: Object.freeze({ mergeSources }),
			/** The media-server accounts, the offline copies and the network players. */
			sources: Object.freeze({ serverStore, offlineStore, networkPlayerStore }),
			/** The online completion dialog over files and a workshop the test gives, and the source choice;
			 * the tag workshop, its write and the batch it follows. */
			tags: Object.freeze({ openAlbumCompletion, openTagDialog, metadataSource, tagWorkshop, batchStore, writeWorkshop, tagTools })
		}),
		configurable: true
	});
}
