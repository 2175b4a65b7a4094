import type { HandleClientError } from '@sveltejs/kit';

// Errors the router cannot classify are written to the console; a path that matches no route
// only reaches the error page.
export const handleError: HandleClientError = ({ error, status, message }) => {
	if (status !== 404) console.error('[routeur] erreur inattendue :', error);
	return { message };
};
