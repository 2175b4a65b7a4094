// The toast after an OPML import: what was added and already followed, then the feeds that
// could not be read; a success when anything is followed from the file.
import { formatNumber, type Translate } from '$lib/i18n';

export interface OpmlImport {
	added: number;
	existing: number;
	failed: number;
}

export const OPML_FILTERS = [{ name: 'OPML', extensions: ['opml', 'xml'] }];
export const OPML_EXPORT_NAME = 'kalvestra-podcasts.opml';

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function opmlImportToast(answer: unknown, t: Translate, locale: string): { type: 'success' | 'error'; message: string } {
	const a = (typeof answer === 'object' && answer !== null ? answer : {}) as Partial<OpmlImport>;
	const [added, existing, failed] = [count(a.added), count(a.existing), count(a.failed)];
	const n = (v: number) => formatNumber(v, locale);
	let message = t('podcasts.opml_imported', { added: n(added), existing: n(existing) });
	if (failed > 0) message += ' · ' + t('podcasts.opml_failed', { n: n(failed) });
	return { type: added > 0 || existing > 0 ? 'success' : 'error', message };
}
