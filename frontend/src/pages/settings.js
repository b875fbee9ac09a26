import { bootPage } from './boot.js';
import SettingsPage from './settings/SettingsPage.svelte';
import { SettingsPageStore } from './settings/settingsStore.svelte.js';

const store = new SettingsPageStore();
bootPage(SettingsPage, { store });
window.addEventListener('pagehide', () => store.dispose(), { once: true });
