// The records the TallyLeaf server answers with, as the interface reads them.
// Beside each record of the dashboard stands the list of its fields (ROW_FIELDS
// beside ChapterRow, and so on), checked against the type by the compiler, so
// the tests can hold the server's own record against both.

/** Whether a record always has the field K or may leave it out. */
type Presence<T, K extends keyof T> = {} extends Pick<T, K> ? 'optional' : 'required';

/** The record (or one of the records) a field holds, itself or in a list, when it holds any. */
type HeldRecord<V> = NonNullable<V> extends readonly (infer E)[] ? NonNullable<E> : NonNullable<V>;

/**
 * What the list of fields says of one field: only whether it is always there,
 * or that and the fields of the records it holds (for a field holding one of
 * several forms of record, the fields of one of them).
 */
type FieldRule<V, P> =
  | P
  | (HeldRecord<V> extends infer R ? (R extends object ? { readonly presence: P; readonly fields: FieldList<R> } : never) : never);

/** Every field of the record T, each with its rule; a field missing, unknown or of the wrong presence is a type error. */
export type FieldList<T> = { readonly [K in keyof T]-?: FieldRule<T[K], Presence<T, K>> };

/** The fields of some record, for code that walks any of the lists. */
export type AnyFieldList = { readonly [field: string]: 'required' | 'optional' | { readonly presence: 'required' | 'optional'; readonly fields: AnyFieldList } };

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

export const ROW_FIELDS = {
  file: 'required',
  title: 'required',
  words: 'required',
  paragraphs: 'required',
  ignored: 'optional',
  warnings: 'required',
  excluded: 'optional',
  n: 'required',
  status: 'required',
} as const satisfies FieldList<ChapterRow>;

export type ExcludedRow = Omit<ChapterRow, 'n' | 'status'> & { excluded: true };

export const EXCLUDED_ROW_FIELDS = {
  file: 'required',
  title: 'required',
  words: 'required',
  paragraphs: 'required',
  ignored: 'optional',
  warnings: 'required',
  excluded: 'required',
} as const satisfies FieldList<ExcludedRow>;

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

export const SUMMARY_FIELDS = {
  total: 'required',
  chapters: 'required',
  avg: 'required',
  median: 'required',
  longest: 'required',
  shortest: 'required',
  ignored: 'required',
  counts: { presence: 'required', fields: { short: 'required', ok: 'required', long: 'required' } },
  deficit: 'required',
  excess: 'required',
  target_lo: 'required',
  target_hi: 'required',
  target_mid: 'required',
  progress: 'required',
  to_low: 'required',
  to_high: 'required',
  projected: 'required',
  reading_hours: 'required',
  pages: { presence: 'required', fields: { manuscript: 'required', trade: 'required', mass: 'required' } },
  duplicates: { presence: 'required', fields: { words: 'required', files: 'required' } },
  warnings: { presence: 'required', fields: { file: 'required', text: 'required' } },
} as const satisfies FieldList<Summary>;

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

export const DAY_FIELDS = {
  n: 'required',
  date: 'required',
  label: 'required',
  delta: 'required',
  net: 'required',
  logged: 'required',
  gap: 'required',
  written: 'required',
  cut: 'required',
  tracked: 'required',
  pace: 'required',
  rest: 'required',
  manual: 'required',
  today: 'required',
} as const satisfies FieldList<DayEntry>;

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
  reached_date: string | null;
  finish: string | null;
  finish_date: string | null;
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

const DAY_MARK_FIELDS = { label: 'required', delta: 'required' } as const satisfies FieldList<NonNullable<Stats['best']>>;

export const STATS_FIELDS = {
  net: 'required',
  daily_goal: 'required',
  pace: 'required',
  days_left: 'required',
  work_days_left: 'required',
  avg: 'required',
  needed: 'required',
  projected: 'required',
  reached: 'required',
  reached_date: 'required',
  finish: 'required',
  finish_date: 'required',
  finish_late: 'required',
  best: { presence: 'required', fields: DAY_MARK_FIELDS },
  low: { presence: 'required', fields: DAY_MARK_FIELDS },
  streak: 'required',
  streak_min: 'required',
  written_total: 'required',
  cut_total: 'required',
  started: 'required',
  starts_in: 'required',
} as const satisfies FieldList<Stats>;

export interface Outlook {
  window: number;
  trail_avg: number | null;
  trail_projected: number | null;
  trail_finish: string | null;
  trail_finish_date: string | null;
  trail_finish_late: boolean;
  catchup: { days: number; per_day: number; back_on_pace: string | null; back_on_pace_date: string | null }[];
  behind: number;
  milestones: { at: number; reached: string | null; reached_date: string | null; eta: string | null; eta_date: string | null }[];
}

export const OUTLOOK_FIELDS = {
  window: 'required',
  trail_avg: 'required',
  trail_projected: 'required',
  trail_finish: 'required',
  trail_finish_date: 'required',
  trail_finish_late: 'required',
  catchup: { presence: 'required', fields: { days: 'required', per_day: 'required', back_on_pace: 'required', back_on_pace_date: 'required' } },
  behind: 'required',
  milestones: {
    presence: 'required',
    fields: { at: 'required', reached: 'required', reached_date: 'required', eta: 'required', eta_date: 'required' },
  },
} as const satisfies FieldList<Outlook>;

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
  stale_dates: string[];
  days: DayEntry[];
  work_days: number;
  rest_weekdays: number[];
  days_off: string[];
  rest_dates: string[];
  manual: Record<string, number>;
  today_rest: boolean;
  stats: Stats;
  changes: { label: string; label_date: string | null; items: [string, number][] } | null;
  outlook: Outlook | null;
  start_label: string;
  end_label: string;
}

/** The fields of the daily record of a challenge with a starting line. */
export const DAILY_FULL_FIELDS = {
  configured: 'required',
  name: 'required',
  start: 'required',
  end: 'required',
  goal: 'required',
  error: 'optional',
  baseline: 'required',
  source: 'required',
  total_days: 'required',
  challenge_days: 'required',
  skipped_days: 'required',
  anchor: 'required',
  anchor_label: 'required',
  stale: 'required',
  stale_dates: 'required',
  days: { presence: 'required', fields: DAY_FIELDS },
  work_days: 'required',
  rest_weekdays: 'required',
  days_off: 'required',
  rest_dates: 'required',
  manual: 'required',
  today_rest: 'required',
  stats: { presence: 'required', fields: STATS_FIELDS },
  changes: { presence: 'required', fields: { label: 'required', label_date: 'required', items: 'required' } },
  outlook: { presence: 'required', fields: OUTLOOK_FIELDS },
  start_label: 'required',
  end_label: 'required',
} as const satisfies FieldList<DailyFull>;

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

export const FORMAT_GROUP_FIELDS = {
  ext: 'required',
  count: 'required',
  files: 'required',
  tip: 'required',
} as const satisfies FieldList<FormatGroup>;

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

export const HISTORY_ENTRY_FIELDS = {
  date: 'required',
  total: 'required',
  delta: 'required',
  counter: 'required',
  source: 'required',
  edited: 'required',
} as const satisfies FieldList<HistoryEntry>;

export interface ShrinkAlert {
  kind: 'zero' | 'missing' | 'shrunk' | 'total';
  severity: 'danger' | 'warn';
  file?: string | null;
  before: number;
  after: number;
  since: string;
  text: string;
}

export const ALERT_FIELDS = {
  kind: 'required',
  severity: 'required',
  file: 'optional',
  before: 'required',
  after: 'required',
  since: 'required',
  text: 'required',
} as const satisfies FieldList<ShrinkAlert>;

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

export const AUTOSAVE_FIELDS = {
  enabled: 'required',
  rev: 'required',
  last: {
    presence: 'required',
    fields: { status: 'required', reason: 'optional', total: 'optional', detail: 'optional', at: 'optional' },
  },
} as const satisfies FieldList<AutosaveStatus>;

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

/** The fields of the dashboard of an open project (settings pass through as the server keeps them). */
export const DASHBOARD_FIELDS = {
  app: 'required',
  settings: 'required',
  recent: 'required',
  today: 'required',
  demo: 'required',
  open: 'required',
  name: 'required',
  dir: 'required',
  rows: { presence: 'required', fields: ROW_FIELDS },
  summary: { presence: 'required', fields: SUMMARY_FIELDS },
  daily: { presence: 'required', fields: DAILY_FULL_FIELDS },
  skipped: { presence: 'required', fields: FORMAT_GROUP_FIELDS },
  history: { presence: 'required', fields: HISTORY_ENTRY_FIELDS },
  alerts: { presence: 'required', fields: ALERT_FIELDS },
  autosave: { presence: 'required', fields: AUTOSAVE_FIELDS },
  excluded: { presence: 'required', fields: EXCLUDED_ROW_FIELDS },
  snapshot_today: {
    presence: 'required',
    fields: { saved: 'required', total: 'required', source: 'required', saved_at: 'required' },
  },
} as const satisfies FieldList<DashboardOpen>;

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
  /** The path asked for when it is no folder (the listing is then of the home folder). */
  missing: string | null;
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

/** What a settings reset would change, asked before the writer confirms it. */
export interface SettingsResetPreview {
  /** The settings whose value changes; `after` null leaves the key unset (the application's default). */
  changes: { key: string; now: unknown; after: unknown }[];
  /** With a folder open and a pattern that changes: what the default pattern finds and the counted chapters it misses. */
  chapters: { pattern: string; found: number; stop: number; stop_kinds: OtherFormat[] } | null;
}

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
  baseline_mode: 'keep' | 'current' | 'snapshot' | 'number';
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
