import { describe, expect, it } from 'vitest';
import { nextSort, sortRows } from '../src/lib/sort';
import { demoDashboard } from './fixtures';

const rows = demoDashboard().rows;
const files = (r: { file: string }[]) => r.map((x) => x.file.slice(0, 6));

describe('sorting chapters', () => {
  it.each([
    ['words', 'asc', ['chap04', 'chap02', 'chap03', 'chap01']],
    ['words', 'desc', ['chap01', 'chap02', 'chap03', 'chap04']],
    ['status', 'asc', ['chap04', 'chap02', 'chap03', 'chap01']],
    ['title', 'asc', ['chap01', 'chap02', 'chap03', 'chap04']],
    ['warnings', 'desc', ['chap03', 'chap01', 'chap02', 'chap04']],
    ['n', 'desc', ['chap04', 'chap03', 'chap02', 'chap01']],
  ] as const)('by %s %s', (key, dir, want) => expect(files(sortRows(rows, key, dir))).toEqual(want));

  it('keeps chapter order among equals in both directions', () => {
    // chap02 and chap03 have the same word count.
    const desc = files(sortRows(rows, 'words', 'desc'));
    expect(desc.indexOf('chap02')).toBeLessThan(desc.indexOf('chap03'));
  });

  it('does not change the given list', () => {
    sortRows(rows, 'words', 'asc');
    expect(files(rows)).toEqual(['chap01', 'chap02', 'chap03', 'chap04']);
  });

  it('starts numbers from the largest and flips on a second click', () => {
    expect(nextSort({ key: 'n', dir: 'asc' }, 'words')).toEqual({ key: 'words', dir: 'desc' });
    expect(nextSort({ key: 'n', dir: 'asc' }, 'title')).toEqual({ key: 'title', dir: 'asc' });
    expect(nextSort({ key: 'words', dir: 'desc' }, 'words')).toEqual({ key: 'words', dir: 'asc' });
  });
});
