// The page's one shared state: the dashboard record, the change counter it was
// read at, the connection, the current view and the messages shown to the writer.
import { ApiError, api, autosaveOnLeave } from './api';
import type { Dashboard, DashboardOpen } from './types';

export interface Notice {
  id: number;
  kind: 'ok' | 'error';
  text: string;
}

export const app = $state({
  data: null as Dashboard | null,
  /** The change counter the shown record belongs to. */
  rev: -1,
  lost: false,
  /** Why the dashboard record could not be read, while there is no record to show. */
  failure: '',
  route: '/',
  notices: [] as Notice[],
  /** A filename pattern offered elsewhere, for the settings to start from once. */
  patternDraft: '',
});

export function openData(): DashboardOpen | null {
  return app.data && app.data.open ? app.data : null;
}

let noticeId = 0;

export function notify(text: string, kind: Notice['kind'] = 'ok'): void {
  const id = ++noticeId;
  app.notices = [...app.notices.slice(-2), { id, kind, text }];
  setTimeout(() => dismiss(id), kind === 'error' ? 12000 : 5000);
}

export function dismiss(id: number): void {
  app.notices = app.notices.filter((n) => n.id !== id);
}

/** The words for any failure: the server's own sentence when there is one. */
export function errorText(err: unknown): string {
  if (err instanceof ApiError) return err.message;
  return 'Something unexpected went wrong in this page. Please try again.';
}

let loading: Promise<void> | null = null;

/** Reads the dashboard record again (one read at a time; a request during a read waits for it). */
export function reload(): Promise<void> {
  if (!loading) {
    loading = (async () => {
      try {
        const data = await api.data();
        // An open project's record carries the change counter it was read at;
        // with nothing open the counter is asked for on its own.
        app.rev = data.open ? data.autosave.rev : await api.status().then((s) => s.rev, () => app.rev);
        app.data = data;
        app.failure = '';
      } catch (err) {
        if (!app.data) app.failure = errorText(err);
        throw err;
      } finally {
        loading = null;
      }
    })();
  }
  return loading;
}

/**
 * Runs a change, then reads the dashboard again. Failures are shown to the
 * writer; the result is undefined then.
 */
export async function act<T>(change: () => Promise<T>, done?: string): Promise<T | undefined> {
  try {
    const result = await change();
    await reload();
    if (done) notify(done);
    return result;
  } catch (err) {
    notify(errorText(err), 'error');
    return undefined;
  }
}

const POLL_MS = 3000;
let timer: ReturnType<typeof setTimeout> | undefined;

async function poll(): Promise<void> {
  timer = undefined;
  if (document.visibilityState === 'visible') {
    try {
      const status = await api.status();
      // Autosave keeps an outcome that holds back or pauses without raising the
      // counter; the page reads the dashboard again to show it like the rest.
      const shown = app.data && app.data.open ? app.data.autosave : null;
      const outcomeMoved = !!shown && (shown.enabled !== status.enabled || JSON.stringify(shown.last) !== JSON.stringify(status.last));
      if (status.rev !== app.rev || outcomeMoved) await reload();
    } catch {
      // The client has already told the page the server is lost and retried.
    }
  }
  timer = setTimeout(poll, POLL_MS);
}

export function navigate(path: string): void {
  if (location.hash !== '#' + path) location.hash = '#' + path;
  else app.route = path;
}

function readRoute(): void {
  app.route = location.hash.replace(/^#/, '') || '/';
}

/** Wires the page to the server: connection banner, routes, polling and the leave autosaves. */
export function start(): void {
  api.onConnection((lost) => (app.lost = lost));
  readRoute();
  window.addEventListener('hashchange', readRoute);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') autosaveOnLeave('hidden');
    else if (timer) {
      clearTimeout(timer);
      void poll();
    }
  });
  window.addEventListener('pagehide', () => autosaveOnLeave('close'));
  // A failed first read is shown in place of the views (app.failure).
  void reload()
    .catch(() => undefined)
    .finally(() => {
      if (!timer) timer = setTimeout(poll, POLL_MS);
    });
}
