// How a saved shortcut reaches the program on this desktop, in words: held
// by the program itself (X11), written as a GNOME keyboard shortcut, or a
// command the user binds in the desktop's own keyboard settings (other
// Wayland desktops).

export const desktopBindingNote = 'Saved as a GNOME keyboard shortcut.';
export const bindCommandNote = "Bind this command to a key in your desktop's keyboard settings:";

/**
 * The note under a shortcut field, or null when there is nothing to say.
 * @param {import('../api/bindings.gen.js').ShortcutStatus | null} status
 * @param {{ onlyWhileRecording?: boolean }} [options] the screenshot shortcut
 *   is held only while recording, so "not registered" is no news for it
 * @returns {string | null}
 */
export function shortcutWayNote(status, options = {}) {
  if (!status) return null;
  if (status.way === 'command') return status.command ? `${bindCommandNote} ${status.command}` : bindCommandNote;
  if (status.error) return status.error.message;
  if (!status.registered && !options.onlyWhileRecording) return 'Shortcut is not registered';
  if (status.way === 'desktopBinding') return desktopBindingNote;
  return null;
}
