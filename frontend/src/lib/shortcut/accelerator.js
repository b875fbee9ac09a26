const modifierKeys = new Set(['Meta', 'Control', 'Alt', 'Shift', 'OS']);
const keyNames = { ' ': 'Space', ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', Escape: 'Esc' };

// Letters and digits come from the physical key, so the result does not
// depend on the layout or on the character that Option produces.
function keyName(event) {
  const letter = /^Key([A-Z])$/.exec(event.code ?? '');
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(event.code ?? '');
  if (digit) return digit[1];
  const name = keyNames[event.key] ?? event.key;
  return name.length === 1 ? name.toUpperCase() : name;
}

export function acceleratorFromKey(event, mac) {
  if (modifierKeys.has(event.key)) return undefined;
  const parts = [];
  if (mac ? event.metaKey : event.ctrlKey) parts.push('CommandOrControl');
  if (mac && event.ctrlKey) parts.push('Control');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (parts.length === 0) return undefined;
  parts.push(keyName(event));
  return parts.join('+');
}

const macSymbols = {
  commandorcontrol: '⌘',
  cmdorctrl: '⌘',
  command: '⌘',
  cmd: '⌘',
  super: '⌘',
  meta: '⌘',
  shift: '⇧',
  alt: '⌥',
  option: '⌥',
  control: '⌃',
  ctrl: '⌃',
};

export function acceleratorKeys(accelerator, mac) {
  const parts = (accelerator ?? '').split('+').map((part) => part.trim());
  if (mac) return parts.map((part) => macSymbols[part.toLowerCase()] ?? part);
  return parts
    .map((part) => (/^(commandorcontrol|cmdorctrl|control|ctrl)$/i.test(part) ? 'Ctrl' : part))
    .map((part, i, all) => (i < all.length - 1 ? `${part}+` : part));
}
