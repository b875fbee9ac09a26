const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n) => String(n).padStart(2, '0');

export function formatDuration(ms) {
  const s = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const seconds = s % 60;
  return hours > 0 ? `${hours}:${two(minutes)}:${two(seconds)}` : `${two(Math.floor(s / 60))}:${two(seconds)}`;
}

export function durationOrDash(ms) {
  return ms === null || ms === undefined ? '—' : formatDuration(ms);
}

// Recording folders are named for their local start time:
// YYYYMMDD-HHMM, with "-N" when several started in the same minute.
function parseFolder(name) {
  const match = /^(\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})(?:-\d+)?$/.exec(name ?? '');
  if (!match) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1 || day > 31) return undefined;
  return { year, month: months[month - 1], day, time: `${match[4]}:${match[5]}` };
}

export function folderDate(name) {
  const date = parseFolder(name);
  return date ? `${date.day} ${date.month} ${date.year} ${date.time}` : name;
}

export function folderDateShort(name, year = new Date().getFullYear()) {
  const date = parseFolder(name);
  if (!date) return name;
  const day = date.year === year ? `${date.day} ${date.month}` : `${date.day} ${date.month} ${date.year}`;
  return `${day}, ${date.time}`;
}

export function formatSize(bytes) {
  if (bytes < 1_048_576) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  const mb = bytes / 1_048_576;
  return mb < 10 ? `${mb.toFixed(1)} MB` : `${Math.round(mb)} MB`;
}

export function plural(n, word, pluralForm = `${word}s`) {
  return `${n} ${n === 1 ? word : pluralForm}`;
}

// A moment of today as the lists and headers write times: the 24-hour
// clock, whatever the locale's own habit, here with seconds.
export function clockTime(ms) {
  const at = new Date(ms);
  return `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
}
