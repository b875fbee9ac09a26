/**
 * How much more of one document a window may draw: elements, characters of
 * text and search marks. Past that, laying out the page takes longer than
 * anyone waits (hundreds of thousands of list items or image stand-ins fit
 * in 4 MiB, and a long line without a break costs more than its share), so
 * drawing stops and the view says that the rest is in the file. Marks have
 * room of their own, so that a document cut short still has its matches
 * marked up to where it ends.
 */
export class DrawBudget {
  /**
   * @param {number} elements
   * @param {number} [characters]
   * @param {number} [marks]
   */
  constructor(elements, characters = Infinity, marks = Infinity) {
    this.left = elements;
    this.characters = characters;
    this.marksLeft = marks;
    // Set once something did not fit; nothing is drawn after that.
    this.cut = false;
    // The text that was not drawn, as the document has it: the rest of the
    // inline run that was cut and the lines after it. Set when cut.
    this.rest = '';
    this.restOfRun = '';
    this.restLine = 0;
    // Whether the search terms match in what was not drawn; set by the
    // marking.
    this.matchesBeyond = false;
    /** @type {string | null} the end of a run that `fit` left out */
    this.overflow = null;
  }

  /**
   * Takes room for `count` more elements; false, and cut, when there is none.
   * @param {number} [count]
   */
  take(count = 1) {
    if (this.cut) return false;
    if (this.left < count) {
      this.cut = true;
      return false;
    }
    this.left -= count;
    return true;
  }

  /**
   * Room for a block of `count` elements: also none once the text has used
   * all its characters.
   * @param {number} [count]
   */
  open(count = 1) {
    if (this.characters <= 0) this.cut = true;
    return this.take(count);
  }

  /**
   * The part of a run's text there is room for, taken. What is left out
   * waits for `settle`, so that the marks of the part drawn still find room.
   * @param {string} text
   */
  fit(text) {
    if (text.length <= this.characters) {
      this.characters -= text.length;
      return text;
    }
    const kept = text.slice(0, Math.max(0, this.characters));
    this.overflow = text.slice(kept.length);
    this.characters = 0;
    return kept;
  }

  /** Ends a run that `fit` shortened: drawing stops after it. */
  settle() {
    if (this.overflow === null) return;
    this.cut = true;
    this.restOfRun += this.overflow;
    this.overflow = null;
  }
}

// What one window draws of a document at most. An hour-long meeting's
// transcript is 100-200 KB of text with up to 8,000 elements and, for a
// common word, a few thousand marks, and shows whole; the bounds stay close
// to that, since in the program's web view such a document already takes
// about as long to lay out as anyone waits.
export const windowElements = 16_000;
export const windowCharacters = 262_144;
export const windowMarks = 8_000;
