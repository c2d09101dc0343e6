import { describe, expect, it } from 'vitest';
import { calendar, historyData, level, niceTicks, progressData, roundEven } from '../src/lib/charts';
import { demoDaily } from './fixtures';

describe('progress chart data', () => {
  it('starts at zero the evening before the first day and runs to the last day', () => {
    const d = progressData(demoDaily());
    expect(d.dayCount).toBe(30);
    expect(d.net[0]).toEqual({ x: 0, y: 0 });
    expect(d.net).toHaveLength(12);
    expect(d.net[11]).toEqual({ x: 11, y: 15012 });
    expect(d.todayIndex).toBe(11);
    expect(d.dates[0]).toBe('2026-10-31');
    expect(d.dates[30]).toBe('2026-11-30');
  });

  it('takes the pace of past days from the record and reaches the goal on the last day', () => {
    const d = progressData(demoDaily());
    expect(d.pace[3].y).toBe(5000);
    expect(d.pace[30].y).toBe(50000);
    expect(d.pace[15].y).toBe(25000);
  });

  it('keeps the pace flat on rest days to come', () => {
    // Saturdays and Sundays off: 21 writing days in November 2026.
    const d = progressData(demoDaily({ rest_weekdays: [5, 6], work_days: 21, days: demoDaily().days.slice(0, 2) }));
    const sat = d.dates.indexOf('2026-11-14');
    expect(d.pace[sat].y).toBe(d.pace[sat - 1].y);
    expect(d.pace[sat + 1].y).toBe(d.pace[sat].y);
    expect(d.pace[30].y).toBe(50000);
  });

  it('rounds halves to the even neighbour like the server', () => {
    expect([roundEven(2.5), roundEven(3.5), roundEven(1666.67), roundEven(-0.4)]).toEqual([2, 4, 1667, -0]);
  });

  it('makes round ticks that cover the range', () => {
    expect(niceTicks(0, 52000, 4)).toEqual([0, 20000, 40000]);
    expect(niceTicks(0, 900, 4)).toEqual([0, 250, 500, 750]);
    const t = niceTicks(183000, 199000, 4);
    expect(t[0]).toBeGreaterThanOrEqual(183000);
    expect(t.every((v, i) => i === 0 || v > t[i - 1])).toBe(true);
  });
});

describe('calendar', () => {
  it('lays November 2026 out in weeks from Monday', () => {
    const [nov] = calendar(demoDaily(), '2026-11-11');
    expect(nov.label).toBe('November 2026');
    // Nov 1 2026 is a Sunday: six empty cells first.
    expect(nov.weeks[0].slice(0, 6)).toEqual([null, null, null, null, null, null]);
    expect(nov.weeks[0][6]?.date).toBe('2026-11-01');
    expect(nov.weeks).toHaveLength(6);
    expect(nov.weeks.every((w) => w.length === 7)).toBe(true);
  });

  it('marks today, days to come, rest days and the level of each day', () => {
    const cells = calendar(demoDaily({ rest_dates: ['2026-11-07'], days_off: ['2026-11-07'] }), '2026-11-11')[0].weeks.flat();
    const cell = (iso: string) => cells.find((c) => c?.date === iso)!;
    expect(cell('2026-11-11').today).toBe(true);
    expect(cell('2026-11-12').kind).toBe('future');
    expect(cell('2026-11-07').rest).toBe(true);
    expect(cell('2026-11-07').level).toBe(4); // 3,105 against a daily goal of 1,667
    expect(cell('2026-11-05').level).toBe(0); // a loss
    expect(cell('2026-11-06').entry?.logged).toBe(false);
  });

  it('spans months and leaves days before the starting line unmeasured', () => {
    const d = demoDaily({ start: '2026-10-25', anchor: '2026-11-01', end: '2026-12-02' });
    const months = calendar(d, '2026-11-11');
    expect(months.map((m) => m.label)).toEqual(['October 2026', 'November 2026', 'December 2026']);
    expect(months[0].weeks.flat().find((c) => c?.date === '2026-10-25')?.kind).toBe('unmeasured');
  });

  it.each([
    [0, 0], [-50, 0], [400, 1], [900, 2], [1667, 3], [2500, 3], [2501, 4],
  ])('a day of %s words against 1,667 is level %s', (delta, want) => expect(level(delta, 1667)).toBe(want));
});

describe('history chart data', () => {
  it('places snapshots by date, gaps included', () => {
    const h = historyData([
      { date: '2026-10-31', total: 183509, delta: null, counter: 2, source: null, edited: false },
      { date: '2026-11-05', total: 191143, delta: 7634, counter: 2, source: null, edited: false },
      { date: '2026-11-07', total: 194248, delta: 3105, counter: 2, source: null, edited: false },
    ]);
    expect(h.points.map((p) => p.x)).toEqual([0, 5, 7]);
    expect(h.span).toBe(7);
    expect(h.yMin).toBeLessThan(183509);
    expect(h.yMax).toBeGreaterThan(194248);
  });

  it('copes with no snapshots and with one', () => {
    expect(historyData([]).points).toEqual([]);
    expect(historyData([{ date: '2026-11-01', total: 5, delta: null, counter: 2, source: 'auto', edited: false }]).span).toBe(1);
  });
});
