// The import part's pieces of the library pages and the frame: what an import shows, the
// welcome of an empty library, the progress view, the add flows and the folders dialog.
import FoldersPopin from '$lib/components/library/FoldersPopin.svelte';
import ImportPanel from '$lib/components/library/ImportPanel.svelte';
import ImportProgressPanel from '$lib/components/library/ImportProgressPanel.svelte';
import { fillSlot } from '$lib/frame/slots';
import { importAffiche, pistesAvecImport } from '$lib/stores/import-progress';
import { importFiles, importFolder } from './import-actions';
import { setImportHook } from './import-hooks';

/** Installs the pieces; the result removes them. */
export function installImportFrame(): () => void {
	const removals = [
		setImportHook('importAffiche', importAffiche),
		setImportHook('pistesAvecImport', pistesAvecImport),
		setImportHook('welcome', ImportPanel),
		setImportHook('progressView', ImportProgressPanel),
		setImportHook('addFolder', (libraryId: number) => importFolder(libraryId, false)),
		setImportHook('addFiles', (libraryId: number) => importFiles(libraryId, false)),
		setImportHook('foldersDialog', FoldersPopin),
		fillSlot('libraryFolders', FoldersPopin)
	];
	return () => {
		for (const remove of removals.reverse()) remove();
	};
}
