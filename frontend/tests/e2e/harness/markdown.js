// Exposes the renderer to browser tests and the benchmark: draws a source
// into #doc and reads it back with the shared summary.
import { assetUrl, setupPage } from '../../../src/lib/api/index.js';
import { markMatches } from '../../../src/lib/markdown/marks.js';
import { markdownFragment } from '../../../src/lib/markdown/render.js';
import { screenshotResolver } from '../../../src/lib/markdown/screenshots.js';
import { summarize } from '../../shared/markdown-cases.js';

setupPage(document);

function draw(source, folder, terms) {
  const article = /** @type {HTMLElement} */ (document.getElementById('doc'));
  const started = performance.now();
  // As the main window's viewer does: marked before the fragment joins the page.
  const fragment = markdownFragment(document, source, folder ? screenshotResolver(folder, assetUrl) : null);
  const marks = markMatches(fragment, terms ?? []);
  article.replaceChildren(fragment);
  return { article, marks: marks.length, ms: performance.now() - started };
}

window.__renderMarkdown = (source, folder, terms) => summarize(draw(source, folder, terms).article);
window.__timeMarkdown = (source, terms) => {
  const { marks, ms } = draw(source, null, terms);
  return { marks, ms };
};
window.__ready = true;
