// The only code that talks to the shell.
export { invoke, listen, once, listenWhileMounted, errorText } from './ipc';
export type { EventMessage, Unlisten, JournalEntry } from './ipc';
export { fileUrl, displayUrl } from './files';
export { detectOs } from './os';
export type { OsKind } from './os';
export { mainWindow, autostart, openUrl } from './shell';
