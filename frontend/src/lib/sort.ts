// Sorting the chapter table by any of its columns.
import type { ChapterRow } from './types';

export type SortKey = 'n' | 'title' | 'words' | 'status' | 'paragraphs' | 'ignored' | 'warnings';
export type SortDir = 'asc' | 'desc';

const STATUS_ORDER = { short: 0, ok: 1, long: 2 } as const;
const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

function compare(a: ChapterRow, b: ChapterRow, key: SortKey): number {
  switch (key) {
    case 'n':
      return a.n - b.n;
    case 'title':
      return collator.compare(a.title || a.file, b.title || b.file);
    case 'words':
      return a.words - b.words;
    case 'status':
      return STATUS_ORDER[a.status] - STATUS_ORDER[b.status] || a.words - b.words;
    case 'paragraphs':
      return a.paragraphs - b.paragraphs;
    case 'ignored':
      return (a.ignored ?? 0) - (b.ignored ?? 0);
    case 'warnings':
      return a.warnings.length - b.warnings.length;
  }
}

/** A sorted copy; rows that compare equal keep chapter order whichever the direction. */
export function sortRows(rows: readonly ChapterRow[], key: SortKey, dir: SortDir): ChapterRow[] {
  const sign = dir === 'asc' ? 1 : -1;
  return [...rows].sort((a, b) => sign * compare(a, b, key) || a.n - b.n);
}

/** The direction a click on a column header gives: numbers start from the largest. */
export function nextSort(current: { key: SortKey; dir: SortDir }, key: SortKey): { key: SortKey; dir: SortDir } {
  if (current.key === key) return { key, dir: current.dir === 'asc' ? 'desc' : 'asc' };
  const startsHigh = key === 'words' || key === 'paragraphs' || key === 'ignored' || key === 'warnings';
  return { key, dir: startsHigh ? 'desc' : 'asc' };
}
