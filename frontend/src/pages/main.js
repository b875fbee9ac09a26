import { mount, unmount } from 'svelte';
import { setupPage } from '../lib/api/index.js';
import MainPage from './main/MainPage.svelte';
import { MainStore } from './main/MainStore.svelte.js';

// The store first, then the document's setup, then the page; the store's
// start runs while the page draws its loading state.
const store = new MainStore();
const teardown = setupPage(document);
const app = mount(MainPage, { target: /** @type {HTMLElement} */ (document.getElementById('app')), props: { store } });
store.init();
window.addEventListener('pagehide', () => {
  store.dispose();
  unmount(app);
  teardown();
});
