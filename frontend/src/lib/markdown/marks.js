import { FoldBuffer, foldTerm } from './fold.js';

/** @typedef {import('./budget.js').DrawBudget} DrawBudget */

// Texts are folded and searched this many folded code units at a time, so
// the buffers stay small and are reused for the whole document.
const sliceUnits = 1 << 16;
// The most pieces handed to one DOM call as separate arguments.
const spreadLimit = 1024;

/**
 * The ranges of the texts that the terms match, each text folded on its own:
 * flat triples of text index, start and end (offsets within that text), in
 * order, overlapping and touching ranges of one text merged.
 * @param {readonly string[]} texts
 * @param {string[]} terms folded, non-empty
 * @returns {number[]}
 */
export function matchRanges(texts, terms) {
  /** @type {number[]} */
  const ranges = [];
  // Offsets run through all texts as if joined with one spare unit between
  // two: text k starts at bases[k]. Ranges of two texts never touch.
  const bases = new Int32Array(texts.length + 1);
  for (let k = 0; k < texts.length; k += 1) bases[k + 1] = bases[k] + texts[k].length + 1;
  const buffer = new FoldBuffer(sliceUnits + 1024);
  // Per folded position where a match starts, the furthest folded end of a
  // match there; zero elsewhere.
  let reach = new Int32Array(0);
  for (let first = 0; first < texts.length; ) {
    buffer.clear();
    let next = first;
    do {
      buffer.add(texts[next], bases[next]);
      next += 1;
    } while (next < texts.length && buffer.length < sliceUnits);
    const { text, offsets, ends } = buffer.folded();
    if (reach.length < text.length) reach = new Int32Array(Math.max(text.length, sliceUnits + 1024));
    let found = false;
    for (const term of terms) {
      // indexOf, never a pattern built from what the user typed.
      for (let at = text.indexOf(term); at >= 0; at = text.indexOf(term, at + 1)) {
        if (reach[at] < at + term.length) reach[at] = at + term.length;
        found = true;
      }
    }
    if (found) collect(text.length, reach, offsets, ends, bases, first, ranges);
    first = next;
  }
  return ranges;
}

/**
 * Turns the matches of one slice into merged ranges. Folded and original
 * offsets rise together, so the walk over `reach` meets the ranges sorted
 * by their start; it leaves `reach` all zero for the next slice.
 * @param {number} length folded units in the slice
 * @param {Int32Array} reach per folded position, the furthest folded end of a match starting there
 * @param {Int32Array} offsets
 * @param {Int32Array} ends
 * @param {Int32Array} bases
 * @param {number} node the slice's first text
 * @param {number[]} ranges receives text, start and end per range
 */
function collect(length, reach, offsets, ends, bases, node, ranges) {
  let start = -1;
  let end = -1;
  for (let at = 0; at < length; at += 1) {
    const stop = reach[at];
    if (stop === 0) continue;
    reach[at] = 0;
    const from = offsets[at];
    const to = ends[stop - 1];
    if (start >= 0 && from <= end) {
      if (to > end) end = to;
      continue;
    }
    if (start >= 0) {
      while (bases[node + 1] <= start) node += 1;
      ranges.push(node, start - bases[node], end - bases[node]);
    }
    start = from;
    end = to;
  }
  while (bases[node + 1] <= start) node += 1;
  ranges.push(node, start - bases[node], end - bases[node]);
}

/**
 * A fragment of many pieces, put together a batch at a time: one call with
 * every piece of a long text as an argument would overflow the stack.
 * @param {Document} doc
 * @param {(Node | string)[]} pieces
 */
function gathered(doc, pieces) {
  const fragment = doc.createDocumentFragment();
  for (let at = 0; at < pieces.length; at += spreadLimit) fragment.append(...pieces.slice(at, at + spreadLimit));
  return fragment;
}

/**
 * Whether a term occurs in the text, folded a slice at a time and cut at
 * white space, so a long text never needs its whole folding at once. A
 * term running across two slices is missed, which a caller that only says
 * "there are more matches" can bear.
 * @param {string} text
 * @param {string[]} terms folded, non-empty
 */
export function hasMatch(text, terms) {
  const buffer = new FoldBuffer(sliceUnits + 1024);
  for (let from = 0; from < text.length; ) {
    let to = Math.min(text.length, from + sliceUnits);
    if (to < text.length) {
      const blank = text.lastIndexOf(' ', to);
      if (blank > from) to = blank;
    }
    buffer.clear();
    buffer.add(text.slice(from, to), 0);
    const folded = buffer.folded().text;
    if (terms.some((term) => folded.includes(term))) return true;
    from = to;
  }
  return false;
}

/**
 * Ends the drawn document at `offset` in `node`: the rest of that text and
 * everything after it in document order goes.
 * @param {Element | DocumentFragment} root
 * @param {Text} node
 * @param {number} offset
 */
function cutFrom(root, node, offset) {
  const range = /** @type {Document} */ (root.ownerDocument).createRange();
  range.setStart(node, offset);
  range.setEnd(root, root.childNodes.length);
  range.deleteContents();
}

/**
 * Wraps every match of the terms in the text below root in a `mark` of
 * class `hit` and returns the marks in document order. Marking a fragment
 * before it joins the page spares the page's bookkeeping for every mark.
 * With a budget, marks take room from it: when there are more matches
 * than room, the document ends before the first match that has none. Either way the budget learns whether matches lie past what is
 * drawn.
 * @param {Element | DocumentFragment} root
 * @param {string[]} terms
 * @param {DrawBudget | null} [budget]
 * @returns {HTMLElement[]}
 */
export function markMatches(root, terms, budget = null) {
  const folded = terms.map(foldTerm).filter((term) => term.length > 0);
  /** @type {HTMLElement[]} */
  const marks = [];
  if (folded.length === 0) return marks;
  if (budget?.cut) budget.matchesBeyond = hasMatch(budget.rest, folded);
  const doc = /** @type {Document} */ (root.ownerDocument);
  const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  /** @type {Text[]} */
  const nodes = [];
  /** @type {string[]} */
  const texts = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    nodes.push(/** @type {Text} */ (node));
    texts.push(/** @type {Text} */ (node).data);
  }
  const ranges = matchRanges(texts, folded);
  if (budget && ranges.length / 3 > budget.marksLeft) {
    const keep = budget.marksLeft;
    const index = ranges[keep * 3];
    const start = ranges[keep * 3 + 1];
    cutFrom(root, nodes[index], start);
    texts[index] = texts[index].slice(0, start);
    ranges.length = keep * 3;
    budget.cut = true;
    budget.matchesBeyond = true;
  }
  if (budget) budget.marksLeft -= ranges.length / 3;
  for (let r = 0; r < ranges.length; ) {
    const index = ranges[r];
    const node = nodes[index];
    const text = texts[index];
    // The node keeps the text before its first match; the marks and the
    // text between and after them follow it in one insertion, the text as
    // strings so that no script object is made for it.
    /** @type {(Node | string)[]} */
    const after = [];
    const head = ranges[r + 1];
    let at = head;
    for (; r < ranges.length && ranges[r] === index; r += 3) {
      const start = ranges[r + 1];
      const end = ranges[r + 2];
      if (start > at) after.push(text.slice(at, start));
      const mark = doc.createElement('mark');
      mark.className = 'hit';
      mark.textContent = text.slice(start, end);
      after.push(mark);
      marks.push(mark);
      at = end;
    }
    if (at < text.length) after.push(text.slice(at));
    const pieces = after.length > spreadLimit ? [gathered(doc, after)] : after;
    if (head > 0) {
      node.data = text.slice(0, head);
      node.after(...pieces);
    } else {
      node.replaceWith(...pieces);
    }
  }
  return marks;
}
