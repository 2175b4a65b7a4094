// What the player's radio faces show of the station that plays.
import { tagLine, type Station } from './types';

/** The title on air, else the station's first two tags; null without either. */
export function faceLine(title: string | null, station: Pick<Station, 'tags'>): string | null {
	return title || tagLine(station.tags) || null;
}

/** Previous and next walk the saved stations: pointless with fewer than two. */
export const canStep = (savedCount: number): boolean => savedCount >= 2;
