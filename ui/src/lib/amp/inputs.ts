// The rules on the amplifier's inputs: their icon, their group, the current one and the stepper.

export interface Named {
	id: string;
	name: string;
}

const BLU_RAY = /blu-?ray/;

const ICON_RULES: [(n: string) => boolean, string][] = [
	[(n) => n.includes('bd') || n.includes('dvd') || BLU_RAY.test(n), 'lucide:film'],
	[(n) => n.startsWith('tv'), 'lucide:tv'],
	[(n) => n.includes('cbl') || n.includes('sat') || n.includes('cable'), 'lucide:satellite-dish'],
	[(n) => n.includes('strm') || n.includes('stream') || n.includes('media'), 'lucide:cast'],
	[(n) => n.includes('game'), 'lucide:gamepad-2'],
	[(n) => n.startsWith('pc'), 'lucide:monitor'],
	[(n) => n.startsWith('cd'), 'lucide:disc-3'],
	[(n) => n.includes('phono'), 'lucide:disc'],
	[(n) => ['fm', 'am', 'tuner', 'dab'].some((p) => n.startsWith(p)), 'lucide:radio'],
	[(n) => n.startsWith('net'), 'lucide:globe'],
	[(n) => n.includes('bluetooth'), 'lucide:bluetooth'],
	[(n) => n.includes('usb'), 'lucide:usb'],
	[(n) => n.includes('aux'), 'lucide:cable'],
	[(n) => n.includes('hdmi') || n.includes('video'), 'lucide:hdmi-port']
];

/** The icon of an input by its name: the first matching rule, else a generic input icon. */
export function inputIcon(name: string): string {
	const n = name.toLowerCase();
	return ICON_RULES.find(([matches]) => matches(n))?.[1] ?? 'lucide:log-in';
}

/** True for the inputs of the video group. */
export function isVideoInput(name: string): boolean {
	const n = name.toLowerCase();
	return (
		['bd', 'dvd', 'cbl', 'sat', 'strm', 'stream', 'game', 'hdmi', 'video'].some((w) => n.includes(w)) ||
		BLU_RAY.test(n) ||
		n.startsWith('tv') ||
		n.startsWith('pc')
	);
}

export interface InputGroup<T extends Named> {
	/** The heading's key, or null when it is the only group. */
	heading: 'amp_remote.group_video' | 'amp_remote.group_audio' | null;
	inputs: T[];
}

/** The video then the audio group, empty ones left out; headings only when both exist. */
export function inputGroups<T extends Named>(inputs: readonly T[]): InputGroup<T>[] {
	const video = inputs.filter((i) => isVideoInput(i.name));
	const audio = inputs.filter((i) => !isVideoInput(i.name));
	const both = video.length > 0 && audio.length > 0;
	const groups: InputGroup<T>[] = [];
	if (video.length) groups.push({ heading: both ? 'amp_remote.group_video' : null, inputs: video });
	if (audio.length) groups.push({ heading: both ? 'amp_remote.group_audio' : null, inputs: audio });
	return groups;
}

/** An input is current when its id equals the zone's input ignoring case. */
export function isCurrentInput(input: Named, zoneInput: string | null | undefined): boolean {
	return !!zoneInput && input.id.toLowerCase() === zoneInput.toLowerCase();
}

export function currentInput<T extends Named>(inputs: readonly T[], zoneInput: string | null | undefined): T | null {
	return inputs.find((i) => isCurrentInput(i, zoneInput)) ?? null;
}

/** The input after (or before) the current one, wrapping; with none current, the first (or the last). */
export function steppedInput<T extends Named>(inputs: readonly T[], zoneInput: string | null | undefined, forward: boolean): T | null {
	if (inputs.length === 0) return null;
	const at = inputs.findIndex((i) => isCurrentInput(i, zoneInput));
	if (at < 0) return forward ? inputs[0] : inputs[inputs.length - 1];
	return inputs[(at + (forward ? 1 : -1) + inputs.length) % inputs.length];
}

/** A network source: its browser shows on the navigation tab. */
export function isNetSource(name: string | null | undefined): boolean {
	const n = (name ?? '').toLowerCase();
	return n.startsWith('net') || n.startsWith('usb');
}
