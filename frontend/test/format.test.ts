import { describe, expect, it } from 'vitest';
import { addDays, dayLabel, daysBetween, num, parseDay, percent, readingTime, shortDate, signed, timeStamp, weekdayMon0 } from '../src/lib/format';

describe('numbers', () => {
  it.each([
    [0, '0'], [7, '7'], [999, '999'], [1000, '1,000'], [198521, '198,521'], [-380, '-380'], [-12345, '-12,345'],
    [1234567, '1,234,567'], [1666.6, '1,667'], [null, '–'], [NaN, '–'],
  ])('num(%s) is %s', (n, out) => expect(num(n as number)).toBe(out));

  it.each([
    [0, '0'], [1203, '+1,203'], [-380, '-380'], [-5000, '-5,000'],
  ])('signed(%s) is %s', (n, out) => expect(signed(n)).toBe(out));

  it('writes a true minus sign when asked', () => expect(signed(-1500, true)).toBe('−1,500'));
  it('writes percentages whole', () => expect(percent(0.6875)).toBe('69%'));
  it.each([
    [5, '5 hours'], [14.4, '14.4 hours'], [0.5, '30 minutes'], [0.001, '1 minute'],
  ])('reading time of %s hours is %s', (h, out) => expect(readingTime(h)).toBe(out));
});

describe('dates', () => {
  it.each([
    ['2026-11-01', 'Sun Nov 1', 'Nov 1'], ['2026-11-11', 'Wed Nov 11', 'Nov 11'], ['2024-02-29', 'Thu Feb 29', 'Feb 29'], ['2026-12-31', 'Thu Dec 31', 'Dec 31'],
  ])('%s reads %s', (iso, long, short) => {
    expect(dayLabel(iso)).toBe(long);
    expect(shortDate(iso)).toBe(short);
  });

  it('refuses days that do not exist', () => {
    expect(parseDay('2026-02-29')).toBeNull();
    expect(parseDay('Nov 1')).toBeNull();
    expect(dayLabel('garbage')).toBe('garbage');
  });

  it('counts across months and years', () => {
    expect(addDays('2026-10-31', 1)).toBe('2026-11-01');
    expect(addDays('2026-12-31', 1)).toBe('2027-01-01');
    expect(daysBetween('2026-11-01', '2026-11-30')).toBe(29);
    expect(daysBetween('2026-03-28', '2026-03-30')).toBe(2);
  });

  it('numbers weekdays from Monday 0', () => {
    expect(weekdayMon0('2026-11-02')).toBe(0);
    expect(weekdayMon0('2026-11-01')).toBe(6);
  });

  it('writes save times on a twelve-hour clock', () => {
    expect(timeStamp('2026-11-11T14:07:03', '2026-11-11')).toBe('2:07 pm');
    expect(timeStamp('2026-11-11T00:05:00', '2026-11-11')).toBe('12:05 am');
    expect(timeStamp('2026-11-11T12:07:00', '2026-11-11')).toBe('12:07 pm');
    expect(timeStamp('2026-11-10T09:30:00', '2026-11-11')).toBe('Nov 10, 9:30 am');
    expect(timeStamp(null)).toBe('');
  });
});
