// The only code that talks to the shell.
export { invoke, invokeCount, listen, once, listenWhileMounted, errorText, callsSettled, Channel } from './ipc';
export { readFailure } from './failure';
export type { FailureKind, OnlineFailure } from './failure';
export type { EventMessage, Unlisten, JournalEntry } from './ipc';
export { fileUrl, displayUrl } from './files';
export { detectOs } from './os';
export type { OsKind } from './os';
export { SHELL_EVENTS } from './events';
export type { ShellEventName, PhysicalSize as ShellSize, PhysicalPosition, DragEnterPayload, DragDropPayload } from './events';
export { appWindow, onDragDrop, dialog, opener, autostart, relaunch, updater, notifications, appDataDir, DRAG_REGION_ATTRIBUTE } from './plugins';
export type { UpdateOffer, DownloadEvent, Monitor, DragDropEvent, DialogFilter, OpenDialogOptions, SaveDialogOptions, NotificationOptions } from './plugins';
