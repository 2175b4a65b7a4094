// The kind of an online failure, as the backend tags its error texts: " [kind:Service]" at the
// end ("LRCLIB /get failed: … [unreachable:LRCLIB]").

export type FailureKind = 'unreachable' | 'refused' | 'bad_answer';

export interface OnlineFailure {
	kind: FailureKind;
	/** The service's name, as the backend gives it ("Deezer", "LRCLIB"). */
	service: string;
	/** The text without its tag. */
	message: string;
}

const TAG = / \[(unreachable|refused|bad_answer):([^\]]+)\]$/;

/** The failure a text tells of, or null for a text without a tag. */
export function readFailure(text: string): OnlineFailure | null {
	const found = TAG.exec(text);
	if (!found) return null;
	return { kind: found[1] as FailureKind, service: found[2], message: text.slice(0, found.index) };
}
