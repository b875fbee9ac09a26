import { isInShell } from './env.js';
import { windowOps } from './platform.js';

// Controls inside a drag region keep their own clicks.
const interactive = 'button, input, select, textarea, a, [role="button"], [role="radio"], [role="tab"], [role="switch"], [role="combobox"], [role="option"]';

// A press on the scroll bar of a list inside the region (or of the region
// itself, a strip that scrolls sideways) scrolls it.
function onScrollBar(event, target) {
  if (!(target instanceof HTMLElement)) return false;
  return (
    (target.scrollHeight > target.clientHeight && event.offsetX >= target.clientWidth) ||
    (target.scrollWidth > target.clientWidth && event.offsetY >= target.clientHeight)
  );
}

// A Svelte action: pressing the primary button on the element (not on one of
// its controls) moves the window through the shell.
export function dragRegion(node) {
  function onmousedown(event) {
    if (event.button !== 0 || !isInShell()) return;
    const target = /** @type {Element | null} */ (event.target);
    if (target?.closest?.(interactive) || onScrollBar(event, target)) return;
    event.preventDefault();
    windowOps.startDragging().catch(() => {});
  }
  node.addEventListener('mousedown', onmousedown);
  return {
    destroy() {
      node.removeEventListener('mousedown', onmousedown);
    },
  };
}
