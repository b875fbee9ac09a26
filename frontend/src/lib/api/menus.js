import { currentPlatform, isInShell } from './env.js';
import { editMenu, popupMenu } from './platform.js';

// The only state of the module: the page's in-window menu renderer.
let inWindowRenderer = null;

export function setInWindowMenu(renderer) {
  inWindowRenderer = renderer ?? null;
}

export async function showPopupMenu(items, options = {}) {
  const rect = options.anchor?.getBoundingClientRect();
  const x = options.x ?? rect?.left ?? 0;
  const y = options.y ?? (rect ? rect.bottom + 4 : 0);
  if (!isInShell() || currentPlatform() === 'windows' || options.inWindow) {
    inWindowRenderer?.({ items, x, y, above: options.above ?? false, anchor: options.anchor ?? null });
    return;
  }
  const native = items.map((item) => ({
    id: item.id,
    label: item.label,
    enabled: !item.disabled,
    accelerator: item.accelerator ?? null,
    separatorBefore: !!item.separatorBefore,
  }));
  // Resolves once the menu is up; the chosen item's action runs later.
  popupMenu(native, options.anchor ? { x, y } : null).then(
    (chosen) => items.find((item) => chosen !== null && item.id === chosen)?.action?.(),
    () => {},
  );
}

export function showEditMenu() {
  return editMenu();
}
