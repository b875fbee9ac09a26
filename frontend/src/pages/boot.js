import { mount, unmount } from 'svelte';
import { setupPage } from '../lib/api/index.js';
import './window.css';

// Every page: the document's setup, then its root component in #app. The
// root calls `ready` once its first load has settled; the returned promise
// resolves then, and the root element carries data-ready from that moment.
export function bootPage(Root, props = {}) {
  const teardown = setupPage(document);
  /** @type {() => void} */
  let ready = () => {};
  const settled = new Promise((resolve) => {
    ready = () => {
      document.documentElement.dataset.ready = '';
      resolve(undefined);
    };
  });
  const app = mount(Root, { target: /** @type {HTMLElement} */ (document.getElementById('app')), props: { ...props, ready } });
  const stop = () => {
    unmount(app);
    teardown();
  };
  window.addEventListener('pagehide', stop, { once: true });
  return settled.then(() => stop);
}
