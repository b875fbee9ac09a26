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
 * @typedef {{ text: string, offsets: number[], ends: number[] }} FoldedText
 * `offsets[i]` is where the original character of folded character i starts,
 * `ends[i]` where it ends (one or two code units later).
 */

/**
 * @param {string} text
 * @returns {FoldedText}
 */
export function foldText(text) {
  let out = '';
  /** @type {number[]} */
  const offsets = [];
  /** @type {number[]} */
  const ends = [];
  let pendingBlank = -1;
  let pendingBlankEnd = -1;
  let index = 0;
  for (const character of text) {
    const start = index;
    index += character.length;
    if (whitespace.test(character)) {
      // A run of white space is one blank; none at the start, none at the end.
      if (out.length > 0 && pendingBlank < 0) {
        pendingBlank = start;
        pendingBlankEnd = index;
      }
      continue;
    }
    const code = character.codePointAt(0) ?? 0;
    let folded = folds.get(character);
    if (folded === undefined) folded = code >= 0x300 && code <= 0x36f ? '' : character.toLowerCase();
    if (folded.length === 0) continue;
    if (pendingBlank >= 0) {
      out += ' ';
      offsets.push(pendingBlank);
      ends.push(pendingBlankEnd);
      pendingBlank = -1;
    }
    for (let k = 0; k < folded.length; k += 1) {
      offsets.push(start);
      ends.push(index);
    }
    out += folded;
  }
  return { text: out, offsets, ends };
}

/**
 * Folds a term the same way and drops surrounding blanks.
 * @param {string} term
 */
export function foldTerm(term) {
  return foldText(term).text;
}
