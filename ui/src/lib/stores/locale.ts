// The language stores of the interface, over the settings map.
import { createLocaleStores } from '$lib/i18n/stores';
import { settingsStore } from './settings';

export const { currentLocale, t } = createLocaleStores(settingsStore);
