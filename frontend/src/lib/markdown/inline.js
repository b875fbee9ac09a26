import { DrawBudget } from './budget.js';

// Inline marks of one run of text (a paragraph, heading or list item):
// code, strong, emphasis, links drawn as text and screenshot images. Only
// nodes are built; nothing is parsed as HTML.

/** @typedef {(alt: string, target: string) => string | null} ImageResolver */

// A mark inside this many other marks gets its content as plain text.
const deepest = 4;
const linkTitleLimit = 200;

/** @param {string} character */
const isAsciiWord = (character) => /^[A-Za-z0-9]$/.test(character);
/** @param {string} character */
const isBlank = (character) => character === ' ' || character === '\t' || character === '\n';

/**
 * Whether the marker at `at` stands alone, with no like marker on either side.
 * @param {string} text
 * @param {number} at
 */
const single = (text, at) => text[at - 1] !== text[at] && text[at + 1] !== text[at];

/**
 * Finds closing markers in one run. Each marker remembers where it last
 * looked and what it found (or that nothing follows), so a run full of
 * unmatched markers is scanned once per marker, not once per opening.
 */
class Finder {
  /** @param {string} text */
  constructor(text) {
    this.text = text;
    /** @type {Map<string, { from: number, found: number }>} */
    this.memo = new Map();
  }

  /**
   * The first position at or after `from` where `accept` holds for an
   * occurrence of `marker`, or -1. `key` names the marker and its test.
   * @param {string} key
   * @param {string} marker
   * @param {number} from
   * @param {(at: number) => boolean} [accept]
   */
  find(key, marker, from, accept) {
    const seen = this.memo.get(key);
    if (seen && seen.from <= from && (seen.found < 0 || seen.found >= from)) return seen.found;
    let at = this.text.indexOf(marker, from);
    while (at >= 0 && accept && !accept(at)) at = this.text.indexOf(marker, at + 1);
    this.memo.set(key, { from, found: at });
    return at;
  }
}

/**
 * Appends the inline content of `text` to `parent`, as much of it as the
 * budget has room for: the text up to the mark that did not fit, or up to
 * the last character there is room for. The rest of the run is left in the
 * budget.
 * @param {Document} doc
 * @param {Node} parent
 * @param {string} text
 * @param {ImageResolver | null} resolve
 * @param {DrawBudget} [budget]
 */
export function appendInline(doc, parent, text, resolve, budget = new DrawBudget(Infinity)) {
  const drawn = budget.fit(text);
  parseRange(doc, parent, new Finder(drawn), 0, drawn.length, 0, resolve, budget);
  budget.settle();
}

/**
 * @param {Document} doc
 * @param {Node} parent
 * @param {Finder} finder
 * @param {number} start
 * @param {number} end
 * @param {number} depth how many marks this range sits inside
 * @param {ImageResolver | null} resolve
 * @param {DrawBudget} budget
 */
function parseRange(doc, parent, finder, start, end, depth, resolve, budget) {
  const text = finder.text;
  let plainFrom = start;
  let i = start;
  const flush = (/** @type {number} */ upTo) => {
    if (upTo > plainFrom) parent.appendChild(doc.createTextNode(text.slice(plainFrom, upTo)));
  };
  // The content of a mark: parsed again, or plain text once deep enough.
  const fill = (/** @type {Node} */ element, /** @type {number} */ from, /** @type {number} */ to) => {
    if (depth + 1 > deepest) element.appendChild(doc.createTextNode(text.slice(from, to)));
    else parseRange(doc, element, finder, from, to, depth + 1, resolve, budget);
  };
  // Room for the mark at `at`; without it the text before it is drawn and
  // the rest of the run left undrawn.
  const room = (/** @type {number} */ at) => {
    if (budget.take()) return true;
    flush(at);
    budget.restOfRun = text.slice(at);
    return false;
  };
  const within = (/** @type {number} */ at) => (at >= 0 && at < end ? at : -1);

  while (i < end) {
    const c = text[i];
    if (c === '`') {
      const close = within(finder.find('`', '`', i + 1));
      if (close > i + 1) {
        if (!room(i)) return;
        flush(i);
        const code = doc.createElement('code');
        code.textContent = text.slice(i + 1, close);
        parent.appendChild(code);
        i = close + 1;
        plainFrom = i;
        continue;
      }
      i += 1;
      continue;
    }
    if (c === '!' && text[i + 1] === '[') {
      const mid = within(finder.find('](', '](', i + 2));
      const close = mid >= 0 ? within(finder.find(')', ')', mid + 2)) : -1;
      if (close >= 0) {
        if (!room(i)) return;
        flush(i);
        const alt = text.slice(i + 2, mid);
        const target = text.slice(mid + 2, close);
        parent.appendChild(image(doc, alt, target, resolve));
        i = close + 1;
        plainFrom = i;
        continue;
      }
      i += 1;
      continue;
    }
    if (c === '[') {
      const mid = within(finder.find('](', '](', i + 1));
      const close = mid >= 0 ? within(finder.find(')', ')', mid + 2)) : -1;
      if (close >= 0) {
        if (!room(i)) return;
        flush(i);
        const link = doc.createElement('span');
        link.className = 'link';
        link.title = text.slice(mid + 2, close).slice(0, linkTitleLimit);
        parent.appendChild(link);
        fill(link, i + 1, mid);
        if (budget.cut) return;
        i = close + 1;
        plainFrom = i;
        continue;
      }
      i += 1;
      continue;
    }
    if ((c === '*' || c === '_') && text[i + 1] === c) {
      const pair = c + c;
      // The first pair with something between: an empty pair right after the
      // opening does not close it.
      const close = within(finder.find(pair, pair, i + 3));
      if (close >= 0) {
        if (!room(i)) return;
        flush(i);
        const strong = doc.createElement('strong');
        parent.appendChild(strong);
        fill(strong, i + 2, close);
        if (budget.cut) return;
        i = close + 2;
        plainFrom = i;
        continue;
      }
      i += 2;
      continue;
    }
    if (c === '*' || c === '_') {
      // Only a single marker opens or closes: the rest of a longer run, left
      // when no strong text took its first two, stays text.
      const opens = single(text, i) && !isBlank(text[i + 1] ?? ' ') && !(c === '_' && i > 0 && isAsciiWord(text[i - 1]));
      const close = opens
        ? within(
            c === '_'
              ? finder.find('_', '_', i + 2, (at) => single(text, at) && !isAsciiWord(text[at + 1] ?? ' '))
              : finder.find('*', '*', i + 2, (at) => single(text, at)),
          )
        : -1;
      if (close >= 0) {
        if (!room(i)) return;
        flush(i);
        const em = doc.createElement('em');
        parent.appendChild(em);
        fill(em, i + 1, close);
        if (budget.cut) return;
        i = close + 1;
        plainFrom = i;
        continue;
      }
      i += 1;
      continue;
    }
    i += 1;
  }
  flush(end);
}

/**
 * @param {Document} doc
 * @param {string} alt
 * @param {string} target
 * @param {ImageResolver | null} resolve
 */
function image(doc, alt, target, resolve) {
  const source = resolve ? resolve(alt, target) : null;
  if (source === null) {
    const span = doc.createElement('span');
    span.className = 'image-alt';
    span.textContent = alt;
    return span;
  }
  const img = doc.createElement('img');
  img.alt = alt;
  img.loading = 'lazy';
  img.decoding = 'async';
  img.draggable = false;
  img.src = source;
  return img;
}
