// The page's shared state against a stand-in server: the client is replaced by
// one whose change counter the test sets, and the page's clock is a fake one.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const server = vi.hoisted(() => ({ rev: 0, reads: 0 }));

vi.mock('../src/lib/api', () => ({
  ApiError: class extends Error {},
  autosaveOnLeave: () => undefined,
  api: {
    onConnection: () => () => undefined,
    data: async () => {
      server.reads += 1;
      return { open: false };
    },
    status: async () => ({ rev: server.rev }),
  },
}));

describe('polling the change counter', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal('window', { addEventListener: () => undefined });
    vi.stubGlobal('document', { visibilityState: 'visible', addEventListener: () => undefined });
    vi.stubGlobal('location', { hash: '' });
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it.each([
    ['goes up with a change', 5, 6],
    ['starts again at 0 with a restarted server', 5, 0],
  ])('reads the record again when the counter %s', async (_, before, after) => {
    server.rev = before;
    server.reads = 0;
    const { app, start } = await import('../src/lib/state.svelte');
    start();
    await vi.advanceTimersByTimeAsync(0);
    expect(server.reads).toBe(1);
    expect(app.rev).toBe(before);

    server.rev = after;
    await vi.advanceTimersByTimeAsync(3000);
    expect(server.reads).toBe(2);
    expect(app.rev).toBe(after);
  });
});
