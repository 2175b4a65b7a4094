import type { Handle } from '@sveltejs/kit';

// Runs when the build writes the start page: the router's inline start script gets the same
// nonce placeholder as the hand-written elements of app.html; the shell fills it per response.
export const handle: Handle = ({ event, resolve }) =>
	resolve(event, {
		transformPageChunk: ({ html }) => html.replaceAll('<script>', '<script nonce="__KV_NONCE__">')
	});
