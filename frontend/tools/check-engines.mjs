// Lists every locked package whose declared Node engine range leaves out the
// given Node version (default 18.19.0, the Node of Debian 12). Exit status 1
// when any does, or when a range is written in a form this checker cannot read.
import { readFileSync } from 'node:fs';

const target = (process.argv[2] ?? '18.19.0').split('.').map(Number);

function cmp(a, b) {
  for (let i = 0; i < 3; i++) if ((a[i] ?? 0) !== (b[i] ?? 0)) return (a[i] ?? 0) < (b[i] ?? 0) ? -1 : 1;
  return 0;
}

// One comparator such as "^18.0.0", ">=14.17", "16", "16.x", "*": true, false or null (unreadable).
function test(op, ver) {
  if (ver === '*' || ver === 'x' || ver === '') return op === '' || op === '>=' ? true : null;
  const parts = ver.replace(/^v/, '').split('.');
  if (!parts.every((p) => /^(\d+|x|\*)$/.test(p))) return null;
  const fixed = parts.filter((p) => /^\d+$/.test(p)).map(Number);
  const v = [fixed[0] ?? 0, fixed[1] ?? 0, fixed[2] ?? 0];
  const next = (n) => { const u = [...fixed]; u[n - 1]++; return [u[0] ?? 0, u[1] ?? 0, u[2] ?? 0].map((x, i) => (i >= n ? 0 : x)); };
  switch (op) {
    case '>=': return cmp(target, v) >= 0;
    case '>': return cmp(target, v) > 0;
    case '<=': return cmp(target, v) <= 0;
    case '<': return cmp(target, v) < 0;
    case '^': {
      const lead = v[0] !== 0 ? 1 : v[1] !== 0 ? 2 : 3;
      return cmp(target, v) >= 0 && cmp(target, next(Math.min(lead, fixed.length))) < 0;
    }
    case '~': return cmp(target, v) >= 0 && cmp(target, next(Math.min(2, fixed.length))) < 0;
    case '':
    case '=': return fixed.length === 3 ? cmp(target, v) === 0 : cmp(target, v) >= 0 && cmp(target, next(fixed.length)) < 0;
    default: return null;
  }
}

export function satisfies(range) {
  let unreadable = false;
  for (const alt of range.split('||')) {
    const tokens = alt.trim().replace(/(>=|<=|>|<|=|\^|~)\s+/g, '$1').split(/\s+/).filter(Boolean);
    if (tokens.length === 3 && tokens[1] === '-') tokens.splice(0, 3, '>=' + tokens[0], '<=' + tokens[2]);
    let all = true;
    for (const t of tokens.length ? tokens : ['*']) {
      const m = /^(>=|<=|>|<|=|\^|~)?(.*)$/.exec(t);
      const r = test(m[1] ?? '', m[2]);
      if (r === null) unreadable = true;
      if (r !== true) all = false;
    }
    if (all) return true;
  }
  return unreadable ? null : false;
}

const lock = JSON.parse(readFileSync(new URL('../package-lock.json', import.meta.url), 'utf8'));
const bad = [];
let checked = 0;
for (const [path, pkg] of Object.entries(lock.packages ?? {})) {
  const range = pkg.engines?.node;
  if (!path || !range) continue;
  checked++;
  const ok = satisfies(range);
  if (ok !== true) {
    const name = path.replace(/^.*node_modules\//, '');
    bad.push(`${name}@${pkg.version}: node "${range}"${ok === null ? ' (unreadable range)' : ''}${pkg.optional ? ' (optional)' : ''}${pkg.dev ? ' (dev)' : ''}`);
  }
}
console.log(`${checked} locked packages declare a Node range; ${bad.length} leave out Node ${target.join('.')}.`);
for (const b of bad) console.log('  ' + b);
process.exit(bad.length ? 1 : 0);
