// Starts the real TallyLeaf server and a headless Debian chromium for the
// end-to-end tests, and checks pages with axe-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
export const DIST = resolve(here, '..', 'dist');
export const GUI = process.env.TALLYLEAF_GUI ?? resolve(here, '..', '..', 'build', 'tallyleaf-gui');
export const SHOTS = process.env.TALLYLEAF_SHOTS ?? '';
const AXE = require.resolve('axe-core/axe.min.js');

/** @typedef {import('playwright-core').Page & { errors: string[] }} TestPage A page that keeps its script errors. */
/** @typedef {Awaited<ReturnType<typeof startServer>>} Server */
/** @typedef {Awaited<ReturnType<typeof startBrowser>>} Browser */
/** @typedef {import('node:child_process').ChildProcessByStdio<null, import('node:stream').Readable, import('node:stream').Readable>} ServerProcess */

/** @param {string} prefix */
export function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

/**
 * A folder of small Markdown chapters: { 'chap01.md': 'words…' }.
 * @param {string} dir
 * @param {Record<string, string>} chapters
 */
export function writeBook(dir, chapters) {
  mkdirSync(dir, { recursive: true });
  for (const [name, text] of Object.entries(chapters)) writeFileSync(join(dir, name), text);
  return dir;
}

/**
 * @param {number} n
 * @param {string} [seed]
 */
export function words(n, seed = 'word') {
  return Array.from({ length: n }, (_, i) => `${seed}${i % 50}`).join(' ') + '\n';
}

/** @returns {Promise<number>} */
function freePort() {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.once('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {import('node:net').AddressInfo} */ (srv.address());
      srv.close(() => ok(port));
    });
  });
}

/**
 * Runs `tallyleaf-gui --no-open` with its own configuration folder until
 * `stop()`. `restart()` starts it again on the same port and configuration,
 * as a writer would after it was closed.
 * @param {string[]} [args]
 */
export async function startServer(args = []) {
  const port = await freePort();
  const configDir = tempDir('tl-config-');
  const url = `http://127.0.0.1:${port}`;
  /** @type {ServerProcess} */
  let child;
  /** @type {Promise<unknown>} */
  let exited;
  let output = '';

  async function launch() {
    child = spawn(GUI, ['--no-open', '--port', String(port), ...args], {
      env: { ...process.env, TALLYLEAF_STATIC: DIST, TALLYLEAF_CONFIG_DIR: configDir },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stdout.on('data', (b) => (output += b));
    child.stderr.on('data', (b) => (output += b));
    exited = new Promise((r) => child.once('exit', r));
    for (let i = 0; i < 200; i++) {
      if (child.exitCode !== null) throw new Error(`tallyleaf-gui stopped at start:\n${output}`);
      try {
        const res = await fetch(url + '/health');
        if (res.ok) return;
      } catch {
        // not up yet
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`tallyleaf-gui did not answer on ${url}:\n${output}`);
  }

  async function halt() {
    if (child.exitCode === null) child.kill('SIGTERM');
    const timer = setTimeout(() => child.exitCode === null && child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
  }

  await launch();
  return {
    url,
    configDir,
    output: () => output,
    /**
     * Calls the API the way a command-line client would (no Origin header).
     * @param {string} method
     * @param {string} path
     * @param {unknown} [body]
     * @returns {Promise<any>} the answer's JSON, or null for an empty answer
     */
    async api(method, path, body) {
      const res = await fetch(url + path, {
        method,
        headers: body ? { 'Content-Type': 'application/json' } : {},
        body: body ? JSON.stringify(body) : undefined,
      });
      const text = await res.text();
      if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`);
      return text ? JSON.parse(text) : null;
    },
    /** Stops the server and keeps its configuration, for `restart()`. */
    halt,
    restart: launch,
    async stop() {
      await halt();
      rmSync(configDir, { recursive: true, force: true });
    },
  };
}

const ARGS = ['--no-sandbox', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];

/**
 * A fresh chromium profile. `bypassCSP` lets axe be injected as a script tag;
 * the page's own policy is checked in a context without it.
 * @param {{ bypassCSP?: boolean, width?: number, height?: number }} [options]
 */
export async function startBrowser({ bypassCSP = false, width = 940, height = 620 } = {}) {
  const profile = tempDir('tl-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ARGS,
    viewport: { width, height },
    bypassCSP,
  });
  return {
    context,
    async page() {
      const page = /** @type {TestPage} */ (await context.newPage());
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(String(e)));
      page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
      return page;
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/**
 * The serious and critical axe violations of the page as it is now, as readable lines.
 * @param {import('playwright-core').Page} page
 * @returns {Promise<string[]>}
 */
export async function axeProblems(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  const result = await page.evaluate(async () => {
    // eslint-disable-next-line no-undef
    const r = await axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ' ' + (n.failureSummary ?? '').split('\n').slice(1, 2).join('')) }));
  });
  return result.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) => `${v.id} (${v.impact}): ${v.help}\n    ${v.nodes.join('\n    ')}`);
}

/**
 * @param {import('playwright-core').Page} page
 * @param {string} name
 */
export async function shot(page, name) {
  if (!SHOTS) return;
  mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, name + '.png'), fullPage: true });
}

/**
 * Runs in the page before its own scripts: records when the dashboard's total
 * was first painted (the frame after it entered the page) and every layout
 * shift, so a test can read both through the Performance API.
 */
export function watchPaint() {
  window.__tl = { painted: null, shifts: [] };
  new PerformanceObserver((list) => {
    for (const e of /** @type {LayoutShift[]} */ (list.getEntries())) if (!e.hadRecentInput) window.__tl.shifts.push({ at: e.startTime, value: e.value });
  }).observe({ type: 'layout-shift', buffered: true });
  const seen = () => {
    if (window.__tl.painted !== null || !document.getElementById('total-h')) return false;
    requestAnimationFrame(() => setTimeout(() => (window.__tl.painted ??= performance.now())));
    return true;
  };
  new MutationObserver((_, obs) => seen() && obs.disconnect()).observe(document, { childList: true, subtree: true });
}
