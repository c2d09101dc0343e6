// The demo's dashboard record as the server gives it (fixtures/demo-dashboard.json,
// which the server's own tests compare with what it answers) against the
// interface's types: assigned to the dashboard's type, so a field it drops,
// renames or changes in kind fails the type check, and walked against the
// lists of fields beside the types, so a field it adds fails too. First the
// walk, then its own cases, then the record.
import { describe, expect, test } from 'vitest';
import fixture from './fixtures/demo-dashboard.json';
import { DASHBOARD_FIELDS, fullDaily, type AnyFieldList, type DashboardOpen } from '../src/lib/types';

/** T as TypeScript types a JSON file holding it: each literal type widened to its kind, tuples to lists. */
type AsJson<T> = T extends string
  ? string
  : T extends number
    ? number
    : T extends boolean
      ? boolean
      : T extends readonly (infer E)[]
        ? AsJson<E>[]
        : T extends object
          ? { [K in keyof T]: AsJson<T[K]> }
          : T;

// The type check: the record has every field the interface needs, each of the right kind.
const asRead: AsJson<DashboardOpen> = fixture;

/** One line for each field of `value` (at the JSON pointer `at`) the list does not know, and each it needs and misses. */
function fieldProblems(value: unknown, fields: AnyFieldList, at = ''): string[] {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return [`${at || '/'}: not a record`];
  const record = value as Record<string, unknown>;
  const problems: string[] = [];
  for (const key of Object.keys(record)) if (!(key in fields)) problems.push(`${at}/${key}: a field the interface does not know`);
  for (const [key, rule] of Object.entries(fields)) {
    const presence = typeof rule === 'string' ? rule : rule.presence;
    if (!(key in record)) {
      if (presence === 'required') problems.push(`${at}/${key}: missing`);
      continue;
    }
    const held = record[key];
    if (typeof rule === 'string' || held === null || held === undefined) continue;
    if (Array.isArray(held)) held.forEach((item, i) => problems.push(...fieldProblems(item, rule.fields, `${at}/${key}/${i}`)));
    else problems.push(...fieldProblems(held, rule.fields, `${at}/${key}`));
  }
  return problems;
}

describe('the walk over a record and its list of fields', () => {
  const fields = {
    name: 'required',
    note: 'optional',
    days: { presence: 'required', fields: { date: 'required', words: 'required' } },
    best: { presence: 'required', fields: { date: 'required' } },
  } as const satisfies AnyFieldList;

  test.each([
    ['a record as listed', { name: 'a', note: 'b', days: [{ date: 'x', words: 1 }], best: { date: 'x' } }, []],
    ['an optional field left out, and null where a record may be', { name: 'a', days: [], best: null }, []],
    ['a field renamed', { title: 'a', days: [], best: null }, ['/title: a field the interface does not know', '/name: missing']],
    ['a field added', { name: 'a', days: [], best: null, extra: 1 }, ['/extra: a field the interface does not know']],
    [
      'a field renamed in a record of a list',
      { name: 'a', days: [{ date: 'x', words: 1 }, { date: 'y', count: 2 }], best: null },
      ['/days/1/count: a field the interface does not know', '/days/1/words: missing'],
    ],
    ['a field missing in a record held', { name: 'a', days: [], best: {} }, ['/best/date: missing']],
    ['a list where a record should be', { name: 'a', days: [3], best: null }, ['/days/0: not a record']],
  ])('%s', (_, record, problems) => {
    expect(fieldProblems(record, fields)).toEqual(problems);
  });
});

describe("the demo's dashboard record from the server", () => {
  const record = asRead as unknown as DashboardOpen;

  test('has every field the interface declares, and no other', () => {
    expect(fieldProblems(fixture, DASHBOARD_FIELDS)).toEqual([]);
  });

  test('is the record of an open demo book with a challenge under way', () => {
    expect(record.open).toBe(true);
    expect(record.demo).toBe(true);
    expect(fullDaily(record.daily)).not.toBeNull();
    expect(record.summary).not.toBeNull();
    expect(record.rows.every((r) => ['short', 'ok', 'long'].includes(r.status))).toBe(true);
  });
});
