import { svelte } from '@sveltejs/vite-plugin-svelte';
import { svelteTesting } from '@testing-library/svelte/vite';
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import { scriptPackagesPlugin } from './scripts/script-packages.js';

const pages = ['index', 'settings', 'welcome', 'popup', 'pill', 'snip'];

// Shared code goes into a few named chunks that the pages share: the
// bindings with the component run time, the controls, the view model.
function sharedChunk(id) {
  if (id.includes('/node_modules/svelte/') || id.includes('/src/lib/api/')) return 'api';
  if (id.includes('/node_modules/bits-ui/') || id.includes('/node_modules/@floating-ui/')) return 'controls';
  if (id.includes('/src/lib/controls/Icon') || id.includes('/src/lib/controls/icons')) return 'Icon';
  if (id.includes('/src/lib/controls/WindowControls')) return 'WindowControls';
  if (id.includes('/src/lib/controls/')) return 'controls';
  if (id.includes('/src/lib/shortcut/')) return 'ShortcutRecorder';
  if (id.includes('/src/lib/viewmodel/')) return 'viewmodel';
  return undefined;
}

// The pages run under a policy that admits scripts only by hash from the
// app's own origin: nothing may be inlined (no data: fonts, no preload
// polyfill script), and every file gets a content-hashed name under /assets/.
export default defineConfig({
  // The build also writes what its licence list needs beside the pages.
  plugins: process.env.VITEST ? [svelte(), svelteTesting()] : [svelte(), scriptPackagesPlugin(import.meta.dirname)],
  base: '/',
  server: { port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    assetsInlineLimit: 0,
    // No module preloads: the web view never uses a module preloaded from
    // the app's own scheme when the entry imports it, and warns about each.
    modulePreload: false,
    target: 'es2022',
    rollupOptions: {
      input: Object.fromEntries(pages.map((page) => [page === 'index' ? 'main' : page, resolve(import.meta.dirname, `${page}.html`)])),
      output: { manualChunks: sharedChunk },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.js'],
    // The tests run beside the whole suite; a loaded machine is slow, not wrong.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
