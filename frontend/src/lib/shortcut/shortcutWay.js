// How each of the two shortcuts reaches the program on this desktop, in the
// words of the Settings and Welcome windows. The status's `way` says it:
// "hotkey" (X11: the program holds the keys), "desktopBinding" (GNOME on
// Wayland: the program writes a GNOME custom shortcut that runs its command)
// or "command" (other Wayland desktops: the user binds the command to a key
// in the desktop's own settings, so there is no combination to record).

/** @typedef {'quickStart' | 'screenshot'} ShortcutKind */

export const notRegisteredNote = 'Shortcut is not registered';

const wayNotes = {
  desktopBinding: {
    quickStart: 'Saved as a GNOME keyboard shortcut.',
    // The binding exists only while a recording runs.
    screenshot: "Added to GNOME's keyboard shortcuts while you record, and removed when the recording ends.",
  },
  command: {
    quickStart: 'Your desktop binds the key: add this command to its keyboard shortcuts.',
    screenshot: 'Your desktop binds the key: add this command to its keyboard shortcuts. It takes a screenshot while you record.',
  },
};

const purpose = {
  quickStart: 'This shortcut opens the quick-start popup from any app, to start a recording right away.',
  screenshot:
    'While recording, this shortcut freezes the screen; draw the area to keep. Tooltips and open menus stay in the shot, and the image goes into the transcript.',
};

const wayHelp = {
  hotkey: {
    quickStart: 'Click the field and press a new combination to change it. If another app already uses a combination, Tolvarin says so.',
    screenshot: 'It works only while recording, so the keys stay free for other apps the rest of the time.',
  },
  desktopBinding: {
    quickStart:
      "Click the field and press a new combination to change it. Tolvarin saves it under Custom Shortcuts in GNOME's keyboard settings, where GNOME runs it for Tolvarin.",
    screenshot:
      "Click the field and press a new combination to change it. Tolvarin adds it to GNOME's custom shortcuts when a recording starts and removes it when the recording ends, so the keys stay free for other apps the rest of the time.",
  },
  command: {
    quickStart:
      "This desktop lets no program choose its own keys. Add the command to the desktop's keyboard shortcuts with the keys you want (on sway, a bindsym line in its configuration); the key then runs the command, which asks Tolvarin to open quick start.",
    screenshot:
      "This desktop lets no program choose its own keys. Add the command to the desktop's keyboard shortcuts with the keys you want. Outside a recording it takes no screenshot.",
  },
};

/**
 * The note under a shortcut field, or null when there is nothing to say.
 * The screenshot shortcut is held only while recording, so "not
 * registered" is no news for it.
 * @param {import('../api/bindings.gen.js').ShortcutStatus | null} status
 * @param {ShortcutKind} kind
 * @returns {string | null}
 */
export function shortcutWayNote(status, kind) {
  if (!status) return null;
  if (status.way === 'command') return wayNotes.command[kind];
  if (status.error) return status.error.message;
  if (kind === 'quickStart' && !status.registered) return notRegisteredNote;
  if (status.way === 'desktopBinding') return wayNotes.desktopBinding[kind];
  return null;
}

/**
 * The command to bind where the desktop binds the key; null where the
 * program takes a combination (a recorder shows it).
 * @param {import('../api/bindings.gen.js').ShortcutStatus | null} status
 * @returns {string | null}
 */
export function commandToBind(status) {
  return status?.way === 'command' ? (status.command ?? null) : null;
}

/**
 * The help text of a shortcut field on this desktop: what the shortcut does,
 * then how it is changed here.
 * @param {import('../api/bindings.gen.js').ShortcutStatus | null} status
 * @param {ShortcutKind} kind
 * @returns {string}
 */
export function shortcutHelp(status, kind) {
  const way = status?.way && status.way in wayHelp ? status.way : 'hotkey';
  return [purpose[kind], wayHelp[way][kind]].join('\n\n');
}
