import { describe, expect, it, vi } from 'vitest';
import { ApiError, Client, backoff, readableDetail } from '../src/lib/api';

function answer(status: number, body: unknown): Response {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  return new Response(text, { status, headers: { 'Content-Type': 'application/json' } });
}

function client(responses: (Response | Error | DOMException)[], opts: { changeRetries?: number } = {}) {
  const calls: { url: string; init?: RequestInit }[] = [];
  const waits: number[] = [];
  const fetch = vi.fn(async (url: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    calls.push({ url: String(url), init });
    const next = responses.shift();
    if (!next) throw new Error('no more answers');
    if (next instanceof Response) return next;
    throw next;
  });
  const c = new Client({ fetch: fetch as unknown as typeof globalThis.fetch, sleep: async (ms) => void waits.push(ms), ...opts });
  return { c, calls, waits };
}

async function failure(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p;
  } catch (err) {
    if (err instanceof ApiError) return err;
    throw err;
  }
  throw new Error('expected a failure');
}

describe('readable details', () => {
  it.each([
    ['Open a project first.', 'Open a project first.'],
    ['no chapter files were found', 'No chapter files were found.'],
    ["The body field 'pattern' is required.", 'The filename pattern is required.'],
    [
      "The body field 'goal' must be a whole number. The body field 'start' is required.",
      'The goal must be a whole number. The start date is required.',
    ],
    ["The query field 'reason_code' must be a text.", 'The reason code must be a text.'],
    [{ msg: 'not a sentence' }, ''],
    [undefined, ''],
  ])('%j reads %j', (detail, want) => expect(readableDetail(detail)).toBe(want));
});

describe('the client', () => {
  it('answers the parsed record and sends bodies as JSON to the same origin', async () => {
    const { c, calls } = client([answer(200, { excluded: ['a.md'] })]);
    expect(await c.exclude('a.md', true)).toEqual({ excluded: ['a.md'] });
    expect(calls[0].url).toBe('/api/exclude');
    expect(calls[0].init?.method).toBe('PUT');
    expect(JSON.parse(String(calls[0].init?.body))).toEqual({ file: 'a.md', excluded: true });
  });

  it('turns a service refusal into its sentence and keeps the extra fields', async () => {
    const body = {
      detail: "No chapter files found in 'Book'.",
      reason: 'no_chapters',
      folder: '/home/me/Book',
      name: 'Book',
      pattern: 'chap*.md',
      suggestions: [{ path: '/home/me/Book/Drafts', name: 'Drafts', chapters: 12 }],
      other_files: [{ ext: '.docx', label: 'Word', count: 3 }],
      unreadable: [],
      formats: '.md, .txt',
    };
    const err = await failure(client([answer(400, body)]).c.open('/home/me/Book'));
    expect(err.status).toBe(400);
    expect(err.message).toBe("No chapter files found in 'Book'.");
    expect(err.data.reason).toBe('no_chapters');
    expect(err.data.suggestions).toEqual(body.suggestions);
    expect(err.data).not.toHaveProperty('detail');
  });

  it.each([
    [422, { detail: "The body field 'what' is required." }, 'The reset is required.'],
    [404, { detail: 'Not found.' }, 'TallyLeaf does not know that request. Is the application up to date?'],
    [400, { detail: 'Unknown reset.' }, 'Unknown reset.'],
    [422, 'not json', 'Please check what you entered.'],
    [500, 'Internal Server Error', 'Something went wrong inside TallyLeaf (error 500). Your chapter files are safe; please try again.'],
    [403, { detail: 'Cross-origin requests are not allowed.' }, 'Cross-origin requests are not allowed.'],
  ])('status %s with %j reads %j', async (status, body, want) => {
    const err = await failure(client([answer(status, body)]).c.reset('settings'));
    expect(err.message).toBe(want);
    expect(err.status).toBe(status);
  });

  it('notices a lost server, retries a read with growing waits and says when it is back', async () => {
    const down = new TypeError('Failed to fetch');
    const { c, waits } = client([down, down, down, answer(200, { enabled: true, rev: 3, last: null })]);
    const seen: boolean[] = [];
    c.onConnection((lost) => seen.push(lost));
    expect((await c.status()).rev).toBe(3);
    expect(waits).toEqual([500, 1000, 2000]);
    expect(seen).toEqual([true, false]);
    expect(c.lost).toBe(false);
  });

  it('gives up on a change after a few tries and says the application is not answering', async () => {
    const down = new TypeError('Failed to fetch');
    const { c, calls, waits } = client([down, down, down], { changeRetries: 2 });
    const err = await failure(c.snapshot(false));
    expect(err.status).toBe(0);
    expect(err.message).toMatch(/not answering/);
    expect(calls).toHaveLength(3);
    expect(waits).toEqual([500, 1000]);
    expect(c.lost).toBe(false);
  });

  it('does not retry a request the page cancelled', async () => {
    const ctl = new AbortController();
    ctl.abort();
    const { c, calls } = client([new DOMException('aborted', 'AbortError')]);
    await expect(c.match('*.md', ctl.signal)).rejects.toThrow('aborted');
    expect(calls).toHaveLength(1);
  });

  it('encodes query values', async () => {
    const { c, calls } = client([answer(200, { count: 2 }), answer(200, { path: '/' })]);
    await c.match('Drafts/chap 1*.md');
    await c.ls('/home/me/My Book & more');
    expect(calls[0].url).toBe('/api/settings/match?pattern=Drafts%2Fchap%201*.md');
    expect(calls[1].url).toBe('/api/project/ls?path=%2Fhome%2Fme%2FMy%20Book%20%26%20more');
  });

  it('waits at most eight seconds between tries', () => {
    expect([0, 1, 2, 3, 4, 10].map(backoff)).toEqual([500, 1000, 2000, 4000, 8000, 8000]);
  });
});
