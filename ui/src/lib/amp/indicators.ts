// The display's row of indicators and the size of the input's name.

export const INDICATORS = ['STEREO', 'DOLBY', 'DTS', 'NET', 'ZONE2', 'MUTING'] as const;
export type Indicator = (typeof INDICATORS)[number];

export interface IndicatorInputs {
	mode: string | null | undefined;
	input: string | null | undefined;
	zone2On: boolean;
	muted: boolean;
}

const STEREO = /st[eéèêë]r[eéèêë]o|direct|pure/;

/** Each indicator with whether it is lit, in display order. */
export function indicators({ mode, input, zone2On, muted }: IndicatorInputs): { word: Indicator; lit: boolean }[] {
	const m = (mode ?? '').toLowerCase();
	const i = (input ?? '').toLowerCase();
	const lit: Record<Indicator, boolean> = {
		STEREO: STEREO.test(m),
		DOLBY: m.includes('dolby'),
		DTS: m.includes('dts'),
		NET: ['net', 'usb', 'bluetooth'].some((p) => i.startsWith(p)),
		ZONE2: zone2On,
		MUTING: muted
	};
	return INDICATORS.map((word) => ({ word, lit: lit[word] }));
}

/** The input name's size in pixels: 28 up to 6 characters, 21 up to 9, 16 beyond. */
export function inputNameSize(name: string): number {
	const n = [...name].length;
	return n <= 6 ? 28 : n <= 9 ? 21 : 16;
}
