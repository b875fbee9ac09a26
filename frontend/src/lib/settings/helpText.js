// Help texts are plain text: paragraphs apart at blank lines, and a paragraph
// whose first line is a **name** starts with that name as an option heading.

/** @typedef {{ heading: string | null, text: string }} HelpParagraph */

/** @returns {HelpParagraph[]} */
export function helpParagraphs(help) {
  return String(help ?? '')
    .split(/\n[ \t]*\n/)
    .map((part) => part.trim())
    .filter((part) => part.length > 0)
    .map((part) => {
      const [first, ...rest] = part.split('\n');
      const heading = /^\*\*(.+)\*\*$/.exec(first.trim());
      return heading ? { heading: heading[1], text: rest.join('\n').trim() } : { heading: null, text: part };
    });
}

// The id a row gives its help: its control's id, else its label made safe.
export function helpId(forId, label) {
  if (forId) return `help-${forId}`;
  return `help-${String(label ?? '').toLowerCase().replace(/[^a-z0-9]+/g, '-')}`;
}
