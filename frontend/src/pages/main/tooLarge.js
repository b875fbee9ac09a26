// Documents larger than the core reads whole. The core refuses them with the
// bare word "too_large"; the page says in words what happened and what the
// user can do instead.

// The core's cap on a document it reads whole (4 MiB), in the MB the sizes
// of the share sheet are written in.
const capWords = '4 MB';

/** @param {{ code: string, message: string }} error */
export const isTooLarge = (error) => error.code === 'io_error' && error.message === 'too_large';

/**
 * The word for a document as a sentence names it.
 * @param {'output' | 'transcript'} view
 * @param {string | undefined} outputFile the written document's file name
 */
export const documentWord = (view, outputFile) => (view === 'transcript' ? 'transcript' : outputFile === 'prompt.md' ? 'prompt' : 'summary');

/** What the viewer says in place of a document too large to read. @param {string} word */
export const tooLargeToShow = (word) =>
  `This ${word} is too large to show: Tolvarin opens documents of up to ${capWords}. Open its folder to read it in another app.`;

/** @param {string[]} words */
const subject = (words) => words.map((word) => `the ${word}`).join(' and ');

/** The share sheet's note on the documents it leaves out. @param {string[]} words */
export function tooLargeToPack(words) {
  const what = subject(words);
  const verb = words.length === 1 ? 'is' : 'are';
  return `${what[0].toUpperCase()}${what.slice(1)} ${verb} too large to share: a package takes documents of up to ${capWords}.`;
}

/**
 * What a share that asked for a document too large says: the sheet behind
 * the menu item leaves such a document out.
 * @param {string[]} words the documents the share asked for
 * @param {string} menuItem
 */
export function tooLargeToSend(words, menuItem) {
  const what = words.length === 1 ? `The ${words[0]} is` : 'A document is';
  return `${what} too large to share: a package takes documents of up to ${capWords}. ${menuItem} in the More menu shares the rest.`;
}
