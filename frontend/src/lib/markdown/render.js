import { DrawBudget } from './budget.js';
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
 * @param {DrawBudget | null} [budget] without one the whole text is drawn
 * @returns {DocumentFragment}
 */
export function markdownFragment(doc, text, resolve = null, budget = null) {
  const fragment = doc.createDocumentFragment();
  const lines = String(text ?? '')
    .slice(0, drawLimit)
    .split(/\r\n|\r|\n|\u2028|\u2029/);
  appendBlocks(doc, fragment, lines, 0, resolve, budget ?? new DrawBudget(Infinity));
  if (budget?.cut) budget.rest = budget.restOfRun + '\n' + lines.slice(budget.restLine).join('\n');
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
 * @param {DrawBudget} budget
 */
function appendBlocks(doc, parent, lines, depth, resolve, budget) {
  let i = 0;
  // Notes where the undrawn lines start when drawing stops: at the block
  // that did not fit, or after the one whose inline run was cut (that run
  // keeps its own rest). Only the outermost level's lines are the
  // document's; a quote notes itself below.
  const stop = () => {
    if (depth === 0) budget.restLine = i;
  };
  while (i < lines.length) {
    if (budget.cut) return;
    const line = lines[i];
    if (isBlankLine(line)) {
      i += 1;
      continue;
    }
    const fence = fencePattern.exec(line);
    if (fence) {
      if (!budget.open(2)) return stop();
      const marker = fence[1];
      const body = [];
      i += 1;
      while (i < lines.length && !lines[i].trimStart().startsWith(marker)) body.push(lines[i++]);
      i += 1; // the closing line, when there is one
      const pre = doc.createElement('pre');
      const code = doc.createElement('code');
      code.textContent = budget.fit(body.join('\n'));
      budget.settle();
      pre.appendChild(code);
      parent.appendChild(pre);
      if (budget.cut) return stop();
      continue;
    }
    const heading = headingPattern.exec(line);
    if (heading) {
      if (!budget.open(1)) return stop();
      let content = (heading[2] ?? '').replace(/[ \t]+$/, '');
      content = /^#+$/.test(content) ? '' : content.replace(/[ \t]+#+$/, '');
      const element = doc.createElement(`h${heading[1].length}`);
      appendInline(doc, element, content, resolve, budget);
      parent.appendChild(element);
      i += 1;
      if (budget.cut) return stop();
      continue;
    }
    if (rulePattern.test(line)) {
      if (!budget.open(1)) return stop();
      parent.appendChild(doc.createElement('hr'));
      i += 1;
      continue;
    }
    if (depth < deepestQuote && quotePattern.test(line)) {
      if (!budget.open(1)) return stop();
      const first = i;
      const inner = [];
      while (i < lines.length && quotePattern.test(lines[i])) inner.push(lines[i++].replace(/^ {0,3}> ?/, ''));
      const quote = doc.createElement('blockquote');
      appendBlocks(doc, quote, inner, depth + 1, resolve, budget);
      parent.appendChild(quote);
      // A stop inside a quote counts the whole quote as undrawn.
      if (budget.cut && depth === 0) {
        budget.restOfRun = '';
        budget.restLine = first;
      }
      continue;
    }
    const item = listPattern.exec(line);
    if (item) {
      if (!budget.open(1)) return stop();
      const numbered = item[1] === undefined;
      const list = doc.createElement(numbered ? 'ol' : 'ul');
      parent.appendChild(list);
      while (i < lines.length && !rulePattern.test(lines[i])) {
        const next = listPattern.exec(lines[i]);
        if (!next || (next[1] === undefined) !== numbered) break;
        if (!listItem(doc, list, next[3], resolve, budget)) return stop();
        i += 1;
        if (budget.cut) return stop();
      }
      continue;
    }
    if (!budget.open(1)) return stop();
    const words = [line.trim()];
    i += 1;
    while (i < lines.length && !isBlankLine(lines[i]) && !startsBlock(lines[i], depth)) words.push(lines[i++].trim());
    const paragraph = doc.createElement('p');
    appendInline(doc, paragraph, words.join(' '), resolve, budget);
    parent.appendChild(paragraph);
    if (budget.cut) return stop();
  }
}

/**
 * Appends one item to the list; false when the budget had no room for it.
 * @param {Document} doc
 * @param {Node} list
 * @param {string} text
 * @param {ImageResolver | null} resolve
 * @param {DrawBudget} budget
 */
function listItem(doc, list, text, resolve, budget) {
  const task = taskPattern.exec(text);
  if (!budget.open(task ? 3 : 1)) return false;
  const li = doc.createElement('li');
  list.appendChild(li);
  if (!task) {
    appendInline(doc, li, text, resolve, budget);
    return true;
  }
  const done = task[1] !== ' ';
  li.className = done ? 'task done' : 'task';
  const box = doc.createElement('span');
  box.className = done ? 'task-box done' : 'task-box';
  box.setAttribute('role', 'img');
  box.setAttribute('aria-label', done ? 'Done' : 'Not done');
  const rest = doc.createElement('span');
  rest.className = 'task-text';
  li.append(box, rest);
  appendInline(doc, rest, task[2], resolve, budget);
  return true;
}
