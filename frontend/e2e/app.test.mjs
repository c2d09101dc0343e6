// End-to-end tests: the built interface against the real tallyleaf-gui, in Debian's chromium.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { DIST, GUI, axeProblems, shot, startBrowser, startServer, tempDir, watchPaint, words, writeBook } from './harness.mjs';

const THEMES = ['parchment', 'cobalt', 'juniper', 'paper', 'rosa', 'amethyst', 'lagoon', 'night'];
const VIEWS = ['/', '/chapters', '/challenge', '/history', '/settings', '/open'];

assert.ok(existsSync(join(DIST, 'index.html')), 'build the interface first (npm run build)');
assert.ok(existsSync(GUI), `build ${GUI} first`);

/** @typedef {import('playwright-core').Page} Page */
/** @typedef {import('./harness.mjs').Server} Server */
/** @typedef {{ server: Server, browser: import('./harness.mjs').Browser, page: import('./harness.mjs').TestPage }} Session */

/** @param {Page} page */
const ready = (page) => page.waitForSelector('main h1');
/**
 * @param {Page} page
 * @param {string} url
 * @param {string} route
 */
async function go(page, url, route) {
  await page.goto(`${url}/#${route}`);
  await ready(page);
}
/**
 * Loads the page afresh (a change of the hash alone reads nothing again).
 * @param {Page} page
 * @param {string} url
 * @param {string} route
 */
async function load(page, url, route) {
  await page.goto('about:blank');
  await go(page, url, route);
}
/**
 * @param {Page} page
 * @param {string} sel
 */
const text = (page, sel) => page.locator(sel).first().innerText();

/**
 * A server and a browser page for the tests of one block, stopped after them.
 * @param {string[]} args
 * @param {Parameters<typeof startBrowser>[0]} [browserOptions]
 */
function session(args, browserOptions) {
  const s = /** @type {Session} */ ({});
  before(async () => {
    s.server = await startServer(args);
    s.browser = await startBrowser(browserOptions);
    s.page = await s.browser.page();
  });
  after(async () => {
    await s.browser?.close();
    await s.server?.stop();
  });
  return s;
}

describe('the page under its own security policy', () => {
  const s = session(['--demo']);

  test('loads without breaking the policy and without errors', async () => {
    const { server, page } = s;
    const res = await page.goto(server.url + '/');
    assert.ok(res, 'the page answers');
    assert.match(res.headers()['content-security-policy'] ?? '', /script-src 'self'/);
    await ready(page);
    for (const route of VIEWS) await go(page, server.url, route);
    assert.deepEqual(page.errors, []);
  });
});

describe('the demo book', () => {
  const s = session([]);

  test('opens from the picker and shows its totals', async () => {
    const { server, page } = s;
    await go(page, server.url, '/');
    await page.getByRole('button', { name: 'Try the demo book' }).click();
    await page.waitForSelector('#total-h');
    assert.equal(await text(page, '#total-h'), '198,521');
    assert.match(await text(page, 'aside'), /Wed Nov 11/);
  });

  test('the chapter table sorts by any column with the keyboard', async () => {
    const { server, page } = s;
    await go(page, server.url, '/chapters');
    assert.equal(await page.locator('tbody tr').count(), 33);
    const words = page.getByRole('button', { name: /^Words/ });
    await words.focus();
    await page.keyboard.press('Enter');
    assert.match(await page.locator('th[aria-sort="descending"]').innerText(), /^Words/i);
    assert.match(await page.locator('tbody tr').first().innerText(), /Piano/);
    await page.keyboard.press('Enter');
    assert.match(await page.locator('tbody tr').first().innerText(), /The Barber's Chair|Liberty|Redemption|Fire/);
  });

  test('leaving a chapter out changes the totals, and counting it again restores them', async () => {
    const { server, page } = s;
    await go(page, server.url, '/chapters');
    await page.getByRole('checkbox', { name: 'Count chap07-piano.md' }).uncheck();
    await page.getByText('Left out of the count').waitFor();
    await go(page, server.url, '/');
    assert.equal(await text(page, '#total-h'), '179,337');
    await go(page, server.url, '/chapters');
    await page.getByRole('checkbox', { name: /Count chap07-piano.md again/ }).check();
    await page.getByText('Left out of the count').waitFor({ state: 'detached' });
    await go(page, server.url, '/');
    assert.equal(await text(page, '#total-h'), '198,521');
  });

  test('the challenge shows its figures, calendar and outlook', async () => {
    const { server, page } = s;
    await go(page, server.url, '/challenge');
    const body = await text(page, 'main');
    assert.match(body, /November Challenge/);
    assert.match(body, /15,012/);
    assert.match(body, /\+1,203/);
    assert.match(body, /November 2026/);
    assert.match(body, /Milestones/);
  });

  test('the snapshot dialog previews, saves, shows its log and closes on Escape', async () => {
    const { server, page } = s;
    await go(page, server.url, '/history');
    const opener = page.getByRole('button', { name: 'Save snapshot…' });
    await opener.click();
    const dialog = page.getByRole('dialog', { name: "Save today's snapshot" });
    await dialog.getByText('The full log').waitFor();
    assert.match((await dialog.locator('pre').textContent()) ?? '', /Snapshot \(DRY RUN\)/);
    await dialog.getByRole('button', { name: 'Save snapshot' }).click();
    await dialog.getByText('Saved.').waitFor();
    assert.match(await dialog.locator('pre').innerText(), /Demo mode: saved in memory only/);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Save snapshot…');
  });
});

describe('a book in a folder', () => {
  const root = tempDir('tl-books-');
  const book = writeBook(join(root, 'Novel'), { 'chap01.md': words(120), 'chap02.md': words(80), 'chap03.md': words(40) });
  writeBook(join(root, 'Notes'), { 'ideas.txt': 'not a chapter\n' });
  const s = session([]);
  after(() => rmSync(root, { recursive: true, force: true }));

  test('a folder without chapters suggests the one inside that has them', async () => {
    const { server, page } = s;
    await go(page, server.url, '/open');
    await page.getByLabel('Folder path').fill(root);
    await page.getByRole('button', { name: 'Go' }).click();
    await page.getByRole('button', { name: /Novel.*3 chapters/ }).waitFor();
    await page.getByRole('button', { name: 'Open this folder' }).click();
    const alert = page.getByRole('alert').filter({ hasText: 'No chapter files found' });
    await alert.waitFor();
    await shot(page, 'error-no-chapters');
    await alert.getByRole('button', { name: /Novel/ }).click();
    await page.waitForSelector('#total-h');
    assert.equal(await text(page, '#total-h'), '240');
  });

  test('opens by browsing into the folder', async () => {
    const { server, page } = s;
    await server.api('POST', '/api/project/close');
    await go(page, server.url, '/open');
    await page.getByLabel('Folder path').fill(root);
    await page.getByRole('button', { name: 'Go' }).click();
    await page.getByRole('list', { name: /^Folders in/ }).getByRole('button', { name: /Novel/ }).click();
    await page.getByText('3 chapter files in this folder').waitFor();
    await page.getByRole('button', { name: 'Open this folder' }).click();
    await page.waitForSelector('#total-h');
    assert.equal(await text(page, '#total-h'), '240');
    assert.match(await text(page, 'aside'), /Novel/);
  });

  test('sets up a challenge', async () => {
    const { server, page } = s;
    await go(page, server.url, '/challenge');
    await page.getByLabel('Goal (net new words)').fill('5000');
    await page.getByRole('button', { name: 'Start the challenge' }).click();
    await page.getByText('Challenge set up').waitFor();
    await page.getByRole('button', { name: 'Edit challenge…' }).waitFor();
    assert.match(await text(page, 'main'), /5,000 net new words/);
  });

  test('takes a weekday off', async () => {
    const { server, page } = s;
    await go(page, server.url, '/challenge');
    const days = page.getByRole('group', { name: 'Every week' });
    await days.getByRole('checkbox', { name: 'Sunday' }).check();
    await page.getByRole('button', { name: 'Save days off' }).click();
    await page.getByText(/Days off saved: \d+ writing days/).waitFor();
    assert.deepEqual((await server.api('GET', '/api/data')).daily.rest_weekdays, [6]);
    await load(page, server.url, '/challenge');
    assert.ok(await page.getByRole('group', { name: 'Every week' }).getByRole('checkbox', { name: 'Sunday' }).isChecked());
  });

  test('logs words written away from the manuscript', async () => {
    const { server, page } = s;
    // Words can be logged only for days the challenge has had, so move its start back.
    const iso = (/** @type {number} */ offset) => new Date(Date.now() + offset * 86400000).toISOString().slice(0, 10);
    await server.api('POST', '/api/challenge', { start: iso(-3), end: iso(26), goal: 5000 });
    await load(page, server.url, '/challenge');
    await page.getByLabel('Words', { exact: true }).fill('640');
    await page.getByRole('button', { name: 'Log words' }).click();
    await page.getByText(/640 words logged for/).waitFor();
    assert.equal(Object.values((await server.api('GET', '/api/data')).daily.manual)[0], 640);
    await page.getByRole('button', { name: /Remove the words logged for/ }).click();
    await page.getByText(/Removed the words logged for/).waitFor();
  });

  test('saves a snapshot and shows it in the history', async () => {
    const { server, page } = s;
    await go(page, server.url, '/history');
    await page.getByRole('button', { name: 'Save snapshot…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'Save snapshot' }).click();
    await dialog.getByText('Saved.').waitFor();
    assert.match(await dialog.locator('pre').innerText(), /Saved to \.tallyleaf_history\.json/);
    await dialog.getByRole('button', { name: 'Close', exact: true }).first().click();
    await page.getByRole('heading', { name: 'Snapshots' }).waitFor();
    assert.match(await text(page, 'main table'), /240/);
    assert.ok(existsSync(join(book, '.tallyleaf_history.json')));
  });

  test('a chapter changed on disk shows up through the change counter', async () => {
    const { server, page } = s;
    await go(page, server.url, '/');
    const before = (await server.api('GET', '/api/snapshot/status')).rev;
    writeFileSync(join(book, 'chap03.md'), words(540));
    // Ask for the save the folder watcher would make; it raises the change counter.
    await server.api('POST', '/api/snapshot/auto?reason=change');
    assert.ok((await server.api('GET', '/api/snapshot/status')).rev > before);
    await page.waitForFunction(() => document.querySelector('#total-h')?.textContent === '740', null, { timeout: 15000 });
  });

  test('settings check a pattern as it is typed', async () => {
    const { server, page } = s;
    await go(page, server.url, '/settings');
    await page.getByLabel('Chapter files are named like').fill('chap0[12].md');
    await page.locator('#pattern-check').getByText('Finds 2 files').waitFor();
    await page.getByLabel('Chapter files are named like').fill('*.txt');
    await page.locator('#pattern-check').getByText('Finds no chapter files').waitFor();
  });

  test("removing today's snapshot asks first and says what is backed up", async () => {
    const { server, page } = s;
    await go(page, server.url, '/settings');
    await page.getByRole('button', { name: "Remove today's snapshot…" }).click();
    const dialog = page.getByRole('dialog', { name: "Remove today's snapshot" });
    assert.match(await dialog.innerText(), /\.tallyleaf_history\.json\.bak/);
    await dialog.getByRole('button', { name: "Remove today's snapshot" }).click();
    await page.getByText(/Removed today's snapshot/).waitFor();
    assert.ok(existsSync(join(book, '.tallyleaf_history.json.bak')));
    await go(page, server.url, '/history');
    assert.match(await text(page, 'main'), /No snapshots yet/);
  });

  test('reset everything closes the book and empties the recent list', async () => {
    const { server, page } = s;
    await go(page, server.url, '/settings');
    await page.getByRole('button', { name: 'Reset everything…' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Reset everything' }).click();
    await page.getByRole('heading', { name: 'Open your book' }).waitFor();
    assert.match(await text(page, 'main'), /Books you open will be listed here/);
    assert.ok(existsSync(join(book, '.tallyleaf_challenge.json.bak')));
  });
});

/**
 * A book in a temporary folder as a writer has it a few days into a challenge:
 * chapters short, in range and long, one left out, a snapshot and a goal.
 * @param {Server} server
 * @param {string} dir
 */
async function preparedBook(server, dir) {
  writeBook(dir, {
    'chap01-arrival.md': '# Arrival\n\n' + words(260, 'a'),
    'chap02-the-mill.md': '# The Mill\n\n' + words(180, 'b'),
    'chap03-letters.md': '# Letters\n\n' + words(90, 'c'),
    'chap04-winter.md': '# Winter\n\n' + words(330, 'd'),
    'chap05-scraps.md': words(40, 'e'),
  });
  await server.api('POST', '/api/project/open', { path: dir });
  await server.api('POST', '/api/settings', { chapters: 8, min: 150, max: 300, pattern: 'chap*.md' });
  const { today } = await server.api('GET', '/api/data');
  const shift = (/** @type {number} */ n) => new Date(Date.parse(today + 'T00:00:00Z') + n * 86400000).toISOString().slice(0, 10);
  await server.api('POST', '/api/challenge', { name: 'Spring Draft', start: shift(-3), end: shift(26), goal: 20000 });
  await server.api('PUT', '/api/exclude', { file: 'chap05-scraps.md', excluded: true });
  await server.api('POST', '/api/snapshot', { dry_run: false });
  writeFileSync(join(dir, 'chap03-letters.md'), '# Letters\n\n' + words(240, 'c'));
}

/**
 * The demo and a prepared folder, each in a server of its own.
 * @param {Parameters<typeof startBrowser>[0]} browserOptions
 */
function books(browserOptions) {
  const root = tempDir('tl-themes-');
  const demo = session(['--demo'], browserOptions);
  const folder = session([], browserOptions);
  before(async () => {
    await preparedBook(folder.server, join(root, 'Spring'));
  });
  after(() => rmSync(root, { recursive: true, force: true }));
  return { demo, folder };
}

const shotName = (/** @type {string[]} */ ...parts) => parts.join('-').replace(/\//g, '') || 'overview';

describe('every view in every theme', () => {
  const sessions = books({ bypassCSP: true });

  for (const theme of THEMES) {
    test(`${theme}: no serious or critical accessibility problem`, async () => {
      const problems = [];
      for (const [book, s] of Object.entries(sessions)) {
        const { server, page } = s;
        await server.api('POST', '/api/settings/theme', { theme });
        for (const route of VIEWS) {
          await load(page, server.url, route);
          assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
          for (const p of await axeProblems(page)) problems.push(`${book} ${route}: ${p}`);
          // At 940 pixels the chapter table shows every column without scrolling sideways.
          const hidden = await page.evaluate(() => [...document.querySelectorAll('.table-card')].filter((e) => e.scrollWidth > e.clientWidth + 1).length);
          if (hidden) problems.push(`${book} ${route}: the chapter table scrolls sideways`);
          await shot(page, shotName(theme, book, route === '/' ? 'overview' : route));
        }
      }
      const { server, page } = sessions.folder;
      await go(page, server.url, '/settings');
      await page.getByRole('button', { name: 'Reset the settings…' }).click();
      for (const p of await axeProblems(page)) problems.push(`reset dialog: ${p}`);
      await page.keyboard.press('Escape');
      await go(page, server.url, '/history');
      await page.getByRole('button', { name: 'Save snapshot…' }).click();
      await page.getByRole('dialog').getByText('The full log').waitFor();
      for (const p of await axeProblems(page)) problems.push(`snapshot dialog: ${p}`);
      await shot(page, shotName(theme, 'snapshot-dialog'));
      await page.keyboard.press('Escape');
      assert.deepEqual(problems, []);
    });
  }
});

describe('a wide screen', () => {
  const sessions = books({ width: 1600, height: 1000 });

  for (const theme of ['parchment', 'paper', 'night', 'cobalt', 'juniper']) {
    test(`${theme}: every view fits without sideways scrolling`, async () => {
      for (const [book, s] of Object.entries(sessions)) {
        const { server, page } = s;
        await server.api('POST', '/api/settings/theme', { theme });
        for (const route of VIEWS) {
          await load(page, server.url, route);
          assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `${book} ${route}`);
          await shot(page, shotName('wide', theme, book, route === '/' ? 'overview' : route));
        }
      }
    });
  }
});

describe('the dialogs and marks of a book in a folder', () => {
  const root = tempDir('tl-dialogs-');
  const book = writeBook(join(root, 'Draft'), { 'chap01.md': words(120), 'chap02.md': words(80), 'chap03.md': words(40) });
  /** @type {Record<string, string>} */
  const texts = {};
  for (let i = 1; i <= 12; i++) texts[`part${String(i).padStart(2, '0')}.txt`] = words(60, `p${i}x`);
  const plain = writeBook(join(root, 'Plain'), texts);
  const s = session([]);
  after(() => rmSync(root, { recursive: true, force: true }));
  const shift = (/** @type {string} */ today, /** @type {number} */ n) => new Date(Date.parse(today + 'T00:00:00Z') + n * 86400000).toISOString().slice(0, 10);

  test("the snapshot dialog does not call a save the first when today's snapshot is there", async () => {
    const { server, page } = s;
    // Opening saves today's snapshot.
    await server.api('POST', '/api/project/open', { path: book });
    assert.equal((await server.api('GET', '/api/data')).snapshot_today.saved, true);
    await load(page, server.url, '/');
    await page.getByRole('button', { name: 'Save snapshot…' }).click();
    const dialog = page.getByRole('dialog', { name: "Save today's snapshot" });
    await dialog.getByText('The full log').waitFor();
    const said = await dialog.innerText();
    assert.doesNotMatch(said, /first snapshot|this will be the first/);
    assert.match(said, /Saving replaces today's earlier snapshot of 240 words/);
    assert.match((await dialog.locator('pre').textContent()) ?? '', /Last snapshot {4}: none before today/);
    await page.keyboard.press('Escape');
  });

  test('the history marks a day added and corrected again as edited once', async () => {
    const { server, page } = s;
    const { today } = await server.api('GET', '/api/data');
    await server.api('POST', '/api/extras/snapshot', { date: shift(today, -1), total: 150 });
    await server.api('POST', '/api/extras/snapshot', { date: shift(today, -1), total: 180 });
    await load(page, server.url, '/history');
    const row = page.locator('main tbody tr').filter({ hasText: '180' });
    assert.equal(await row.locator('td').last().innerText(), 'edited');
  });

  test('editing the goal keeps the starting line, and a new one says what it does first', async () => {
    const { server, page } = s;
    const { today } = await server.api('GET', '/api/data');
    await server.api('POST', '/api/challenge', { name: 'Draft', start: shift(today, -3), end: shift(today, 26), goal: 5000 });
    writeFileSync(join(book, 'chap03.md'), words(540));
    await load(page, server.url, '/challenge');
    await page.getByRole('button', { name: 'Edit challenge…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Challenge setup' });
    const keep = dialog.getByRole('radio', { name: /Keep the starting line \(240 words/ });
    assert.ok(await keep.isChecked());
    await dialog.getByText('the progress stays at +500 net words').waitFor();
    await dialog.getByRole('radio', { name: /The book as it is now/ }).check();
    await dialog.getByText(/A new starting line of 740 words, the book as it is now: the progress starts again from 0 today/).waitFor();
    await keep.check();
    await dialog.getByLabel('Goal (net new words)').fill('6000');
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await page.getByText('Challenge updated.').waitFor();
    const { daily } = await server.api('GET', '/api/data');
    assert.equal(daily.goal, 6000);
    assert.equal(daily.baseline, 240);
    assert.equal(daily.stats.net, 500);
  });

  test('the sidebar shows autosave pausing without a reload', async () => {
    const { server, page } = s;
    await go(page, server.url, '/');
    await server.api('POST', '/api/reset', { what: 'today-snapshot' });
    await page.getByText('No snapshot saved today yet.').waitFor({ timeout: 15000 });
    const outcome = await server.api('POST', '/api/snapshot/auto?reason=change');
    assert.equal(outcome.status, 'paused');
    await page.locator('aside .autosave').getByText('Paused', { exact: true }).waitFor({ timeout: 15000 });
    assert.match(await text(page, 'aside .autosave'), /autosave is paused until tomorrow/);
  });

  test('worth a look names the first few files of a long list and the rest on request', async () => {
    const { server, page } = s;
    await server.api('POST', '/api/settings', { chapters: 12, min: 50, max: 100, pattern: '*.txt' });
    await server.api('POST', '/api/project/open', { path: plain });
    await load(page, server.url, '/');
    const look = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Worth a look' }) });
    assert.match(await look.innerText(), /part01\.txt, part02\.txt, part03\.txt, part04\.txt, part05\.txt and 7 more/);
    assert.doesNotMatch(await look.innerText(), /part06\.txt/);
    await look.getByRole('button', { name: 'Show all 12 files' }).click();
    assert.match(await look.innerText(), /part01\.txt, .*part12\.txt\. A copy/);
  });

  test('resetting the settings names the chapters the default pattern would drop, and can keep the pattern', async () => {
    const { server, page } = s;
    await server.api('POST', '/api/settings/theme', { theme: 'night' });
    await go(page, server.url, '/settings');
    await page.getByRole('button', { name: 'Reset the settings…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Reset the settings' });
    await dialog.getByText('These settings go back to how they started:').waitFor();
    const said = await dialog.innerText();
    assert.match(said, /Theme: Night → Parchment/);
    assert.match(said, /Under the default pattern chap\*\.md, 12 chapters that count now would stop counting: 12 Plain text files \(\.txt\)/);
    const keep = dialog.getByRole('checkbox', { name: 'Keep my chapter pattern (*.txt)' });
    assert.ok(await keep.isChecked());
    await dialog.getByRole('button', { name: 'Reset the settings' }).click();
    await page.getByText('Removed settings.').waitFor();
    const data = await server.api('GET', '/api/data');
    assert.equal(data.settings.pattern, '*.txt');
    assert.equal(data.settings.theme, undefined);
    assert.equal(data.settings.chapters, 33);
    assert.equal(data.summary.total, 720);
  });
});

describe('the layout at every size', () => {
  const s = session(['--demo']);

  test('a message never lies over a control of the page', async () => {
    const { server, page } = s;
    await page.setViewportSize({ width: 940, height: 620 });
    await load(page, server.url, '/settings');
    await page.getByLabel('Count chapter headings as words').check();
    await page.getByRole('button', { name: 'Save settings' }).click();
    await page.getByRole('status').filter({ hasText: 'Settings saved.' }).waitFor();
    // Each control brought to the foot of the window, where the messages are, in turn.
    const covered = await page.evaluate(() => {
      const hits = [];
      for (const el of document.querySelectorAll('input, button, select, a[href]')) {
        if (el.closest('.toast') || !(el instanceof HTMLElement) || !el.offsetParent) continue;
        el.scrollIntoView({ block: 'end' });
        const c = el.getBoundingClientRect();
        for (const t of document.querySelectorAll('.toast')) {
          const r = t.getBoundingClientRect();
          if (c.left < r.right && r.left < c.right && c.top < r.bottom && r.top < c.bottom) hits.push(el.getAttribute('aria-label') || el.textContent?.trim() || el.closest('label')?.textContent?.trim() || el.outerHTML);
        }
      }
      return hits;
    });
    assert.deepEqual(covered, []);
    await page.getByLabel('Count chapter headings as words').uncheck();
    await page.getByRole('button', { name: 'Save settings' }).click();
  });

  test('the views widen on a wide screen', async () => {
    const { server, page } = s;
    const mainWidth = () => page.evaluate(() => /** @type {HTMLElement} */ (document.querySelector('main')).getBoundingClientRect().width);
    await page.setViewportSize({ width: 1600, height: 1000 });
    await load(page, server.url, '/');
    const at1600 = await mainWidth();
    await page.setViewportSize({ width: 2560, height: 1440 });
    await load(page, server.url, '/');
    const at2560 = await mainWidth();
    await shot(page, 'wide-2560-overview');
    assert.ok(at2560 >= 1.4 * at1600, `main is ${at2560} pixels wide at 2560, ${at1600} at 1600`);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  });

  test('the cards of the open page stand level', async () => {
    const { server, page } = s;
    await page.setViewportSize({ width: 1600, height: 1000 });
    await load(page, server.url, '/open');
    await page.getByRole('heading', { name: 'Find the folder' }).waitFor();
    const tops = await page.evaluate(() => [...document.querySelectorAll('main .card')].map((c) => Math.round(c.getBoundingClientRect().top)));
    assert.equal(tops.length, 2);
    assert.equal(tops[0], tops[1]);
  });

  test("the calendar's shades stand apart in every theme", async () => {
    const { server, page } = s;
    await page.setViewportSize({ width: 940, height: 620 });
    /** @type {string[]} */
    const close = [];
    for (const theme of THEMES) {
      await server.api('POST', '/api/settings/theme', { theme });
      await load(page, server.url, '/challenge');
      // The key's swatches from nothing written to half again the goal, each against the one before.
      const ratios = await page.evaluate(() => {
        const ctx = /** @type {CanvasRenderingContext2D} */ (document.createElement('canvas').getContext('2d'));
        const luminance = (/** @type {Element} */ el) => {
          ctx.fillStyle = getComputedStyle(el).backgroundColor;
          ctx.fillRect(0, 0, 1, 1);
          const [r, g, b] = [...ctx.getImageData(0, 0, 1, 1).data].map((v) => {
            const c = v / 255;
            return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
          });
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const l = [0, 1, 2, 3, 4].map((i) => luminance(/** @type {Element} */ (document.querySelector(`.key .k.l${i}`))));
        return l.slice(1).map((v, i) => (Math.max(v, l[i]) + 0.05) / (Math.min(v, l[i]) + 0.05));
      });
      ratios.forEach((r, i) => r < 1.2 && close.push(`${theme}: level ${i} and ${i + 1} at ${r.toFixed(2)}:1`));
    }
    await server.api('POST', '/api/settings/theme', { theme: 'parchment' });
    assert.deepEqual(close, []);
  });
});

describe('chart lettering', () => {
  const root = tempDir('tl-charts-');
  const book = writeBook(join(root, 'Million'), { 'chap01.md': words(1000) });
  const s = session(['-d', book]);
  after(() => rmSync(root, { recursive: true, force: true }));

  test('every axis label fits inside its chart and stands clear of the others', async () => {
    const { server, page } = s;
    const { today } = await server.api('GET', '/api/data');
    const day = (/** @type {number} */ n) => new Date(Date.parse(today + 'T00:00:00Z') + n * 86400000).toISOString().slice(0, 10);
    // A week of snapshots long ago, then one today, all near a million words.
    const history = [-60, -59, -58, -57, -56, -55, 0].map((n, i) => ({ date: day(n), total: 999990 + i * 2 }));
    writeFileSync(join(book, '.tallyleaf_history.json'), JSON.stringify(history, null, 2));
    // A month-long challenge ending on a day of the month with two figures, its last date at the chart's right end.
    let end = 10;
    while (Number(day(end).slice(8)) < 20) end++;
    await server.api('POST', '/api/challenge', { name: 'Long Book', start: day(end - 30), end: day(end), goal: 1000000 });
    const problems = [];
    for (const [width, height] of [[940, 620], [1600, 1000], [2560, 1440]]) {
      await page.setViewportSize({ width, height });
      for (const route of ['/history', '/challenge']) {
        await load(page, server.url, route);
        await page.waitForSelector('figure.chart svg text');
        const found = await page.evaluate(() =>
          [...document.querySelectorAll('figure.chart svg')].flatMap((svg) => {
            const box = svg.getBoundingClientRect();
            const labels = [...svg.querySelectorAll('text')].map((t) => ({ text: t.textContent, r: t.getBoundingClientRect() }));
            const out = labels.filter(({ r }) => r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5).map((l) => `"${l.text}" is cut off`);
            labels.forEach((a, i) => labels.slice(i + 1).forEach((b) => {
              if (a.r.left < b.r.right && b.r.left < a.r.right && a.r.top < b.r.bottom && b.r.top < a.r.bottom) out.push(`"${a.text}" runs into "${b.text}"`);
            }));
            return out;
          }),
        );
        for (const f of found) problems.push(`${width} ${route}: ${f}`);
        await shot(page, shotName('labels', String(width), route));
      }
    }
    assert.deepEqual(problems, []);
  });
});

describe('when TallyLeaf stops', () => {
  const root = tempDir('tl-lost-');
  const book = writeBook(join(root, 'Novel'), { 'chap01.md': words(120), 'chap02.md': words(80) });
  const s = session(['-d', book]);
  after(() => rmSync(root, { recursive: true, force: true }));

  test('the page says it lost touch, keeps what it shows, and recovers when TallyLeaf is back', async () => {
    const { server, page } = s;
    await go(page, server.url, '/');
    await page.waitForSelector('#total-h');
    await server.halt();
    const banner = page.getByRole('status').filter({ hasText: 'Lost touch with TallyLeaf' });
    await banner.waitFor();
    assert.equal(await text(page, '#total-h'), '200');
    await shot(page, 'error-lost-server');
    await server.restart();
    await banner.waitFor({ state: 'detached' });
    assert.equal(await text(page, '#total-h'), '200');
  });
});

describe('a book of 200 chapters', () => {
  const root = tempDir('tl-big-');
  /** @type {Record<string, string>} */
  const chapters = {};
  for (let i = 1; i <= 200; i++) chapters[`chap${String(i).padStart(3, '0')}.md`] = `# Chapter ${i}\n\n` + words(5000, `w${i}x`);
  const book = writeBook(join(root, 'Saga'), chapters);
  const s = /** @type {Session} */ ({});
  before(async () => {
    s.server = await startServer(['-d', book]);
    s.browser = await startBrowser();
    s.page = await s.browser.page();
    await s.page.addInitScript(watchPaint);
  });
  after(async () => {
    await s.browser?.close();
    await s.server?.stop();
    rmSync(root, { recursive: true, force: true });
  });

  test('paints its dashboard, and reloads after a change without moving anything', async (t) => {
    const { server, page } = s;
    const paints = [];
    for (let i = 0; i < 5; i++) {
      // Leaving the page asks for the "close" autosave; let it finish before the next load.
      await page.goto('about:blank');
      await server.api('GET', '/api/data');
      await go(page, server.url, '/');
      await page.waitForFunction(() => window.__tl?.painted != null);
      paints.push(
        await page.evaluate(() => ({
          // Waited for above, so set.
          painted: /** @type {number} */ (window.__tl.painted),
          data: /** @type {PerformanceResourceTiming[]} */ (performance.getEntriesByType('resource')).filter((e) => e.name.endsWith('/api/data')).map((e) => e.responseEnd),
        })),
      );
    }
    const ms = (/** @type {number} */ v) => `${v.toFixed(0)} ms`;
    for (const p of paints) t.diagnostic(`dashboard painted ${ms(p.painted)} after the page load began (its record read by ${p.data.map(ms).join(', ')})`);
    assert.ok(paints.every((p) => p.data.length === 1), 'the dashboard record is read once a load');
    assert.equal(await text(page, '#total-h'), '1,000,000');

    // A chapter grows on disk; the page reloads through the change counter.
    await page.evaluate(() => (window.__tl.shifts = []));
    writeFileSync(join(book, 'chap007.md'), '# Chapter 7\n\n' + words(5400, 'w7x'));
    await server.api('POST', '/api/snapshot/auto?reason=change');
    await page.waitForFunction(() => document.querySelector('#total-h')?.textContent === '1,000,400', null, { timeout: 20000 });
    const cls = await page.evaluate(() => window.__tl.shifts.reduce((a, e) => a + e.value, 0));
    t.diagnostic(`layout shift while the dashboard reloaded: ${cls.toFixed(4)}`);
    assert.equal(cls, 0);
  });
});

/**
 * A folder with a history already in it, opened by a server: chapters, and
 * snapshots `{ days before today: chapters }` (totals summed), written before
 * the folder is opened.
 * @param {Server} server
 * @param {string} dir
 * @param {Record<string, string>} chapters
 * @param {Record<number, Record<string, number>>} snapshots
 */
async function bookWithHistory(server, dir, chapters, snapshots) {
  writeBook(dir, chapters);
  const { today } = await server.api('GET', '/api/data');
  const shift = (/** @type {number} */ n) => new Date(Date.parse(today + 'T00:00:00Z') + n * 86400000).toISOString().slice(0, 10);
  const history = Object.entries(snapshots)
    .map(([ago, counts]) => ({ date: shift(-Number(ago)), total: Object.values(counts).reduce((a, b) => a + b, 0), counter: 2, chapters: counts }))
    .sort((a, b) => a.date.localeCompare(b.date));
  writeFileSync(join(dir, '.tallyleaf_history.json'), JSON.stringify(history, null, 2));
  await server.api('POST', '/api/project/open', { path: dir });
  return { today, shift };
}

describe('a folder whose chapters the pattern misses', () => {
  const root = tempDir('tl-others-');
  const book = writeBook(join(root, 'Letters'), { 'one.txt': words(30), 'two.txt': words(20), 'three.txt': words(10) });
  const s = session([]);
  after(() => rmSync(root, { recursive: true, force: true }));

  test('the overview names the files and offers the pattern that counts them', async () => {
    const { server, page } = s;
    const settings = { chapters: 3, min: 10, max: 100 };
    await server.api('POST', '/api/settings', { ...settings, pattern: '*.txt' });
    await server.api('POST', '/api/project/open', { path: book });
    await server.api('POST', '/api/settings', { ...settings, pattern: 'chap*.md' });
    await load(page, server.url, '/');
    await page.getByText('No file here matches chap*.md, but the folder has 3 Plain text files.').waitFor();
    await page.getByRole('button', { name: 'Try the pattern *.txt…' }).click();
    const pattern = page.getByLabel('Chapter files are named like');
    await pattern.waitFor();
    assert.equal(await pattern.inputValue(), '*.txt');
    await page.locator('#pattern-check').getByText('Finds 3 files').waitFor();
    await page.getByRole('button', { name: 'Save settings' }).click();
    await page.getByText('Settings saved.').waitFor();
    await go(page, server.url, '/');
    assert.equal(await text(page, '#total-h'), '60');
  });
});

describe('the folder browser', () => {
  const root = tempDir('tl-browse-');
  writeBook(join(root, 'Novel'), { 'chap01.md': words(50) });
  const s = session([]);
  after(() => rmSync(root, { recursive: true, force: true }));

  test('says why it shows the home folder, and that a folder holds no chapters before it is opened', async () => {
    const { server, page } = s;
    await go(page, server.url, '/open');
    const gone = join(root, 'Gone');
    await page.getByLabel('Folder path').fill(gone);
    await page.getByRole('button', { name: 'Go' }).click();
    await page.getByText(`There is no folder at ${gone}, so the list shows your home folder.`).waitFor();
    await page.getByLabel('Folder path').fill(root);
    await page.getByRole('button', { name: 'Go' }).click();
    await page.getByRole('button', { name: /Novel.*1 chapter/ }).waitFor();
    assert.equal(await page.getByText('There is no folder at').count(), 0);
    await page.getByText('No chapter files in this folder under the current pattern (chap*.md). You can still open it to see what TallyLeaf finds inside.').waitFor();
    const open = page.getByRole('button', { name: 'Open this folder' });
    assert.ok(await open.isEnabled());
    await open.click();
    await page.getByRole('alert').filter({ hasText: 'No chapter files found' }).waitFor();
  });
});

describe('a challenge under way', () => {
  const root = tempDir('tl-outlook-');
  const s = session([]);
  after(() => rmSync(root, { recursive: true, force: true }));

  test('names each finish date by the pace it comes from, and a first day off projects no words', async () => {
    const { server, page } = s;
    const { today, shift } = await bookWithHistory(server, join(root, 'Draft'), { 'chap01.md': words(400) }, { 4: { 'chap01.md': 100 }, 1: { 'chap01.md': 400 } });
    await server.api('POST', '/api/challenge', { name: 'Draft', start: shift(-3), end: shift(26), goal: 50000 });
    await load(page, server.url, '/challenge');
    const body = await text(page, 'main');
    assert.match(body, /Finish at your average so far \(75 a writing day\): [A-Z][a-z]{2} \d+/);
    assert.match(body, /Finish at your recent rate: [A-Z][a-z]{2} \d+/);
    assert.doesNotMatch(body, /At that rate|would finish/);

    // A challenge that starts today, on a day off: nothing is written yet.
    await server.api('POST', '/api/challenge', { name: 'Draft', start: today, end: shift(29), goal: 50000 });
    await server.api('POST', '/api/challenge/rest', { rest_weekdays: [(new Date(today + 'T00:00:00Z').getUTCDay() + 6) % 7], days_off: [] });
    await load(page, server.url, '/challenge');
    assert.match(await text(page, 'section[aria-labelledby="stats-h"]'), /Projected at the end\s+no words yet/);
  });
});

describe('chapter changes', () => {
  const root = tempDir('tl-renamed-');
  const s = session([]);
  after(() => rmSync(root, { recursive: true, force: true }));

  test('a chapter renamed with its words unchanged shows once, as renamed', async () => {
    const { server, page } = s;
    const before = { 'chap01.md': 200, 'chap02.md': 150 };
    const { shift } = await bookWithHistory(server, join(root, 'Tale'), { 'chap01.md': words(200), 'chap02-harbour.md': words(150) }, { 5: before, 1: before });
    await server.api('POST', '/api/challenge', { name: 'Tale', start: shift(-3), end: shift(26), goal: 5000 });
    await load(page, server.url, '/challenge');
    const changes = page.locator('ul.changes');
    await changes.waitFor();
    const items = await changes.locator('li').allInnerTexts();
    assert.equal(items.length, 1);
    assert.match(items[0], /^chap02-harbour\.md \(renamed from chap02\.md\)\s+renamed$/);
  });
});

describe('a long challenge', () => {
  const root = tempDir('tl-years-');
  const s = session([]);
  after(() => rmSync(root, { recursive: true, force: true }));

  test('dates outside this year show their year', async () => {
    const { server, page } = s;
    const { today, shift } = await bookWithHistory(server, join(root, 'Saga'), { 'chap01.md': words(130) }, { 4: { 'chap01.md': 100 }, 1: { 'chap01.md': 130 } });
    await server.api('POST', '/api/challenge', { name: 'Saga', start: shift(-3), end: shift(1500), goal: 100000 });
    const { outlook } = (await server.api('GET', '/api/data')).daily;
    const first = outlook.milestones[0];
    const [, month, day] = first.eta_date.split('-').map(Number);
    assert.equal(first.eta, `${['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][month - 1]} ${day}`);
    assert.notEqual(first.eta_date.slice(0, 4), today.slice(0, 4));
    await load(page, server.url, '/challenge');
    const milestones = await text(page, 'ol.milestones');
    assert.match(milestones, new RegExp(`10,000\\s+expected ${first.eta}, ${first.eta_date.slice(0, 4)}`));
    assert.match(await text(page, 'main'), new RegExp(`to [A-Z][a-z]{2} \\d+, ${shift(1500).slice(0, 4)} ·`));
  });
});
