// The records the TallyLeaf server answers with, as the interface reads them.

export const THEMES = ['parchment', 'cobalt', 'juniper', 'paper', 'rosa', 'amethyst', 'lagoon', 'night'] as const;
export type Theme = (typeof THEMES)[number];

export type Status = 'short' | 'ok' | 'long';

export interface Settings {
  dir?: string;
  recent?: string[];
  pattern?: string;
  chapters?: number;
  min?: number;
  max?: number;
  headings?: boolean;
  show_marks?: boolean;
  streak_min?: number;
  day_start?: number;
  theme?: string;
  autosave?: boolean;
  [key: string]: unknown;
}

export interface ChapterRow {
  file: string;
  title: string;
  words: number;
  paragraphs: number;
  ignored?: number;
  warnings: string[];
  excluded?: boolean;
  n: number;
  status: Status;
}

export type ExcludedRow = Omit<ChapterRow, 'n' | 'status'> & { excluded: true };

export interface Summary {
  total: number;
  chapters: number;
  avg: number;
  median: number;
  longest: number;
  shortest: number;
  ignored: number;
  counts: Record<Status, number>;
  deficit: number;
  excess: number;
  target_lo: number;
  target_hi: number;
  target_mid: number;
  progress: number;
  to_low: number;
  to_high: number;
  projected: number;
  reading_hours: number;
  pages: { manuscript: number; trade: number; mass: number };
  duplicates: { words: number; files: string[] }[];
  warnings: { file: string; text: string }[];
}

export interface DayEntry {
  n: number;
  date: string;
  label: string;
  delta: number;
  net: number;
  logged: boolean;
  gap: number;
  written: number | null;
  cut: number | null;
  tracked: boolean;
  pace: number;
  rest: boolean;
  manual: number;
  today: boolean;
}

export interface Stats {
  net: number;
  daily_goal: number;
  pace: number;
  days_left: number;
  work_days_left: number;
  avg: number;
  needed: number | null;
  projected: number;
  reached: string | null;
  finish: string | null;
  finish_late: boolean;
  best: { label: string; delta: number } | null;
  low: { label: string; delta: number } | null;
  streak: number;
  streak_min: number | null;
  written_total: number | null;
  cut_total: number | null;
  started: boolean;
  starts_in: number;
}

export interface Outlook {
  window: number;
  trail_avg: number | null;
  trail_projected: number | null;
  trail_finish: string | null;
  trail_finish_late: boolean;
  catchup: { days: number; per_day: number; back_on_pace: string | null }[];
  behind: number;
  milestones: { at: number; reached: string | null; eta: string | null }[];
}

export interface ChallengeDefaults {
  name: string;
  start: string;
  end: string;
  goal: number;
  [key: string]: unknown;
}

export interface DailyNone {
  configured: false;
  defaults: ChallengeDefaults;
}

export interface DailyNoBaseline {
  configured: true;
  name: string;
  start: string;
  end: string;
  goal: number;
  error: string;
}

export interface DailyFull {
  configured: true;
  name: string;
  start: string;
  end: string;
  goal: number;
  error?: undefined;
  baseline: number;
  source: string;
  total_days: number;
  challenge_days: number;
  skipped_days: number;
  anchor: string;
  anchor_label: string;
  stale: string[];
  days: DayEntry[];
  work_days: number;
  rest_weekdays: number[];
  days_off: string[];
  rest_dates: string[];
  manual: Record<string, number>;
  today_rest: boolean;
  stats: Stats;
  changes: { label: string; items: [string, number][] } | null;
  outlook: Outlook | null;
  start_label: string;
  end_label: string;
}

export type Daily = DailyNone | DailyNoBaseline | DailyFull;

/** The daily record of a challenge with a starting line, or null for the other two forms. */
export function fullDaily(d: Daily): DailyFull | null {
  return d.configured && 'baseline' in d ? d : null;
}

export interface FormatGroup {
  ext: string;
  count: number;
  files: string[];
  tip: string;
}

export interface OtherFormat {
  ext: string;
  label: string;
  count: number;
}

export interface HistoryEntry {
  date: string;
  total: number;
  delta: number | null;
  counter: number | null;
  source: string | null;
  edited: boolean;
}

export interface ShrinkAlert {
  kind: 'zero' | 'missing' | 'shrunk' | 'total';
  severity: 'danger' | 'warn';
  file?: string | null;
  before: number;
  after: number;
  since: string;
  text: string;
}

export interface AutosaveOutcome {
  status: 'idle' | 'off' | 'paused' | 'held' | 'unchanged' | 'error' | 'saved';
  reason?: string;
  total?: number | null;
  detail?: string | null;
  at?: string;
}

export interface AutosaveStatus {
  enabled: boolean;
  rev: number;
  last: AutosaveOutcome | null;
}

export interface DashboardClosed {
  app: string;
  settings: Settings;
  recent: string[];
  today: string;
  demo: boolean;
  open: false;
}

export interface DashboardOpen extends Omit<DashboardClosed, 'open'> {
  open: true;
  name: string;
  dir: string | null;
  rows: ChapterRow[];
  summary: Summary | null;
  daily: Daily;
  skipped: FormatGroup[];
  history: HistoryEntry[];
  alerts: ShrinkAlert[];
  autosave: AutosaveStatus;
  excluded: ExcludedRow[];
  snapshot_today: { saved: boolean; total: number | null; source: string | null; saved_at: string | null };
}

export type Dashboard = DashboardClosed | DashboardOpen;

export interface ProjectInfo {
  open: boolean;
  root_dir: string;
  name: string;
  demo: boolean;
}

export interface FolderListing {
  path: string;
  parent: string | null;
  home: string;
  dirs: { name: string; path: string; chapters: number }[];
  chapters: number;
  pattern: string;
}

export interface PatternPreview {
  count: number | null;
  sample?: string[];
  skipped?: FormatGroup[];
  others?: OtherFormat[];
}

export interface SnapshotReport {
  status: string;
  output: string;
  lines: string[];
  saved: boolean;
  result: {
    dry_run: boolean;
    saved: boolean;
    date: string;
    total: number;
    chapters: number;
    ignored: number;
    previous: { date: string; total: number } | null;
    change: number | null;
    changes: { file: string; delta: number }[];
    where: string;
    file: string;
    alerts: ShrinkAlert[];
  };
}

export interface ChapterSuggestion {
  path: string;
  name: string;
  chapters: number;
}

/** Extra fields of the answer to opening a folder that holds no chapter files. */
export interface NoChaptersInfo {
  reason: 'no_chapters';
  folder: string;
  name: string;
  pattern: string;
  suggestions: ChapterSuggestion[];
  other_files: OtherFormat[];
  unreadable: FormatGroup[];
  formats: string;
}

export type ResetKind = 'settings' | 'recent' | 'project-data' | 'today-snapshot' | 'everything';

export interface ResetResult {
  removed?: string[];
  backups?: string[];
  recent?: string[];
}

export interface ChallengeBody {
  name: string;
  start: string;
  end: string;
  goal: number;
  baseline_mode: 'current' | 'snapshot' | 'number';
  baseline_number: number | null;
}

export interface SettingsBody {
  chapters: number;
  min: number;
  max: number;
  pattern: string;
  headings: boolean;
  show_marks: boolean;
  streak_min: number | null;
  day_start: number | null;
}
