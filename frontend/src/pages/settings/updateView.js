// The About tab's update line, detail and action, from the update status.
import { formatSize } from '../../lib/viewmodel/format.js';

/** @param {{ received?: number, total?: number | null }} status */
export function updatePercent(status) {
  if (!status.total) return 0;
  return Math.min(100, Math.round(((status.received ?? 0) / status.total) * 100));
}

/** @param {any} status */
export function updateLine(status) {
  if (!status) return '';
  switch (status.state) {
    case 'idle':
      return 'Not checked yet.';
    case 'checking':
      return 'Checking for updates…';
    case 'upToDate':
      return 'You have the newest version.';
    case 'available':
      return `Tolvarin ${status.version} is available.`;
    case 'downloading': {
      const amount = status.total ? `${updatePercent(status)}%` : formatSize(status.received ?? 0);
      return `Downloading Tolvarin ${status.version}… ${amount}`;
    }
    case 'ready':
      return `Tolvarin ${status.version} is ready. It installs when you quit.`;
    case 'failed':
      return status.error || 'Could not check for updates.';
    default:
      return '';
  }
}

/**
 * @param {any} info
 * @param {any} status
 * @param {Date | null} checkedAt
 * @param {Date} [now]
 */
export function updateDetail(info, status, checkedAt, now = new Date()) {
  const version = `Tolvarin ${info?.version ?? status?.current ?? ''}`.trim();
  if (!checkedAt) return version;
  const sameDay = checkedAt.toDateString() === now.toDateString();
  const day = sameDay ? 'today' : checkedAt.toLocaleDateString(undefined, { day: 'numeric', month: 'short' });
  const time = checkedAt.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  return `${version} · checked ${day} at ${time}`;
}

/**
 * The one action the Updates row offers.
 * @param {any} status
 * @returns {'download' | 'install' | 'check'}
 */
export function updateAction(status) {
  const state = status?.state;
  if (state === 'available' || (state === 'failed' && status.version)) return 'download';
  if (state === 'ready') return 'install';
  return 'check';
}
