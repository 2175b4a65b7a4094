import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GUIDE_STEPS, HIGHLIGHT_MS, highlighter, stepLook } from './guide';

describe('guide', () => {
	beforeEach(() => vi.useFakeTimers());
	afterEach(() => vi.useRealTimers());

	it('highlights one anchor for two seconds; a new jump restarts the time', () => {
		const shown: (string | null)[] = [];
		const hl = highlighter((a) => shown.push(a));
		hl.mark('terme-dac');
		vi.advanceTimersByTime(HIGHLIGHT_MS - 500);
		hl.mark('terme-dsd');
		vi.advanceTimersByTime(HIGHLIGHT_MS - 1);
		expect(shown).toEqual(['terme-dac', 'terme-dsd']);
		vi.advanceTimersByTime(1);
		expect(shown).toEqual(['terme-dac', 'terme-dsd', null]);
		hl.mark('terme-dop');
		hl.stop();
		vi.advanceTimersByTime(HIGHLIGHT_MS * 2);
		expect(shown.at(-1)).toBe('terme-dop');
	});

	it('bypasses the mixer step alone in exclusive mode', () => {
		const bypassed = GUIDE_STEPS.filter((s) => stepLook(s, 'exclusive').bypassed).map((s) => s.id);
		expect(bypassed).toEqual(['mixer']);
		expect(GUIDE_STEPS.some((s) => stepLook(s, 'shared').bypassed)).toBe(false);
		expect(stepLook(GUIDE_STEPS[3], 'exclusive')).toEqual({ bypassed: true, short: 'guide.step_mixer_bypassed', desc: 'guide.step_mixer_desc_exclusive' });
	});
});
