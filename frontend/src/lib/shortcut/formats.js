export function formatBytes(n) {
  if (n >= 1_000_000_000) return `${(n / 1e9).toFixed(1)} GB`;
  return `${Math.max(1, Math.round(n / 1e6))} MB`;
}

export function downloadPercent({ received, total }) {
  return total > 0 ? Math.min(100, Math.floor((received / total) * 100)) : 0;
}

export function downloadProgressText(progress) {
  const received = formatBytes(progress.received);
  const total = formatBytes(progress.total);
  const unit = (text) => text.slice(text.lastIndexOf(' '));
  const shown = unit(received) === unit(total) ? received.slice(0, received.lastIndexOf(' ')) : received;
  return `${downloadPercent(progress)} % · ${shown} of ${total}`;
}

export const defaultOllamaUrl = 'http://localhost:11434';
export const defaultOllamaModel = 'llama3.2';

// The settings page's help text lists the same extensions as the importer.
export const importExtensionsForHelp = Object.freeze([
  'm4a', 'mp4', 'm4b', 'mp3', 'wav', 'aif', 'aiff', 'aifc', 'caf', 'flac', 'ogg', 'oga',
]);

export function parseUrl(text) {
  try {
    const url = new URL(text);
    return { scheme: url.protocol, host: url.hostname.replace(/^\[(.*)\]$/, '$1') };
  } catch {
    return undefined;
  }
}

const loopbackV4 = /^127(\.\d{1,3}){3}$/;

export function isRemotePlainHttp(text) {
  const url = parseUrl(String(text ?? '').trim());
  if (!url || url.scheme !== 'http:') return false;
  return !(url.host === 'localhost' || url.host === '::1' || loopbackV4.test(url.host));
}

const homePrefix = /^(\/Users\/[^/\\]+|\/home\/[^/\\]+|[A-Za-z]:\\Users\\[^/\\]+)(?=$|[/\\])/;

export function displayPath(path, icloudRoot) {
  if (icloudRoot && (path === icloudRoot || path.startsWith(`${icloudRoot}/`) || path.startsWith(`${icloudRoot}\\`))) {
    const rest = path.slice(icloudRoot.length).split(/[/\\]/).filter((part) => part.length > 0);
    return ['iCloud Drive', ...rest].join(' › ');
  }
  const home = homePrefix.exec(path);
  return home ? `~${path.slice(home[0].length)}` : path;
}

export function parentFolder(path) {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut < 0 ? path : path.slice(0, cut);
}
