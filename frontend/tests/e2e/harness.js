// Builds the controls and Markdown harness pages with the front-end's own Vite setup into
// a folder the asset server serves below /harness/.
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build } from 'vite';

const root = resolve(import.meta.dirname, 'harness');

// Each call builds into a folder of its own: test files run at the same time,
// and one build emptying a shared folder would pull pages from under another.
export async function buildHarness() {
  const parent = process.env.TOLVARIN_HARNESS_OUT ?? tmpdir();
  mkdirSync(parent, { recursive: true });
  const outDir = mkdtempSync(join(parent, 'tolvarin-harness-'));
  await build({
    configFile: false,
    root,
    base: '/harness/',
    logLevel: 'warn',
    plugins: [svelte()],
    build: {
      outDir,
      emptyOutDir: true,
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      rollupOptions: { input: [join(root, 'controls.html'), join(root, 'markdown.html')] },
    },
  });
  return outDir;
}
