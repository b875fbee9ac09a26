// Folding for match highlighting: case and diacritics are ignored and
// Cyrillic letters read as Latin ones, so a plain Latin term also finds the
// word written with accents or in Cyrillic. Every folded character keeps the
// range of the original character it came from, so a match in the folded
// text maps back onto the document.

/** @type {[string, string][]} */
const table = [
  ['àáâãäåāăąÀÁÂÃÄÅĀĂĄ', 'a'],
  ['æÆ', 'ae'],
  ['çćčĉċÇĆČĈĊ', 'c'],
  ['ďĎ', 'd'],
  ['đĐ', 'dj'],
  ['èéêëēėęěÈÉÊËĒĖĘĚ', 'e'],
  ['ğĞ', 'g'],
  ['ìíîïīįıÌÍÎÏĪĮİ', 'i'],
  ['łľĺŁĽĹ', 'l'],
  ['ñńňÑŃŇ', 'n'],
  ['òóôõöøōőÒÓÔÕÖØŌŐ', 'o'],
  ['œŒ', 'oe'],
  ['řŕŘŔ', 'r'],
  ['ß', 'ss'],
  ['śšşșŚŠŞȘ', 's'],
  ['ťţțŤŢȚ', 't'],
  ['ùúûüūůűųÙÚÛÜŪŮŰŲ', 'u'],
  ['ýÿÝŸ', 'y'],
  ['źżžŹŻŽ', 'z'],
  ['аА', 'a'],
  ['бБ', 'b'],
  ['вВ', 'v'],
  ['гГґҐѓЃ', 'g'],
  ['дД', 'd'],
  ['ђЂ', 'dj'],
  ['еЕёЁєЄэЭ', 'e'],
  ['жЖзЗ', 'z'],
  ['иИіІїЇ', 'i'],
  ['јЈйЙ', 'j'],
  ['кКќЌ', 'k'],
  ['лЛ', 'l'],
  ['љЉ', 'lj'],
  ['мМ', 'm'],
  ['нН', 'n'],
  ['њЊ', 'nj'],
  ['оО', 'o'],
  ['пП', 'p'],
  ['рР', 'r'],
  ['сСшШщЩ', 's'],
  ['тТ', 't'],
  ['ћЋцЦчЧ', 'c'],
  ['уУ', 'u'],
  ['фФ', 'f'],
  ['хХ', 'h'],
  ['џЏѕЅ', 'dz'],
  ['ыЫ', 'y'],
  ['юЮ', 'ju'],
  ['яЯ', 'ja'],
  ['ъЪьЬ', ''],
  ['\u2018\u2019\u201A\u2032', "'"],
  ['\u201C\u201D\u201E\u00AB\u00BB', '"'],
  ['\u2013\u2014\u2212', '-'],
  ['\u200B\u200C\u200D\uFEFF\u00AD', ''],
];

/** @type {Map<number, string>} */
const folds = new Map();
for (const [characters, folded] of table) for (const character of characters) folds.set(character.codePointAt(0) ?? 0, folded);

const whitespace = /\s/;
// A line feed stands between two texts folded into one buffer: folding
// turns white space into blanks, so no folded term holds one and no match
// runs from one text into the next. Being ASCII, it leaves an ASCII text in
// the engine's one-byte form, which it searches faster.
const separator = 10;

/**
 * @typedef {{ text: string, offsets: Int32Array, ends: Int32Array }} FoldedText
 * `offsets[i]` is where the original character of folded character i starts,
 * `ends[i]` where it ends (one or two code units later).
 */

/**
 * How one character folds: the folded string, or null for white space.
 * @param {number} point
 */
function foldOf(point) {
  const folded = folds.get(point);
  if (folded !== undefined) return folded;
  const character = String.fromCodePoint(point);
  if (whitespace.test(character)) return null;
  return point >= 0x300 && point <= 0x36f ? '' : character.toLowerCase();
}

/**
 * Folded code units and, for each, the range of the original character it
 * came from, in typed arrays (strings built piece by piece are far slower).
 * One buffer can fold a long series of texts a slice at a time: cleared and
 * refilled, its memory is reused instead of claimed afresh, which on
 * megabytes of text costs more than the folding.
 */
export class FoldBuffer {
  /** @param {number} capacity code units before the arrays grow */
  constructor(capacity) {
    this.units = new Uint16Array(capacity);
    this.offsets = new Int32Array(capacity);
    this.ends = new Int32Array(capacity);
    this.length = 0;
    // Per code unit of the Basic Multilingual Plane, once seen: 1 white
    // space, 2 folds to nothing, 3 + n folds to unit n, -1 - i folds to
    // longer[i]. Made on the first character outside ASCII.
    /** @type {Int32Array | null} */
    this.seen = null;
    /** @type {string[]} */
    this.longer = [];
  }

  clear() {
    this.length = 0;
  }

  /** @param {number} more */
  reserve(more) {
    if (this.length + more <= this.units.length) return;
    const capacity = Math.max(this.units.length * 2, this.length + more + 16);
    const units = new Uint16Array(capacity);
    const offsets = new Int32Array(capacity);
    const ends = new Int32Array(capacity);
    units.set(this.units.subarray(0, this.length));
    offsets.set(this.offsets.subarray(0, this.length));
    ends.set(this.ends.subarray(0, this.length));
    this.units = units;
    this.offsets = offsets;
    this.ends = ends;
  }

  /**
   * @param {number} unit
   * @param {number} start
   * @param {number} end
   */
  put(unit, start, end) {
    const at = this.length;
    this.units[at] = unit;
    this.offsets[at] = start;
    this.ends[at] = end;
    this.length = at + 1;
  }

  /**
   * The fold of a code unit outside ASCII and the surrogates, in the
   * encoding of `seen`.
   * @param {number} code
   */
  kindOf(code) {
    this.seen ??= new Int32Array(0x10000);
    let kind = this.seen[code];
    if (kind !== 0) return kind;
    const folded = foldOf(code);
    if (folded === null) kind = 1;
    else if (folded.length === 0) kind = 2;
    else if (folded.length === 1) kind = 3 + folded.charCodeAt(0);
    else kind = -1 - (this.longer.push(folded) - 1);
    this.seen[code] = kind;
    return kind;
  }

  /**
   * Folds one more text on its own, after a separator when the buffer holds
   * text already. A run of white space is one blank, written before the
   * next folded character, so there is none at the start of the text and
   * none at its end.
   * @param {string} text
   * @param {number} base added to the text's offsets
   */
  add(text, base) {
    if (this.length > 0) {
      this.reserve(1);
      this.put(separator, base, base);
    }
    const first = this.length;
    let blank = -1;
    let blankEnd = -1;
    for (let index = 0; index < text.length; ) {
      const start = index;
      const code = text.charCodeAt(index);
      // One folded unit, -1 when `many` holds the fold, -2 for white space.
      let unit = -1;
      let many = '';
      if (code < 0x80) {
        index += 1;
        if (code === 32 || (code >= 9 && code <= 13)) unit = -2;
        else unit = code >= 65 && code <= 90 ? code + 32 : code;
      } else if (code < 0xd800 || code > 0xdfff) {
        index += 1;
        const kind = this.kindOf(code);
        if (kind === 2) continue;
        if (kind === 1) unit = -2;
        else if (kind > 0) unit = kind - 3;
        else many = this.longer[-1 - kind];
      } else {
        const point = text.codePointAt(index) ?? code;
        index += point > 0xffff ? 2 : 1;
        const folded = foldOf(point);
        if (folded === '') continue;
        if (folded === null) unit = -2;
        else many = folded;
      }
      if (unit === -2) {
        if (this.length > first && blank < 0) {
          blank = start;
          blankEnd = index;
        }
        continue;
      }
      this.reserve(1 + (unit >= 0 ? 1 : many.length));
      if (blank >= 0) {
        this.put(32, base + blank, base + blankEnd);
        blank = -1;
      }
      if (unit >= 0) this.put(unit, base + start, base + index);
      else for (let m = 0; m < many.length; m += 1) this.put(many.charCodeAt(m), base + start, base + index);
    }
  }

  /**
   * The folded text so far, with views of the offsets that stay valid until
   * the buffer is cleared or grows.
   * @returns {FoldedText}
   */
  folded() {
    let text = '';
    for (let at = 0; at < this.length; at += 8192) {
      const chunk = this.units.subarray(at, Math.min(this.length, at + 8192));
      text += String.fromCharCode.apply(null, /** @type {any} */ (chunk));
    }
    return { text, offsets: this.offsets.subarray(0, this.length), ends: this.ends.subarray(0, this.length) };
  }
}

/**
 * @param {string} text
 * @returns {FoldedText}
 */
export function foldText(text) {
  const buffer = new FoldBuffer(text.length + 16);
  buffer.add(text, 0);
  return buffer.folded();
}

/**
 * Folds a term the same way and drops surrounding blanks.
 * @param {string} term
 */
export function foldTerm(term) {
  return foldText(term).text;
}
