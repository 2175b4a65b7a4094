// The library audit: its groups by severity, in display order, and the texts of a group.
import { i18nKey } from '$lib/i18n/text';

export const SEVERITIES = ['essential', 'coherence', 'duplicate', 'incomplete', 'blocked'] as const;
export type Severity = (typeof SEVERITIES)[number];

export const SEVERITY_LABELS: Readonly<Record<Severity, string>> = {
	essential: i18nKey('audit.severity.essential'),
	coherence: i18nKey('audit.severity.coherence'),
	duplicate: i18nKey('audit.severity.duplicate'),
	incomplete: i18nKey('audit.severity.incomplete'),
	blocked: i18nKey('audit.severity.blocked')
};

export const KIND_LABELS: Readonly<Record<string, string>> = {
	missing_title: i18nKey('audit.kind.missing_title'),
	missing_artist: i18nKey('audit.kind.missing_artist'),
	missing_album: i18nKey('audit.kind.missing_album'),
	missing_year: i18nKey('audit.kind.missing_year'),
	missing_track_number: i18nKey('audit.kind.missing_track_number'),
	missing_cover: i18nKey('audit.kind.missing_cover'),
	not_writable: i18nKey('audit.kind.not_writable'),
	album_year_mismatch: i18nKey('audit.kind.album_year_mismatch'),
	undeclared_compilation: i18nKey('audit.kind.undeclared_compilation'),
	duplicate_track_number: i18nKey('audit.kind.duplicate_track_number'),
	track_number_gap: i18nKey('audit.kind.track_number_gap'),
	duplicate: i18nKey('audit.kind.duplicate')
};

// A type, not an interface, so that it passes as the seam's open `AuditPick`.
export type AuditGroup = {
	kind: string;
	severity: string;
	count: number;
	samples: string[];
	paths: string[];
};

export interface AuditReport {
	scanned: number;
	groups: AuditGroup[];
}

export interface AuditSection {
	severity: Severity;
	groups: AuditGroup[];
}

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/** The report as answered, with missing or malformed parts read as empty. */
export function readReport(answer: unknown): AuditReport {
	const a = (answer ?? {}) as Partial<Record<string, unknown>>;
	const groups = Array.isArray(a.groups) ? a.groups : [];
	return {
		scanned: typeof a.scanned === 'number' ? a.scanned : 0,
		groups: groups
			.filter((g): g is Record<string, unknown> => !!g && typeof g === 'object')
			.map((g) => ({
				kind: String(g.kind ?? ''),
				severity: String(g.severity ?? ''),
				count: typeof g.count === 'number' ? g.count : 0,
				samples: texts(g.samples),
				paths: texts(g.paths)
			}))
	};
}

/** The number of distinct files over all groups. */
export function concernedCount(report: AuditReport): number {
	return new Set(report.groups.flatMap((g) => g.paths)).size;
}

/** One section per severity with groups, in display order; groups keep the report's order. */
export function auditSections(report: AuditReport): AuditSection[] {
	return SEVERITIES.map((severity) => ({ severity, groups: report.groups.filter((g) => g.severity === severity) })).filter((s) => s.groups.length > 0);
}

/** The samples joined by " · ", with "…" when the group holds more than its samples. */
export function samplesText(group: AuditGroup): string {
	const joined = group.samples.join(' · ');
	return group.count > group.samples.length ? `${joined}…` : joined;
}

/** The dictionary key of a kind's label, or null for a kind the interface does not know. */
export function kindLabelKey(kind: string): string | null {
	return Object.hasOwn(KIND_LABELS, kind) ? KIND_LABELS[kind] : null;
}
