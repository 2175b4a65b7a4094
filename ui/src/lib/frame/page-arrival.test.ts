import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// The blocks that hold a whole page or settings section, keyed by the address, arrive by a CSS
// animation: in WebKitGTK an element that ran a scripted transition is never collected once it
// leaves the document, and it would keep every page the user left in memory.
const routes = new URL('../../routes/', import.meta.url).pathname;
const files = (readdirSync(routes, { recursive: true }) as string[])
	.filter((f) => /(^|\/)\+(layout|page)\.svelte$/.test(f))
	.map((f) => ({ file: f, text: readFileSync(join(routes, f), 'utf8') }));
const keyed = files.flatMap(({ file, text }) => [...text.matchAll(/\{#key [^}]*\}([\s\S]*?)\{\/key\}/g)].map((m) => ({ file, body: m[1] })));

describe('page arrivals', () => {
	it('finds the keyed page blocks of the three layouts', () => {
		expect(keyed.map((k) => k.file).sort()).toEqual(['+layout.svelte', 'library/[library_id]/+layout.svelte', 'settings/+layout.svelte']);
	});

	it.each(keyed)('$file: a keyed block arrives by its CSS class, without a Svelte transition', ({ body }) => {
		expect(body).not.toMatch(/\s(in|out|transition|animate):[a-z]/);
		expect(body).toMatch(/class="kv-(page|section)-arrive[ "]/);
	});
});
