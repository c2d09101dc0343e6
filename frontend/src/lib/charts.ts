// The numbers behind the pictures: the progress chart, the challenge calendar
// and the history chart. Kept apart from the drawing so they can be checked.
import { addDays, daysBetween, parseDay, weekdayMon0 } from './format';
import type { DailyFull, DayEntry, HistoryEntry } from './types';

export interface Point {
  x: number;
  y: number;
}

export function isRestDay(iso: string, restWeekdays: number[], daysOff: string[]): boolean {
  return restWeekdays.includes(weekdayMon0(iso)) || daysOff.includes(iso);
}

/** Round half to even, as the server rounds. */
export function roundEven(x: number): number {
  const f = Math.floor(x);
  const diff = x - f;
  if (Math.abs(diff - 0.5) < 1e-9) return f % 2 === 0 ? f : f + 1;
  return Math.round(x);
}

export interface ProgressData {
  /** Day index 0 is the evening before the anchor (net 0); day i is anchor + i - 1. */
  dayCount: number;
  net: Point[];
  pace: Point[];
  todayIndex: number | null;
  goal: number;
  yMin: number;
  yMax: number;
  dates: string[];
}

/**
 * The net words of each measured day and the straight-line pace over the whole
 * challenge, from the anchor to the end. Days to come carry only the pace.
 */
export function progressData(d: DailyFull): ProgressData {
  const total = Math.max(1, d.total_days);
  const dates: string[] = [addDays(d.anchor, -1)];
  for (let i = 0; i < total; i++) dates.push(addDays(d.anchor, i));
  const known = new Map<string, DayEntry>(d.days.map((e) => [e.date, e]));
  const work = Math.max(1, d.work_days);
  const pace: Point[] = [{ x: 0, y: 0 }];
  let workSoFar = 0;
  for (let i = 1; i <= total; i++) {
    const date = dates[i];
    if (!isRestDay(date, d.rest_weekdays, d.days_off)) workSoFar++;
    const entry = known.get(date);
    pace.push({ x: i, y: entry ? entry.pace : roundEven((d.goal * workSoFar) / work) });
  }
  const net: Point[] = [{ x: 0, y: 0 }, ...d.days.map((e) => ({ x: daysBetween(d.anchor, e.date) + 1, y: e.net }))];
  const todayEntry = d.days.find((e) => e.today);
  const ys = [0, d.goal, ...net.map((p) => p.y)];
  return {
    dayCount: total,
    net,
    pace,
    todayIndex: todayEntry ? daysBetween(d.anchor, todayEntry.date) + 1 : null,
    goal: d.goal,
    yMin: Math.min(...ys),
    yMax: Math.max(...ys),
    dates,
  };
}

/** Round tick values covering 0…max (or min…max), about `count` of them. */
export function niceTicks(min: number, max: number, count = 4): number[] {
  if (max <= min) max = min + 1;
  const raw = (max - min) / count;
  const mag = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map((m) => m * mag).find((s) => s >= raw) ?? 10 * mag;
  const ticks: number[] = [];
  for (let v = Math.ceil(min / step) * step; v <= max + 1e-9; v += step) ticks.push(Math.round(v));
  return ticks;
}

/** An SVG path through the points after scaling. */
export function linePath(points: Point[], sx: (x: number) => number, sy: (y: number) => number): string {
  return points.map((p, i) => `${i ? 'L' : 'M'}${sx(p.x).toFixed(1)},${sy(p.y).toFixed(1)}`).join('');
}

export type CellKind = 'outside' | 'unmeasured' | 'day' | 'future';

export interface CalendarCell {
  date: string;
  day: number;
  kind: CellKind;
  rest: boolean;
  today: boolean;
  entry: DayEntry | null;
  /** 0 nothing written, 1 under half the daily goal, 2 under the goal, 3 the goal, 4 half again or more. */
  level: number;
}

export interface CalendarMonth {
  label: string;
  weeks: (CalendarCell | null)[][];
}

const MONTH_NAMES = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

export function level(delta: number, dailyGoal: number): number {
  if (delta <= 0) return 0;
  if (dailyGoal <= 0) return 3;
  const share = delta / dailyGoal;
  return share < 0.5 ? 1 : share < 1 ? 2 : share < 1.5 ? 3 : 4;
}

/**
 * The challenge's days laid out by month in weeks from Monday to Sunday. Days
 * before the anchor cannot be measured; days after today are still to come.
 */
export function calendar(d: DailyFull, today: string): CalendarMonth[] {
  const byDate = new Map(d.days.map((e) => [e.date, e]));
  const rest = new Set(d.rest_dates);
  const months: CalendarMonth[] = [];
  let cursor = d.start;
  let guard = 0;
  while (cursor <= d.end && guard++ < 1000) {
    const first = parseDay(cursor)!;
    const year = first.getUTCFullYear();
    const month = first.getUTCMonth();
    const weeks: (CalendarCell | null)[][] = [];
    let week: (CalendarCell | null)[] = Array(weekdayMon0(cursor)).fill(null);
    while (cursor <= d.end && parseDay(cursor)!.getUTCMonth() === month) {
      const entry = byDate.get(cursor) ?? null;
      const kind: CellKind = entry ? 'day' : cursor < d.anchor ? 'unmeasured' : cursor > today ? 'future' : 'day';
      week.push({
        date: cursor,
        day: parseDay(cursor)!.getUTCDate(),
        kind,
        rest: rest.has(cursor) || isRestDay(cursor, d.rest_weekdays, d.days_off),
        today: cursor === today,
        entry,
        level: entry ? level(entry.delta, d.stats.daily_goal) : 0,
      });
      if (week.length === 7) {
        weeks.push(week);
        week = [];
      }
      cursor = addDays(cursor, 1);
    }
    if (week.length) weeks.push([...week, ...Array(7 - week.length).fill(null)]);
    months.push({ label: `${MONTH_NAMES[month]} ${year}`, weeks });
  }
  return months;
}

export interface HistoryData {
  points: Point[];
  dates: string[];
  span: number;
  yMin: number;
  yMax: number;
}

/** The total of each snapshot over time; x is days since the first snapshot. */
export function historyData(history: HistoryEntry[]): HistoryData {
  if (!history.length) return { points: [], dates: [], span: 1, yMin: 0, yMax: 1 };
  const first = history[0].date;
  const points = history.map((h) => ({ x: daysBetween(first, h.date), y: h.total }));
  const ys = points.map((p) => p.y);
  const lo = Math.min(...ys);
  const hi = Math.max(...ys);
  const pad = Math.max(50, Math.round((hi - lo) * 0.1));
  return {
    points,
    dates: history.map((h) => h.date),
    span: Math.max(1, points[points.length - 1].x),
    yMin: Math.max(0, lo - pad),
    yMax: hi + pad,
  };
}

/** The lettering of the charts' axes (as `figure.chart .axis` sets it). */
export const AXIS_FONT_PX = 12;

let measurer: CanvasRenderingContext2D | null | undefined;

/**
 * How wide a label is drawn in the axis lettering, in pixels. Without a page
 * to measure in, a generous estimate.
 */
export function labelWidth(text: string): number {
  if (measurer === undefined) {
    measurer = typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d');
  }
  if (!measurer) return Math.ceil(text.length * AXIS_FONT_PX * 0.62);
  measurer.font = `${AXIS_FONT_PX}px ${getComputedStyle(document.body).fontFamily}`;
  return Math.ceil(measurer.measureText(text).width);
}

export interface AxisLabel {
  /** The centre the label is drawn at. */
  x: number;
  text: string;
}

/**
 * Labels along the bottom axis that fit and stand clear of each other: each
 * is centred on its place but moved inwards where it would cross `lo` or `hi`,
 * and a label that would come closer than `gap` to the one before it is left
 * out. The last one is always kept (the one before it goes instead).
 */
export function placeLabels(wanted: AxisLabel[], lo: number, hi: number, gap = 12, width: (text: string) => number = labelWidth): AxisLabel[] {
  const boxes = wanted.map((l) => {
    const w = width(l.text);
    const x = Math.min(Math.max(l.x, lo + w / 2), hi - w / 2);
    return { x, text: l.text, left: x - w / 2, right: x + w / 2 };
  });
  const kept: typeof boxes = [];
  boxes.forEach((b, i) => {
    const last = i === boxes.length - 1;
    while (last && kept.length && kept[kept.length - 1].right + gap > b.left) kept.pop();
    if (!kept.length || kept[kept.length - 1].right + gap <= b.left) kept.push(b);
  });
  return kept.map(({ x, text }) => ({ x, text }));
}
