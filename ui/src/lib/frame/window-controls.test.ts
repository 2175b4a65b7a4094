import { describe, expect, it } from 'vitest';
import { closeAction, controlOrder, controlsPosition, controlsStyle } from './window-controls';

describe('window controls', () => {
	it('take the chosen style, else the system one', () => {
		expect(controlsStyle('macos', 'linux')).toBe('macos');
		expect(controlsStyle('windows', 'macos')).toBe('windows');
		expect(controlsStyle('auto', 'macos')).toBe('macos');
		expect(controlsStyle('bogus', 'linux')).toBe('linux');
		expect(controlsPosition('left')).toBe('left');
		expect(controlsPosition('Left')).toBe('right');
	});

	it('put the mini-player button first on the right and last on the left', () => {
		expect(controlOrder('windows', 'left', true)).toEqual(['minimize', 'maximize', 'close', 'mini']);
		expect(controlOrder('linux', 'right', true)).toEqual(['mini', 'minimize', 'maximize', 'close']);
		expect(controlOrder('macos', 'left', false)).toEqual(['close', 'minimize', 'zoom']);
	});

	it('hide the window only while a tray icon can bring it back', () => {
		const cases: [string | undefined, boolean, string][] = [
			['true', true, 'hide'],
			['true', false, 'minimize'],
			['false', true, 'close'],
			['false', false, 'close'],
			[undefined, true, 'close']
		];
		for (const [setting, tray, action] of cases) expect(closeAction(setting, tray), `${setting} ${tray}`).toBe(action);
	});
});
