// What the page says of a failed online request: the dictionary's text for its kind, never the
// library's own message.
import { readFailure, type FailureKind } from '$lib/bridge/failure';
import { i18nKey } from '$lib/i18n/text';

type Translate = (key: string, values?: Record<string, string | number>) => string;

const KEYS: Record<FailureKind, string> = {
	unreachable: i18nKey('common.unreachable'),
	refused: i18nKey('common.service_refused'),
	bad_answer: i18nKey('common.bad_answer')
};

/** The text to show for a command's error: its kind's text when it has one, else the text itself. */
export function failureText(error: string, tr: Translate): string {
	const failure = readFailure(error);
	return failure ? tr(KEYS[failure.kind], { service: failure.service }) : error;
}

/** Whether the error says that the service could not be reached. */
export const isUnreachable = (error: string): boolean => readFailure(error)?.kind === 'unreachable';
