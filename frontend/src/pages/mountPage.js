import { mount, unmount } from 'svelte';
import { setupPage } from '../lib/api/index.js';

// Every page: the document's setup first, then its root component in #app.
export function mountPage(Root, props = {}) {
  const teardown = setupPage(document);
  const app = mount(Root, { target: /** @type {HTMLElement} */ (document.getElementById('app')), props });
  window.addEventListener('pagehide', () => {
    unmount(app);
    teardown();
  });
  return app;
}
