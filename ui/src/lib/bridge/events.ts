// The events the window shell pushes by itself (not the backend's): window resizes and moves,
// and files dragged onto the window from outside. They arrive through `listen` like the backend's
// events. Sizes and positions are physical pixels; a drop position is relative to the window.

export const SHELL_EVENTS = {
	/** {width, height}: the window's inner size changed. */
	resized: 'shell:resized',
	/** {x, y}: the window moved. */
	moved: 'shell:moved',
	/** {paths, position}: files entered the window. */
	dragEnter: 'shell:drag-enter',
	/** {position}: the files moved over the window. */
	dragOver: 'shell:drag-over',
	/** {paths, position}: the files were dropped; the page decides what they become. */
	dragDrop: 'shell:drag-drop',
	/** null: the files left the window without a drop. */
	dragLeave: 'shell:drag-leave'
} as const;

export type ShellEventName = (typeof SHELL_EVENTS)[keyof typeof SHELL_EVENTS];

export interface PhysicalSize {
	width: number;
	height: number;
}

export interface PhysicalPosition {
	x: number;
	y: number;
}

export interface DragEnterPayload {
	paths: string[];
	position: PhysicalPosition;
}

export interface DragOverPayload {
	position: PhysicalPosition;
}

export type DragDropPayload = DragEnterPayload;
