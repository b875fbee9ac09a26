// Builds the controls and Markdown harness pages with the front-end's own Vite setup into
// a folder the asset server serves below /harness/.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { build } from 'vite';

const root = resolve(import.meta.dirname, 'harness');

export async function buildHarness() {
  const outDir = process.env.TOLVARIN_HARNESS_OUT ?? mkdtempSync(join(tmpdir(), 'tolvarin-harness-'));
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
