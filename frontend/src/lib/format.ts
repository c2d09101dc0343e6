// How numbers and dates are written for the writer: commas between thousands,
// English month and weekday abbreviations, signs on changes.

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
/** Weekday names with Monday first, as the server numbers them (Monday 0 … Sunday 6). */
export const WEEKDAY_NAMES = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];

/** 198521 → "198,521"; -380 → "-380". Non-integers are rounded first. */
export function num(n: number | null | undefined): string {
  if (n === null || n === undefined || !Number.isFinite(n)) return '–';
  const r = Math.round(n);
  const s = String(Math.abs(r)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return r < 0 ? '-' + s : s;
}

/** A change with its sign: "+1,234", "-380", "0". The minus is a true minus sign when `typographic`. */
export function signed(n: number | null | undefined, typographic = false): string {
  if (n === null || n === undefined || !Number.isFinite(n)) return '–';
  const r = Math.round(n);
  if (r === 0) return '0';
  return (r > 0 ? '+' : typographic ? '−' : '-') + num(Math.abs(r));
}

/** "1 word", "2 words", "1,203 words". */
export function plural(n: number, one: string, many = one + 's'): string {
  return `${num(n)} ${Math.abs(n) === 1 ? one : many}`;
}

/** Reads "YYYY-MM-DD" as a calendar day (no time zone involved); null when it is not one. */
export function parseDay(iso: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso);
  if (!m) return null;
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
  return d.getUTCMonth() === +m[2] - 1 ? d : null;
}

export function isoDay(d: Date): string {
  return d.toISOString().slice(0, 10);
}

export function addDays(iso: string, n: number): string {
  const d = parseDay(iso);
  if (!d) return iso;
  d.setUTCDate(d.getUTCDate() + n);
  return isoDay(d);
}

/** Whole days from `a` to `b` (positive when b is later). */
export function daysBetween(a: string, b: string): number {
  const x = parseDay(a);
  const y = parseDay(b);
  if (!x || !y) return 0;
  return Math.round((y.getTime() - x.getTime()) / 86400000);
}

/** "Nov 1". */
export function shortDate(iso: string): string {
  const d = parseDay(iso);
  return d ? `${MONTHS[d.getUTCMonth()]} ${d.getUTCDate()}` : iso;
}

/** "Sun Nov 1". */
export function dayLabel(iso: string): string {
  const d = parseDay(iso);
  return d ? `${WEEKDAYS[d.getUTCDay()]} ${MONTHS[d.getUTCMonth()]} ${d.getUTCDate()}` : iso;
}

/** "Nov 1, 2026" for dates of another year than `today`, else "Nov 1". */
export function dateNear(iso: string, today: string): string {
  return iso.slice(0, 4) === today.slice(0, 4) ? shortDate(iso) : `${shortDate(iso)}, ${iso.slice(0, 4)}`;
}

/** "Sun Nov 1, 2026" for days of another year than `today`, else "Sun Nov 1". */
export function dayNear(iso: string, today: string): string {
  return iso.slice(0, 4) === today.slice(0, 4) ? dayLabel(iso) : `${dayLabel(iso)}, ${iso.slice(0, 4)}`;
}

/** Monday 0 … Sunday 6, as the server numbers weekdays. */
export function weekdayMon0(iso: string): number {
  const d = parseDay(iso);
  return d ? (d.getUTCDay() + 6) % 7 : 0;
}

/** A local time stamp "2026-11-11T14:07:03" as "2:07 pm" today, or "Nov 10, 2:07 pm". */
export function timeStamp(stamp: string | null | undefined, today?: string): string {
  if (!stamp) return '';
  const m = /^(\d{4}-\d{2}-\d{2})T(\d{2}):(\d{2})/.exec(stamp);
  if (!m) return stamp;
  const h = +m[2];
  const clock = `${h % 12 === 0 ? 12 : h % 12}:${m[3]} ${h < 12 ? 'am' : 'pm'}`;
  return today && m[1] === today ? clock : `${shortDate(m[1])}, ${clock}`;
}

/** 0.6875 → "69%". */
export function percent(fraction: number): string {
  if (!Number.isFinite(fraction)) return '–';
  return `${Math.round(fraction * 100)}%`;
}

/** Reading time from hours with one decimal: "4.3 hours", "45 minutes". */
export function readingTime(hours: number): string {
  if (hours < 1) {
    const minutes = Math.max(1, Math.round(hours * 60));
    return plural(minutes, 'minute');
  }
  const h = Math.round(hours * 10) / 10;
  return `${h.toLocaleString('en-US', { maximumFractionDigits: 1 })} hours`;
}
