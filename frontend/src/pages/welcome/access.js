import { accessHeading, accessRows } from './texts.js';

/**
 * @typedef {'granted' | 'denied' | 'notAsked'} Access
 * @typedef {{ microphone: Access, screenRecording?: Access | null }} PermissionsStatus
 * @typedef {{
 *   kind: 'microphone' | 'screenRecording',
 *   title: string,
 *   icon: string,
 *   reason: string,
 *   granted: boolean,
 *   state: string,
 *   action: string | null,
 * }} AccessRow
 */

/**
 * The rows of the access step. A permission that was never asked for can be
 * asked for here. A refused microphone says why, since Linux has no settings
 * page that could change it; refused screenshots can be asked for again, as
 * the desktop asks the user each time.
 * @param {PermissionsStatus | null} status
 * @returns {AccessRow[]}
 */
export function accessRowsFor(status) {
  if (!status) return [];
  /** @type {AccessRow[]} */
  const rows = [];
  for (const kind of /** @type {const} */ (['microphone', 'screenRecording'])) {
    const access = status[kind];
    if (access === undefined || access === null) continue;
    const text = accessRows[kind];
    const granted = access === 'granted';
    rows.push({
      kind,
      title: text.title,
      icon: text.icon,
      reason: access === 'denied' ? text.blocked : text.reason,
      granted,
      state: granted ? 'On' : 'Off',
      action: access === 'notAsked' || (kind === 'screenRecording' && access === 'denied') ? 'Allow' : null,
    });
  }
  return rows;
}

/** @param {PermissionsStatus | null} status */
export function allGranted(status) {
  if (!status) return false;
  const screen = status.screenRecording;
  return status.microphone === 'granted' && (screen === undefined || screen === null || screen === 'granted');
}

/** @param {PermissionsStatus | null} status */
export function accessHeadingFor(status) {
  if (allGranted(status)) return accessHeading.allSet;
  if (status && status.microphone === 'granted') return accessHeading.needScreen;
  return accessHeading.needMic;
}
