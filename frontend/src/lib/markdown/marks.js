import { foldTerm, foldText } from './fold.js';

/**
 * The ranges of the original text that the terms match, sorted, with
 * overlapping and touching ones merged.
 * @param {string} text
 * @param {string[]} terms folded, non-empty
 * @returns {[number, number][]}
 */
export function matchRanges(text, terms) {
  const folded = foldText(text);
  /** @type {[number, number][]} */
  const ranges = [];
  for (const term of terms) {
    // indexOf, never a pattern built from what the user typed.
    for (let at = folded.text.indexOf(term); at >= 0; at = folded.text.indexOf(term, at + 1)) {
      ranges.push([folded.offsets[at], folded.ends[at + term.length - 1]]);
    }
  }
  ranges.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  /** @type {[number, number][]} */
  const merged = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push([range[0], range[1]]);
  }
  return merged;
}

/**
 * Wraps every match of the terms in the text below root in a `mark` of
 * class `hit` and returns the marks in document order.
 * @param {Element} root
 * @param {string[]} terms
 * @returns {HTMLElement[]}
 */
export function markMatches(root, terms) {
  const folded = terms.map(foldTerm).filter((term) => term.length > 0);
  /** @type {HTMLElement[]} */
  const marks = [];
  if (folded.length === 0) return marks;
  const doc = root.ownerDocument;
  const walker = doc.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  /** @type {Text[]} */
  const nodes = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(/** @type {Text} */ (node));
  for (const node of nodes) {
    const text = node.data;
    const ranges = matchRanges(text, folded);
    if (ranges.length === 0) continue;
    const fragment = doc.createDocumentFragment();
    let at = 0;
    for (const [start, end] of ranges) {
      if (start > at) fragment.append(doc.createTextNode(text.slice(at, start)));
      const mark = doc.createElement('mark');
      mark.className = 'hit';
      mark.textContent = text.slice(start, end);
      fragment.append(mark);
      marks.push(mark);
      at = end;
    }
    if (at < text.length) fragment.append(doc.createTextNode(text.slice(at)));
    node.replaceWith(fragment);
  }
  return marks;
}
