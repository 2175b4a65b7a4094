// Output changes go through the player's applyOutputChange, which restarts the playing file
// when needed; until the player has one, the change alone runs.
import { playerService } from './service';

export type OutputChange = () => Promise<unknown>;
export interface OutputChangeOptions {
	replay?: boolean;
	localOnly?: boolean;
}

type WithOutputChange = { applyOutputChange?: (change: OutputChange, options?: OutputChangeOptions) => Promise<void> };

export async function applyOutputChange(change: OutputChange, options: OutputChangeOptions = {}): Promise<void> {
	const service = playerService as unknown as WithOutputChange;
	if (typeof service.applyOutputChange === 'function') return service.applyOutputChange(change, options);
	await change();
}
