// The initials of a name for its avatar: the first letters of the first and last words.
export function initials(name: string | null | undefined): string {
	const words = (name ?? '').trim().split(/[\s\-_/&,.;]+/u).filter((w) => /[\p{L}\p{N}]/u.test(w));
	if (words.length === 0) return '?';
	const first = (w: string) => [...w.replace(/^[^\p{L}\p{N}]+/u, '')][0]?.toUpperCase() ?? '';
	return words.length === 1 ? first(words[0]) : first(words[0]) + first(words[words.length - 1]);
}
