// Memory of a game window: the proportional set size (PSS, /proc/<pid>/smaps_rollup) of each
// worker's browser and every process under it, for 1 and 4 windows in the world on the practice
// world (quick scenario, running its bounty board), beside the 200 MB target (several windows)
// and the 120 MB target for the pages each window writes for itself. Real worker
// processes and Debian's chromium, headless (this machine has no display; the page, its renderer,
// the GPU and utility processes are the same processes a visible window has).
// Options: --windows=1,4  --settle=20 (seconds in the world before measuring)
//          --drop=, --add=, --features=, --unfeature= (a switch list by hand, see WRAPPER)
//          --table  (also measures each candidate switch on 1 window: a drop or an addition
//                    relative to the switches the worker ships)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { figure, skipped } from '../lib/figures.mjs';
import { tree } from '../lib/procs.mjs';

const TARGET_MB = 200;
// The pages a window writes for itself (heaps, caches), whatever else runs on the machine.
const PRIVATE_TARGET_MB = 120;
const EXE = path.resolve(process.env.VESK_EXE || 'build/vesk-vip');
const GAME_URL = 'https://practice.vesk-vip.invalid/?scenario=quick';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const opt = Object.fromEntries(process.argv.slice(2).map((a) => {
  const body = a.replace(/^--/, '');
  const eq = body.indexOf('=');
  return eq < 0 ? [body, '1'] : [body.slice(0, eq), body.slice(eq + 1)];
}));
const windowCounts = (opt.windows || '1,4').split(',').map(Number).filter((n) => n > 0);
const settleMs = Number(opt.settle || 20) * 1000;

// A browser stand-in that edits the switch list before starting chromium: drops every switch
// starting with one of VESK_BENCH_DROP (space separated) and every feature named in
// VESK_BENCH_UNFEATURE from the feature lists, appends VESK_BENCH_ADD, and folds
// VESK_BENCH_FEATURES into the one --disable-features (chromium reads only the last one).
const WRAPPER = `#!/bin/bash
out=()
features_done=0
for a in "$@"; do
  keep=1
  for d in $VESK_BENCH_DROP; do [[ "$a" == "$d"* ]] && keep=0; done
  [ $keep = 1 ] || continue
  if [[ "$a" == --*able-features=* ]]; then
    for f in $VESK_BENCH_UNFEATURE; do a=$(echo "$a" | sed -E "s/([=,])$f(,|$)/\\1/; s/,$//"); done
  fi
  if [[ -n "$VESK_BENCH_FEATURES" && "$a" == --disable-features=* ]]; then
    a="$a,$VESK_BENCH_FEATURES"; features_done=1
  fi
  out+=("$a")
done
if [[ -n "$VESK_BENCH_FEATURES" && $features_done = 0 ]]; then out+=("--disable-features=$VESK_BENCH_FEATURES"); fi
exec "$VESK_BENCH_BROWSER" "\${out[@]}" $VESK_BENCH_ADD
`;

function findBrowser() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const p = path.join(dir, name);
      try { fs.accessSync(p, fs.constants.X_OK); return p; } catch { /* next */ }
    }
  }
  return null;
}

// PSS, and the pages this tree alone wrote (private dirty: heaps, caches). PSS splits shared
// pages among every process that maps them, other programs' chromium included, so it reads lower
// on a machine where more browsers run; private dirty pages do not move with them and are the
// figure to compare switches by.
function memKb(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number((new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text) || [])[1] || 0);
    return { pss: field('Pss'), uss: field('Private_Dirty') };
  } catch {
    return { pss: 0, uss: 0 }; // gone meanwhile
  }
}

// The process's kind; chromium rewrites its command line into one space-joined string.
function kindOf(pid) {
  try {
    const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
    const type = /--type=(\S+)/.exec(cmd);
    if (!type) return 'browser';
    const sub = /--utility-sub-type=(\w+)/.exec(cmd);
    const webui = cmd.includes('--top-chrome-webui') ? ':webui' : '';
    return type[1] + (sub ? ':' + sub[1] : '') + webui;
  } catch {
    return '?';
  }
}

async function status(reg, since = 0) {
  const res = await fetch(`http://127.0.0.1:${reg.controlPort}/status?since=${since}`, { headers: { 'X-Vesk-Token': reg.token } });
  return res.json();
}

// Starts `n` workers on one base folder, waits for each to be in the world, lets them settle,
// and answers the PSS figures.
async function measure(n, env = {}) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-mem-'));
  const windows = {};
  for (let i = 1; i <= n; i++) windows[i] = { id: String(i), name: `Tài khoản ${i}`, gameUrl: GAME_URL, queue: ['bounty_only'] };
  fs.writeFileSync(path.join(base, 'hang_doi_viec.json'), JSON.stringify({ favoriteQueue: [], windows }, null, 1));
  const procs = [];
  let startError = null;
  try {
    for (let i = 1; i <= n; i++) {
      procs.push(spawn(EXE, ['--game-worker', `--account=${i}`, `--base=${base}`, '--start-action=start_queue'], {
        cwd: base,
        env: { ...process.env, VESK_HEADLESS: '1', XDG_CONFIG_HOME: path.join(base, 'config'), ...env },
        stdio: 'ignore',
      }));
      procs.at(-1).on('error', (err) => { startError = err; });
    }
    const deadline = Date.now() + 120_000 + n * 15_000;
    const regs = [];
    for (let i = 1; i <= n; i++) {
      const regPath = path.join(base, 'webview_profiles', `worker_${i}.json`);
      for (;;) {
        if (startError) throw new Error(`the worker did not start: ${startError.message}`);
        if (Date.now() > deadline) throw new Error(`window ${i} never reached the world`);
        try {
          const reg = JSON.parse(fs.readFileSync(regPath, 'utf8'));
          if (reg.controlPort && reg.token && (await status(reg)).inWorld) { regs.push(reg); break; }
        } catch { /* not yet */ }
        await sleep(500);
      }
    }
    await sleep(settleMs);
    const byType = {};
    let totalKb = 0;
    let ussKb = 0;
    let count = 0;
    for (const p of procs) {
      for (const pid of tree(p.pid, { self: false })) {
        const { pss: kb, uss } = memKb(pid);
        totalKb += kb;
        ussKb += uss;
        count++;
        const t = kindOf(pid);
        byType[t] = (byType[t] || 0) + kb;
      }
    }
    const inWorld = (await Promise.all(regs.map((r) => status(r).catch(() => ({}))))).filter((s) => s.inWorld).length;
    return { n, perWindowMb: totalKb / 1024 / n, ussMb: ussKb / 1024 / n, processes: count / n, byType, inWorld };
  } finally {
    for (const p of procs) p.kill('SIGTERM');
    await sleep(1500);
    for (const p of procs) { try { p.kill('SIGKILL'); } catch { /* gone */ } }
    fs.rmSync(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

function line(label, r) {
  const types = Object.entries(r.byType).sort((a, b) => b[1] - a[1])
    .map(([t, kb]) => `${t} ${(kb / 1024 / r.n).toFixed(0)}`).join(', ');
  const mark = r.perWindowMb <= TARGET_MB ? 'ok' : 'OVER';
  console.log(`${label.padEnd(40)} PSS ${r.perWindowMb.toFixed(1).padStart(6)} MB/window (${mark}, target ${TARGET_MB}), ` +
    `private dirty ${r.ussMb.toFixed(1).padStart(6)} MB, ${r.processes.toFixed(1)} processes, in world ${r.inWorld}/${r.n}  [PSS by kind: ${types}]`);
}

// Switches tried one at a time against what the worker ships: "−" takes a shipped one away
// (its gain), "+" adds one that was tried and left out (it saved nothing that holds, or costs
// the game speed).
const CANDIDATES = [
  { label: 'shipped', env: {} },
  { label: '− omnibox popup off', env: { VESK_BENCH_UNFEATURE: 'WebUIOmniboxPopup WebUIOmniboxAimPopup WebUIOmniboxFullPopup' } },
  { label: '− network service in process', env: { VESK_BENCH_UNFEATURE: 'NetworkServiceInProcess2' } },
  { label: '− --enable-low-end-device-mode', env: { VESK_BENCH_DROP: '--enable-low-end-device-mode' } },
  { label: '+ spare renderer off', env: { VESK_BENCH_FEATURES: 'SpareRendererForSitePerProcess' } },
  { label: '+ --in-process-gpu', env: { VESK_BENCH_ADD: '--in-process-gpu' } },
  { label: '+ --disable-gpu', env: { VESK_BENCH_ADD: '--disable-gpu' } },
  { label: '+ --js-flags=--lite-mode', env: { VESK_BENCH_ADD: '--js-flags=--lite-mode' } },
  { label: '+ --js-flags=--max-semi-space-size=1', env: { VESK_BENCH_ADD: '--js-flags=--max-semi-space-size=1' } },
  { label: '+ --renderer-process-limit=1, no site isolation', env: { VESK_BENCH_ADD: '--renderer-process-limit=1 --disable-site-isolation-trials' } },
  { label: '+ --process-per-site', env: { VESK_BENCH_ADD: '--process-per-site' } },
  { label: '+ --num-raster-threads=1', env: { VESK_BENCH_ADD: '--num-raster-threads=1' } },
  { label: '+ back/forward cache off', env: { VESK_BENCH_FEATURES: 'BackForwardCache' } },
  { label: '+ unused services off', env: { VESK_BENCH_FEATURES: 'OptimizationHints,Translate,MediaRouter,AutofillServerCommunication' } },
];

async function main() {
  if (!fs.existsSync(EXE)) { skipped('memory: PSS per window', `no executable at ${EXE}`); return; }
  const browser = findBrowser();
  if (!browser) { skipped('memory: PSS per window', 'no chromium on PATH'); return; }
  console.log(`window memory, headless ${browser}, practice world quick scenario (bounty board running), ` +
    `PSS of each worker's browser and its children after ${settleMs / 1000} s in the world`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-mem-wrap-'));
  const wrapper = path.join(dir, 'chromium');
  fs.writeFileSync(wrapper, WRAPPER, { mode: 0o755 });
  // --drop, --add, --features and --unfeature try a switch list by hand (as the table's do).
  const own = { VESK_BENCH_DROP: opt.drop || '', VESK_BENCH_ADD: opt.add || '', VESK_BENCH_FEATURES: opt.features || '', VESK_BENCH_UNFEATURE: opt.unfeature || '' };
  const env = opt.drop || opt.add || opt.features || opt.unfeature ? { VESK_BROWSER: wrapper, VESK_BENCH_BROWSER: browser, ...own } : {};
  try {
    for (const n of windowCounts) {
      const r = await measure(n, env);
      line(`${n} window${n > 1 ? 's' : ''}`, r);
      const inWorld = r.inWorld === n;
      figure({ name: `memory: private dirty per window, ${n} in the world`, value: inWorld ? r.ussMb : NaN, max: PRIVATE_TARGET_MB, unit: 'MB' });
      // A lone browser carries all of chromium's shared code by itself on a quiet machine and
      // shares it with any other browser running: its PSS says what else runs, not what a
      // window costs, so PSS is checked where windows share it with each other.
      if (n > 1) figure({ name: `memory: PSS per window, ${n} in the world`, value: inWorld ? r.perWindowMb : NaN, max: TARGET_MB, unit: 'MB' });
    }
    if (opt.table) {
      console.log('\ncandidate switches, 1 window each:');
      for (const c of CANDIDATES) {
        line(c.label, await measure(1, { VESK_BROWSER: wrapper, VESK_BENCH_BROWSER: browser, ...c.env }));
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

await main();
