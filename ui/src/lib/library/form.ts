// The library form's failure texts.
import { errorText } from '$lib/bridge';
import { isNameTaken } from '$lib/stores/profiles';

/** The field error for a failed create or rename: a taken name, else the general retry text. */
export function libraryFormError(e: unknown): 'popins.library_name_taken' | 'forms.error_retry' {
	return isNameTaken(errorText(e)) ? 'popins.library_name_taken' : 'forms.error_retry';
}
