// The inputs of the scrobbling accounts: monospaced, never completed or spell-checked by the
// browser, marked invalid while an error shows.

export function scrobbleField(invalid: boolean, busy: boolean) {
	return {
		class: `min-w-0 flex-1 rounded-lg border bg-transparent px-2.5 py-1 font-mono text-sm text-(--rg-tx) focus:outline-none disabled:opacity-60 ${
			invalid ? 'border-red-500 focus:border-red-500' : 'border-(--rg-bd) focus:border-accent-500'
		}`,
		autocomplete: 'off' as const,
		spellcheck: false,
		autocapitalize: 'off',
		disabled: busy,
		'aria-invalid': invalid
	};
}

export const CONNECT_BUTTON =
	'flex shrink-0 items-center gap-1.5 rounded-lg bg-accent-500 px-3 py-1 text-xs font-semibold text-white hover:bg-accent-600 disabled:cursor-not-allowed disabled:opacity-50';
