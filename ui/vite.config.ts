import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';
import { iconSubset } from './scripts/icon-subset.mjs';

const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8'));

export default defineConfig({
	// The version the settings' version card shows.
	define: { __KV_VERSION__: JSON.stringify(version) },
	plugins: [tailwindcss(), sveltekit(), iconSubset({ srcDir: fileURLToPath(new URL('./src', import.meta.url)) })],
	build: {
		// Fonts and images must stay files: the page's security policy allows no data: fonts.
		assetsInlineLimit: 0
	},
	server: { port: 1420, strictPort: true },
	test: {
		include: ['src/**/*.test.ts'],
		environment: 'node',
		// Worker threads start faster than child processes; every file still loads its own modules.
		pool: 'threads',
		// Tests load fresh modules; on a busy machine that alone can take seconds.
		testTimeout: 60_000,
		hookTimeout: 60_000
	}
});
