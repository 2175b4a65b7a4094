// Feed descriptions made safe to show. The text is parsed into an inert document and rebuilt
// node by node from a short list of elements; nothing of the feed's markup is ever assigned as
// HTML, so no script, handler or resource of it can run or load.

const DROPPED = new Set(['script', 'style', 'iframe', 'object', 'embed', 'noscript', 'template', 'svg', 'math', 'head', 'title', 'form']);
const KEPT = new Set(['p', 'br', 'b', 'strong', 'i', 'em', 'u', 'ul', 'ol', 'li', 'blockquote', 'a']);
const PARAGRAPHS = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'div', 'section', 'article', 'pre']);
// Blocks a paragraph cannot hold: written inside one, the page's parser would split it.
const BLOCKS = new Set(['p', 'ul', 'ol', 'li', 'blockquote']);

/** The elements the cleaner can output, and their attributes. */
export const CLEAN_TAGS = [...KEPT];
export const CLEAN_ATTRIBUTES = ['href', 'rel'];

const TAG = /<[a-z!/]/i;
const SAFE_HREF = /^(?:https?|mailto):/i;
const LOOSE_AMPERSAND = /&(?!(?:[a-z][a-z0-9]*|#\d+|#x[0-9a-f]+);)/gi;

/** Plain text as paragraphs of escaped text, single line breaks kept. */
function plainToHtml(text: string): string {
	return text
		.replace(/\r\n?/g, '\n')
		.split(/\n{2,}/)
		.filter((p) => p.trim() !== '')
		.map((p) => `<p>${p.replace(LOOSE_AMPERSAND, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/\n/g, '<br>')}</p>`)
		.join('');
}

interface Context {
	inParagraph: boolean;
	inLink: boolean;
	/** The nearest list or item around: an item goes only straight into a list. */
	list: 'list' | 'item' | null;
}

function rebuild(source: Node, into: Node, doc: Document, ctx: Context): void {
	for (const node of Array.from(source.childNodes)) {
		if (node.nodeType === 3) {
			into.appendChild(doc.createTextNode(node.textContent ?? ''));
			continue;
		}
		if (node.nodeType !== 1) continue;
		const name = (node as Element).localName.toLowerCase();
		if (DROPPED.has(name)) continue;
		let tag = KEPT.has(name) ? name : PARAGRAPHS.has(name) ? 'p' : null;
		if (tag && ctx.inParagraph && BLOCKS.has(tag)) tag = null;
		if (tag === 'a' && ctx.inLink) tag = null;
		if (tag === 'li' && ctx.list === 'item') tag = null;
		if (!tag) {
			rebuild(node, into, doc, ctx);
			continue;
		}
		const out = doc.createElement(tag);
		if (tag === 'a') {
			const href = ((node as Element).getAttribute('href') ?? '').trim();
			if (SAFE_HREF.test(href)) out.setAttribute('href', href);
			out.setAttribute('rel', 'noopener noreferrer');
		}
		if (tag !== 'br') {
			rebuild(node, out, doc, {
				inParagraph: ctx.inParagraph || tag === 'p',
				inLink: ctx.inLink || tag === 'a',
				list: tag === 'ul' || tag === 'ol' ? 'list' : tag === 'li' ? 'item' : ctx.list
			});
		}
		if (tag === 'p' && (out.textContent ?? '').trim() === '') continue;
		into.appendChild(out);
	}
}

/**
 * The description as a fresh element of `doc` holding only the allowed elements; empty for an
 * empty description.
 */
export function cleanDescription(text: string | null | undefined, doc: Document = document): HTMLElement {
	const root = doc.createElement('div');
	if (typeof text !== 'string' || text.trim() === '') return root;
	const html = TAG.test(text) ? text : plainToHtml(text);
	// An inert document: nothing in it runs or loads. Parsed from the body on, so that what the
	// parser would hoist out of head elements (noscript) stays inside them.
	const parsed = new DOMParser().parseFromString(`<body>${html}`, 'text/html');
	rebuild(parsed.body, root, doc, { inParagraph: false, inLink: false, list: null });
	return root;
}

/** True when the description shows any text. */
export const hasText = (el: HTMLElement): boolean => (el.textContent ?? '').trim() !== '';

/** A web-site address worth a button: http or https only. */
export function websiteLink(link: string | null | undefined): string | null {
	const s = (link ?? '').trim();
	return /^https?:\/\//i.test(s) ? s : null;
}
