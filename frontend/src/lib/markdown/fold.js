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

/** @type {Map<string, string>} */
const folds = new Map();
for (const [characters, folded] of table) for (const character of characters) folds.set(character, folded);

const whitespace = /\s/;

/**
 * @typedef {{ text: string, offsets: ArrayLike<number>, ends: ArrayLike<number> }} FoldedText
 * `offsets[i]` is where the original character of folded character i starts,
 * `ends[i]` where it ends (one or two code units later).
 */

/**
 * @param {string} text
 * @returns {FoldedText}
 */
export function foldText(text) {
  // Transcripts run to megabytes: ASCII takes a fast path, and the folded
  // code units and their offsets live in typed arrays that grow when a
  // character folds to several (building the string piece by piece is far
  // slower).
  let capacity = text.length + 16;
  let units = new Uint16Array(capacity);
  let offsets = new Int32Array(capacity);
  let ends = new Int32Array(capacity);
  let length = 0;
  let pendingBlank = -1;
  let pendingBlankEnd = -1;
  const reserve = (/** @type {number} */ more) => {
    if (length + more <= capacity) return;
    capacity = Math.max(capacity * 2, length + more + 16);
    const grow = (/** @type {Int32Array | Uint16Array} */ array) => {
      const next = new /** @type {any} */ (array.constructor)(capacity);
      next.set(array);
      return next;
    };
    units = grow(units);
    offsets = grow(offsets);
    ends = grow(ends);
  };
  const put = (/** @type {number} */ unit, /** @type {number} */ start, /** @type {number} */ end) => {
    if (pendingBlank >= 0) {
      units[length] = 32;
      offsets[length] = pendingBlank;
      ends[length] = pendingBlankEnd;
      length += 1;
      pendingBlank = -1;
    }
    units[length] = unit;
    offsets[length] = start;
    ends[length] = end;
    length += 1;
  };
  for (let index = 0; index < text.length; ) {
    const start = index;
    const code = text.charCodeAt(index);
    if (code < 0x80) {
      index += 1;
      if (code === 32 || (code >= 9 && code <= 13)) {
        // A run of white space is one blank; none at the start, none at the end.
        if (length > 0 && pendingBlank < 0) {
          pendingBlank = start;
          pendingBlankEnd = index;
        }
        continue;
      }
      reserve(2);
      put(code >= 65 && code <= 90 ? code + 32 : code, start, index);
      continue;
    }
    const point = text.codePointAt(index) ?? code;
    const character = String.fromCodePoint(point);
    index += character.length;
    if (whitespace.test(character)) {
      if (length > 0 && pendingBlank < 0) {
        pendingBlank = start;
        pendingBlankEnd = index;
      }
      continue;
    }
    let folded = folds.get(character);
    if (folded === undefined) folded = point >= 0x300 && point <= 0x36f ? '' : character.toLowerCase();
    reserve(folded.length + 1);
    for (let k = 0; k < folded.length; k += 1) put(folded.charCodeAt(k), start, index);
  }
  let out = '';
  for (let at = 0; at < length; at += 8192) {
    out += String.fromCharCode.apply(null, /** @type {any} */ (units.subarray(at, Math.min(length, at + 8192))));
  }
  return { text: out, offsets: offsets.subarray(0, length), ends: ends.subarray(0, length) };
}

/**
 * Folds a term the same way and drops surrounding blanks.
 * @param {string} term
 */
export function foldTerm(term) {
  return foldText(term).text;
}
