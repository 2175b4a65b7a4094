import { error } from '@sveltejs/kit';

/**
 * The load of the catch-all routes: a path that matches no page fails with 404 inside the client
 * router, so the error page shows in the frame. Without a matching route the router would hand
 * the address to the document itself, which reloads the whole interface.
 */
export function unknownRoute({ url }: { url: URL }): never {
	error(404, `Not found: ${url.pathname}`);
}
