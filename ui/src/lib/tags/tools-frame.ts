// Registers the tag editor's tools at start-up; each part of the interface that provides one
// adds its line here.
import AlbumMatchDialog from '$lib/components/tags/AlbumMatchDialog.svelte';
import TrackLookupTool from '$lib/components/tags/TrackLookupTool.svelte';
import AuditView from '$lib/components/tags/AuditView.svelte';
import CleanDialog from '$lib/components/tags/CleanDialog.svelte';
import HistoryDialog from '$lib/components/tags/HistoryDialog.svelte';
import RenameDialog from '$lib/components/tags/RenameDialog.svelte';
import { setTagTool } from './tools';

/** Installs the tools; the result removes them. */
export function installTagTools(): () => void {
	const removals = [
		setTagTool('online', AlbumMatchDialog),
		setTagTool('trackLookup', TrackLookupTool),
		setTagTool('clean', CleanDialog),
		setTagTool('rename', RenameDialog),
		setTagTool('history', HistoryDialog),
		setTagTool('audit', AuditView)
	];
	return () => {
		for (const remove of removals.reverse()) remove();
	};
}
