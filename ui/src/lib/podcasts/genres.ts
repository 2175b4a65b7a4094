// The chips of the top chart: their keys and the directory's genre ids.
import { i18nKey } from '$lib/i18n/text';

export interface ChartGenre {
	key: string;
	id: number | null;
	label: string;
}

export const CHART_GENRES: readonly ChartGenre[] = [
	{ key: 'all', id: null, label: i18nKey('podcasts.genre_all') },
	{ key: 'news', id: 1489, label: i18nKey('podcasts.genre_news') },
	{ key: 'society', id: 1324, label: i18nKey('podcasts.genre_society') },
	{ key: 'history', id: 1487, label: i18nKey('podcasts.genre_history') },
	{ key: 'true_crime', id: 1488, label: i18nKey('podcasts.genre_true_crime') },
	{ key: 'comedy', id: 1303, label: i18nKey('podcasts.genre_comedy') },
	{ key: 'science', id: 1533, label: i18nKey('podcasts.genre_science') },
	{ key: 'education', id: 1304, label: i18nKey('podcasts.genre_education') },
	{ key: 'business', id: 1321, label: i18nKey('podcasts.genre_business') },
	{ key: 'sports', id: 1545, label: i18nKey('podcasts.genre_sports') },
	{ key: 'arts', id: 1301, label: i18nKey('podcasts.genre_arts') },
	{ key: 'technology', id: 1318, label: i18nKey('podcasts.genre_technology') }
];
