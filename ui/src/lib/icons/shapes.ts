// Rendered icons kept per name: the SVG attributes and a parsed copy of the body, cloned into
// each use instead of rendering and parsing the markup again (a table row draws several).
import { generateIcon } from '@iconify/svelte/dist/offline-functions.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

export interface IconShape {
	attributes: Record<string, unknown>;
	body: string;
	/** The body holds ids: each use renders its own copy so that no two share one. */
	ownIds: boolean;
	template: Element | null;
}

const shapes = new Map<string, IconShape>();

/** The icon's shape, or null while its set is not registered (not kept, so it shows once it is). */
export function iconShape(name: string): IconShape | null {
	const known = shapes.get(name);
	if (known) return known;
	const data = generateIcon({ icon: name });
	if (!data?.svg) return null;
	const shape: IconShape = { attributes: { ...data.attributes }, body: data.body, ownIds: /\sid=/.test(data.body), template: null };
	shapes.set(name, shape);
	return shape;
}

/** Puts the icon's body inside `node`. */
export function paintIcon(node: Element, name: string): void {
	const shape = iconShape(name);
	if (!shape) {
		node.replaceChildren();
		return;
	}
	if (shape.ownIds) {
		const fresh = generateIcon({ icon: name });
		node.innerHTML = fresh?.svg ? fresh.body : '';
		return;
	}
	if (!shape.template) {
		const template = document.createElementNS(SVG_NS, 'svg');
		template.innerHTML = shape.body;
		shape.template = template;
	}
	node.replaceChildren(...Array.from(shape.template.childNodes, (child) => child.cloneNode(true)));
}
