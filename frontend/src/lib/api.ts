// The one client of the TallyLeaf server. Every call goes to the page's own
// origin; every failure becomes an ApiError whose message a writer can read.
import type {
  AutosaveOutcome,
  AutosaveStatus,
  ChallengeBody,
  Dashboard,
  FolderListing,
  PatternPreview,
  ProjectInfo,
  ResetKind,
  ResetResult,
  SettingsBody,
  SettingsResetPreview,
  SnapshotReport,
} from './types';

export class ApiError extends Error {
  /** HTTP status, or 0 when the server could not be reached. */
  readonly status: number;
  /** Every field of the answer besides `detail` (for example the suggestions for a folder without chapters). */
  readonly data: Record<string, unknown>;

  constructor(message: string, status: number, data: Record<string, unknown> = {}) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    this.data = data;
  }
}

const FIELD_NAMES: Record<string, string> = {
  path: 'folder',
  start: 'start date',
  end: 'end date',
  goal: 'goal',
  baseline_number: 'starting number',
  rest_weekdays: 'rest weekdays',
  days_off: 'days off',
  date: 'day',
  words: 'words',
  chapters: 'number of chapters',
  min: 'minimum',
  max: 'maximum',
  pattern: 'filename pattern',
  streak_min: 'streak minimum',
  day_start: 'start of the writing day',
  file: 'chapter file',
  theme: 'theme',
  what: 'reset',
  enabled: 'autosave switch',
};

function sentence(text: string): string {
  const t = text.trim();
  if (!t) return t;
  const first = t[0].toUpperCase() + t.slice(1);
  return /[.!?…]$/.test(first) ? first : first + '.';
}

/**
 * Turns the `detail` of an error answer into words for the writer. The server
 * names a refused field by its wire name ("The body field 'goal' must be a
 * whole number."); the writer reads what the form calls it ("The goal must be
 * a whole number.").
 */
export function readableDetail(detail: unknown): string {
  if (typeof detail !== 'string') return '';
  const named = detail.replace(/\bThe (?:body|query) field '([^']*)'/g, (_, key: string) => `The ${FIELD_NAMES[key] ?? key.replace(/_/g, ' ')}`);
  return sentence(named);
}

function messageFor(status: number, body: unknown): string {
  const detail = body && typeof body === 'object' ? (body as { detail?: unknown }).detail : undefined;
  const text = readableDetail(detail);
  // The server's bare "Not found." for a route it lacks tells the writer nothing.
  if (status === 404 && (!text || text === 'Not found.')) return 'TallyLeaf does not know that request. Is the application up to date?';
  if (text) return text;
  if (status === 422) return 'Please check what you entered.';
  if (status === 403) return 'TallyLeaf refused a request from another page.';
  if (status >= 500) return `Something went wrong inside TallyLeaf (error ${status}). Your chapter files are safe; please try again.`;
  return `TallyLeaf could not do that (error ${status}).`;
}

export interface ClientOptions {
  fetch?: typeof fetch;
  sleep?: (ms: number) => Promise<void>;
  /** How many times a change (anything but GET) is retried when the server cannot be reached. */
  changeRetries?: number;
}

/** Waits before the n-th retry (n from 0): half a second, doubling, at most eight seconds. */
export function backoff(n: number): number {
  return Math.min(8000, 500 * 2 ** n);
}

type Listener = (lost: boolean) => void;

export class Client {
  private readonly fetcher: typeof fetch;
  private readonly sleep: (ms: number) => Promise<void>;
  private readonly changeRetries: number;
  private readonly listeners = new Set<Listener>();
  private lostCount = 0;

  constructor(opts: ClientOptions = {}) {
    this.fetcher = opts.fetch ?? ((input, init) => fetch(input, init));
    this.sleep = opts.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms)));
    this.changeRetries = opts.changeRetries ?? 4;
  }

  /** Tells `fn` whenever the server is lost (true) or back (false). */
  onConnection(fn: Listener): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  get lost(): boolean {
    return this.lostCount > 0;
  }

  private setLost(lost: boolean): void {
    const was = this.lost;
    this.lostCount = Math.max(0, this.lostCount + (lost ? 1 : -1));
    if (was !== this.lost) for (const fn of this.listeners) fn(this.lost);
  }

  async request<T>(method: string, path: string, body?: unknown, signal?: AbortSignal): Promise<T> {
    const init: RequestInit = { method, headers: { Accept: 'application/json' }, signal };
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers = { ...init.headers, 'Content-Type': 'application/json' };
    }
    const limit = method === 'GET' ? Infinity : this.changeRetries;
    let response: Response | undefined;
    let lost = false;
    try {
      for (let attempt = 0; ; attempt++) {
        try {
          response = await this.fetcher(path, init);
          break;
        } catch (err) {
          if (signal?.aborted) throw err;
          if (!lost) {
            lost = true;
            this.setLost(true);
          }
          if (attempt >= limit) {
            throw new ApiError('TallyLeaf is not answering. Is the application still running?', 0);
          }
          await this.sleep(backoff(attempt));
          if (signal?.aborted) throw err;
        }
      }
    } finally {
      if (lost) this.setLost(false);
    }
    const text = await response.text();
    let parsed: unknown = undefined;
    if (text) {
      try {
        parsed = JSON.parse(text);
      } catch {
        parsed = undefined;
      }
    }
    if (!response.ok) {
      const data: Record<string, unknown> = {};
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
        for (const [k, v] of Object.entries(parsed)) if (k !== 'detail') data[k] = v;
      }
      throw new ApiError(messageFor(response.status, parsed), response.status, data);
    }
    if (parsed === undefined) throw new ApiError('TallyLeaf sent an answer this page cannot read.', response.status);
    return parsed as T;
  }

  // Project
  current = () => this.request<ProjectInfo>('GET', '/api/project/current');
  open = (path: string) => this.request<ProjectInfo>('POST', '/api/project/open', { path });
  demo = () => this.request<ProjectInfo>('POST', '/api/project/demo');
  close = () => this.request<ProjectInfo>('POST', '/api/project/close');
  recent = () => this.request<{ recent: string[] }>('GET', '/api/project/recent');
  removeRecent = (path: string) => this.request<{ recent: string[] }>('DELETE', '/api/project/recent', { path });
  clearRecent = () => this.request<{ recent: string[] }>('DELETE', '/api/project/recent/all');
  ls = (path: string) => this.request<FolderListing>('GET', '/api/project/ls?path=' + encodeURIComponent(path));

  // Dashboard
  data = () => this.request<Dashboard>('GET', '/api/data');

  // Snapshots and autosave
  snapshot = (dryRun: boolean) => this.request<SnapshotReport>('POST', '/api/snapshot', { dry_run: dryRun });
  status = () => this.request<AutosaveStatus>('GET', '/api/snapshot/status');
  autosave = (reason: string) =>
    this.request<AutosaveOutcome>('POST', '/api/snapshot/auto?reason=' + encodeURIComponent(reason));
  setAutosave = (enabled: boolean) => this.request<AutosaveStatus>('PUT', '/api/snapshot/auto/enabled', { enabled });

  // Challenge and exclusions
  saveChallenge = (body: ChallengeBody) => this.request<{ ok: true }>('POST', '/api/challenge', body);
  setRest = (rest_weekdays: number[], days_off: string[]) =>
    this.request<{ ok: true; work_days: number }>('POST', '/api/challenge/rest', { rest_weekdays, days_off });
  setManual = (date: string, words: number) =>
    this.request<{ ok: true; date: string; words: number }>('POST', '/api/challenge/manual', { date, words });
  exclude = (file: string, excluded: boolean) =>
    this.request<{ excluded: string[] }>('PUT', '/api/exclude', { file, excluded });

  // Settings and resets
  saveSettings = (body: SettingsBody) => this.request<{ ok: true }>('POST', '/api/settings', body);
  setTheme = (theme: string) => this.request<{ ok: true }>('POST', '/api/settings/theme', { theme });
  match = (pattern: string, signal?: AbortSignal) =>
    this.request<PatternPreview>('GET', '/api/settings/match?pattern=' + encodeURIComponent(pattern), undefined, signal);
  reset = (what: ResetKind, keepPattern = false) =>
    this.request<ResetResult>('POST', '/api/reset', keepPattern ? { what, keep_pattern: true } : { what });
  resetPreview = () => this.request<SettingsResetPreview>('GET', '/api/reset/settings');
}

/** Asks for an autosave as the page is hidden or closed; the request outlives the page. */
export function autosaveOnLeave(reason: 'hidden' | 'close'): void {
  try {
    void fetch('/api/snapshot/auto?reason=' + reason, { method: 'POST', keepalive: true }).catch(() => undefined);
  } catch {
    // The page is going away; nothing to tell anyone.
  }
}

export const api = new Client();
