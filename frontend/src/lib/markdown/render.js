import { appendInline } from './inline.js';

/** @typedef {import('./inline.js').ImageResolver} ImageResolver */

// Documents are drawn up to this many characters.
export const drawLimit = 4_194_304;
// Quotes nest this deep; a deeper ">" is paragraph text.
const deepestQuote = 4;

const fencePattern = /^ {0,3}(```|~~~)/;
const headingPattern = /^ {0,3}(#{1,6})(?:[ \t]+(.*))?$/;
const rulePattern = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const quotePattern = /^ {0,3}>/;
const listPattern = /^\s*(?:([-*+])|(\d{1,9})[.)])\s+(.*)$/;
const taskPattern = /^\[([ xX])\]\s+(.*)$/;

/**
 * The document's nodes, built into one fragment.
 * @param {Document} doc
 * @param {string} text
 * @param {ImageResolver | null} [resolve] without one every image shows its alt text
 * @returns {DocumentFragment}
 */
export function markdownFragment(doc, text, resolve = null) {
  const fragment = doc.createDocumentFragment();
  const lines = String(text ?? '')
    .slice(0, drawLimit)
    .split(/\r\n|\r|\n|\u2028|\u2029/);
  appendBlocks(doc, fragment, lines, 0, resolve);
  return fragment;
}

/** @param {string} line */
const isBlankLine = (line) => line.trim().length === 0;

/**
 * @param {string} line
 * @param {number} depth
 */
function startsBlock(line, depth) {
  return (
    fencePattern.test(line) ||
    headingPattern.test(line) ||
    rulePattern.test(line) ||
    listPattern.test(line) ||
    (depth < deepestQuote && quotePattern.test(line))
  );
}

/**
 * @param {Document} doc
 * @param {Node} parent
 * @param {string[]} lines
 * @param {number} depth
 * @param {ImageResolver | null} resolve
 */
function appendBlocks(doc, parent, lines, depth, resolve) {
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (isBlankLine(line)) {
      i += 1;
      continue;
    }
    const fence = fencePattern.exec(line);
    if (fence) {
      const marker = fence[1];
      const body = [];
      i += 1;
      while (i < lines.length && !lines[i].trimStart().startsWith(marker)) body.push(lines[i++]);
      i += 1; // the closing line, when there is one
      const pre = doc.createElement('pre');
      const code = doc.createElement('code');
      code.textContent = body.join('\n');
      pre.appendChild(code);
      parent.appendChild(pre);
      continue;
    }
    const heading = headingPattern.exec(line);
    if (heading) {
      let content = (heading[2] ?? '').replace(/[ \t]+$/, '');
      content = /^#+$/.test(content) ? '' : content.replace(/[ \t]+#+$/, '');
      const element = doc.createElement(`h${heading[1].length}`);
      appendInline(doc, element, content, resolve);
      parent.appendChild(element);
      i += 1;
      continue;
    }
    if (rulePattern.test(line)) {
      parent.appendChild(doc.createElement('hr'));
      i += 1;
      continue;
    }
    if (depth < deepestQuote && quotePattern.test(line)) {
      const inner = [];
      while (i < lines.length && quotePattern.test(lines[i])) inner.push(lines[i++].replace(/^ {0,3}> ?/, ''));
      const quote = doc.createElement('blockquote');
      appendBlocks(doc, quote, inner, depth + 1, resolve);
      parent.appendChild(quote);
      continue;
    }
    const item = listPattern.exec(line);
    if (item) {
      const numbered = item[1] === undefined;
      const list = doc.createElement(numbered ? 'ol' : 'ul');
      while (i < lines.length && !rulePattern.test(lines[i])) {
        const next = listPattern.exec(lines[i]);
        if (!next || (next[1] === undefined) !== numbered) break;
        list.appendChild(listItem(doc, next[3], resolve));
        i += 1;
      }
      parent.appendChild(list);
      continue;
    }
    const words = [line.trim()];
    i += 1;
    while (i < lines.length && !isBlankLine(lines[i]) && !startsBlock(lines[i], depth)) words.push(lines[i++].trim());
    const paragraph = doc.createElement('p');
    appendInline(doc, paragraph, words.join(' '), resolve);
    parent.appendChild(paragraph);
  }
}

/**
 * @param {Document} doc
 * @param {string} text
 * @param {ImageResolver | null} resolve
 */
function listItem(doc, text, resolve) {
  const li = doc.createElement('li');
  const task = taskPattern.exec(text);
  if (!task) {
    appendInline(doc, li, text, resolve);
    return li;
  }
  const done = task[1] !== ' ';
  li.className = done ? 'task done' : 'task';
  const box = doc.createElement('span');
  box.className = done ? 'task-box done' : 'task-box';
  box.setAttribute('role', 'img');
  box.setAttribute('aria-label', done ? 'Done' : 'Not done');
  const rest = doc.createElement('span');
  rest.className = 'task-text';
  appendInline(doc, rest, task[2], resolve);
  li.append(box, rest);
  return li;
}
