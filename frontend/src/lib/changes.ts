// The chapter changes of the challenge as the writer reads them: a chapter
// renamed with its words unchanged is one rename, not words cut from one
// file and written in another.
import type { ChapterRow, ExcludedRow } from './types';

export type ChapterChange =
  | { kind: 'change'; file: string; change: number }
  | { kind: 'renamed'; from: string; to: string; words: number };

/**
 * Pairs a file that is gone (its whole count lost) with a new file holding
 * exactly that count, as the shrink alerts do; every other change stays as it
 * is, in the order given.
 */
export function withRenames(items: [string, number][], rows: ChapterRow[], excluded: ExcludedRow[] = []): ChapterChange[] {
  const present = new Set([...rows, ...excluded].map((r) => r.file));
  const words = new Map<string, number>();
  for (const r of rows) words.set(r.file, (words.get(r.file) ?? 0) + r.words);
  // New files: counted now, whose whole count is their change.
  const fresh = items.filter(([file, change]) => change > 0 && words.get(file) === change).map(([file]) => file);
  const taken = new Set<string>();
  const partner = new Map<string, string>();
  for (const [file, change] of items) {
    if (change >= 0 || present.has(file)) continue;
    const to = fresh.find((f) => !taken.has(f) && words.get(f) === -change);
    if (to === undefined) continue;
    taken.add(to);
    partner.set(file, to);
    partner.set(to, file);
  }
  const out: ChapterChange[] = [];
  const shown = new Set<string>();
  for (const [file, change] of items) {
    const other = partner.get(file);
    if (other === undefined) {
      out.push({ kind: 'change', file, change });
      continue;
    }
    if (shown.has(file)) continue;
    shown.add(file).add(other);
    const from = change < 0 ? file : other;
    const to = change < 0 ? other : file;
    out.push({ kind: 'renamed', from, to, words: Math.abs(change) });
  }
  return out;
}
