// A dashboard record shaped like the demo book's on its eleventh day.
import type { DailyFull, DashboardOpen, DayEntry } from '../src/lib/types';

const DELTAS: (number | null)[] = [2134, 1850, 2410, 1620, -380, null, 3105, 1502, -412, 1980, 1203];
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

export function demoDays(): DayEntry[] {
  let net = 0;
  return DELTAS.map((d, i) => {
    const date = `2026-11-${String(i + 1).padStart(2, '0')}`;
    net += d ?? 0;
    return {
      n: i + 1,
      date,
      label: `${WEEKDAYS[(i + 0) % 7]} Nov ${i + 1}`,
      delta: d ?? 0,
      net,
      logged: d !== null,
      gap: i === 6 ? 1 : 0,
      written: null,
      cut: null,
      tracked: false,
      pace: Math.round((50000 * (i + 1)) / 30),
      rest: false,
      manual: 0,
      today: i === 10,
    };
  });
}

export function demoDaily(over: Partial<DailyFull> = {}): DailyFull {
  const days = demoDays();
  return {
    configured: true,
    name: 'November Challenge',
    start: '2026-11-01',
    end: '2026-11-30',
    goal: 50000,
    baseline: 183509,
    source: 'snapshot Oct 31',
    total_days: 30,
    challenge_days: 30,
    skipped_days: 0,
    anchor: '2026-11-01',
    anchor_label: 'Nov 1',
    stale: [],
    stale_dates: [],
    days,
    work_days: 30,
    rest_weekdays: [],
    days_off: [],
    rest_dates: [],
    manual: {},
    today_rest: false,
    stats: {
      net: 15012, daily_goal: 1667, pace: 18333, days_left: 20, work_days_left: 20, avg: 1365, needed: 1749,
      projected: 40942, reached: null, reached_date: null, finish: 'Dec 7', finish_date: '2026-12-07', finish_late: true,
      best: { label: 'Nov 7', delta: 3105 }, low: { label: 'Nov 9', delta: -412 }, streak: 2, streak_min: 250, written_total: null, cut_total: null, started: true, starts_in: -10,
    },
    changes: null,
    outlook: {
      window: 7, trail_avg: 1301, trail_projected: 40836, trail_finish: 'Dec 8', trail_finish_date: '2026-12-08', trail_finish_late: true,
      catchup: [{ days: 3, per_day: 2774, back_on_pace: 'Nov 13', back_on_pace_date: '2026-11-13' }], behind: 3321,
      milestones: [
        { at: 10000, reached: 'Nov 5', reached_date: '2026-11-05', eta: null, eta_date: null },
        { at: 20000, reached: null, reached_date: null, eta: 'Nov 14', eta_date: '2026-11-14' },
      ],
    },
    start_label: 'Nov 1',
    end_label: 'Nov 30',
    ...over,
  };
}

export function demoDashboard(): DashboardOpen {
  const rows = [
    { file: 'chap01-delivery.md', title: 'Delivery', words: 10489, paragraphs: 99, ignored: 5610, warnings: [], n: 1, status: 'long' as const },
    { file: 'chap02-home.md', title: 'Home', words: 7816, paragraphs: 74, ignored: 0, warnings: [], n: 2, status: 'ok' as const },
    { file: 'chap03-roundup.md', title: 'Roundup', words: 7816, paragraphs: 74, ignored: 0, warnings: ['Could not read the file.'], n: 3, status: 'ok' as const },
    { file: 'chap04-sunday.md', title: 'Sunday', words: 92, paragraphs: 1, ignored: 0, warnings: [], n: 4, status: 'short' as const },
  ];
  return {
    app: 'TallyLeaf', settings: { theme: 'parchment', min: 7500, max: 10000, chapters: 33, show_marks: true }, recent: [], today: '2026-11-11',
    demo: true, open: true, name: 'Demo: Wayside Folk', dir: null, rows, summary: null, daily: demoDaily(), skipped: [], history: [],
    alerts: [], autosave: { enabled: true, rev: 0, last: null }, excluded: [],
    snapshot_today: { saved: false, total: null, source: null, saved_at: null },
  };
}
