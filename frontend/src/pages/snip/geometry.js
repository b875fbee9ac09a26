/**
 * @typedef {{ x: number, y: number }} Point
 * @typedef {{ left: number, top: number, width: number, height: number }} Rect
 * @typedef {{ x: number, y: number, w: number, h: number }} SnipArea
 */

export const wholeScreen = Object.freeze({ x: 0, y: 0, w: 1, h: 1 });

// A press that moved less than this in both directions is a click.
export const dragThreshold = 4;

const clamp = (value, max) => Math.min(Math.max(value, 0), max);

/** @returns {Rect} */
export function dragRect(a, b, width, height) {
  const left = clamp(Math.min(a.x, b.x), width);
  const top = clamp(Math.min(a.y, b.y), height);
  const right = clamp(Math.max(a.x, b.x), width);
  const bottom = clamp(Math.max(a.y, b.y), height);
  return { left, top, width: right - left, height: bottom - top };
}

export function isDrag(a, b) {
  return Math.abs(b.x - a.x) >= dragThreshold || Math.abs(b.y - a.y) >= dragThreshold;
}

/**
 * The area a finished gesture keeps, as fractions of the window.
 * @returns {SnipArea}
 */
export function areaOf(a, b, width, height) {
  if (!isDrag(a, b) || !(width > 0) || !(height > 0)) return { ...wholeScreen };
  const rect = dragRect(a, b, width, height);
  if (rect.width < 1 || rect.height < 1) return { ...wholeScreen };
  return { x: rect.left / width, y: rect.top / height, w: rect.width / width, h: rect.height / height };
}

/** The rectangle's size in the frozen image's own pixels. */
export function sizeLabel(rect, width, height, naturalWidth, naturalHeight) {
  const sx = naturalWidth > 0 && width > 0 ? naturalWidth / width : 1;
  const sy = naturalHeight > 0 && height > 0 ? naturalHeight / height : 1;
  return `${Math.round(rect.width * sx)} × ${Math.round(rect.height * sy)}`;
}
