// How many accounts one machine carries: 8, 16 and 32 real game windows at once on the practice
// world (headless, each running its bounty board; a headless window has no focus, so it runs at
// the reduced frame rate of a hidden window), with a real launcher polling them. Measured together
// over one minute for each count:
// - memory per window: PSS of the worker, its browser and every process under it;
// - CPU per window: % of one core (worker and its tree) over the minute;
// - the launcher's /api/state p99 (one request every 200 ms) and the poll pass (every worker's
//   /status asked at once, every 1.2 s);
// - steps per minute of each account (step reports counted in the page), beside one window
//   alone on the same machine (the runner's pace with nothing else running).
// It then prints the windows one machine of this size carries (24 GB, the cores here) by memory
// and by CPU, whichever binds first.
// Then, for --share accounts (default 8), accounts as separate browser contexts inside one
// shared browser against one browser per account, outside the worker (the same page, bot and
// runner in both; the tasks are answered in the bench): memory, CPU and step pace per account,
// and what a crash of the shared browser costs.
// Targets: memory <= 150 MB per window at 16; CPU <= 3 % of a core per window; at 32 windows
// /api/state p99 <= 50 ms and the slowest account's pace at most 1.2x slower than the lone
// window's; at least 120 windows per machine by the binding limit.
// Options: --windows=8,16,32 --seconds=60 --settle=20 --share=8 (0 skips the sharing part)
// Run: BUILD=<build folder> node bench/scale/scale.mjs (about 15 minutes), or BENCH_SCALE=1 make bench.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';
import { figure, skipped } from '../lib/figures.mjs';
import { tree, pssKb, ticksSample, ticksBetween, findBrowser, quantile, CLOCK_TICKS } from '../lib/procs.mjs';

const EXE = path.resolve(process.env.VESK_EXE || path.join(process.env.BUILD || 'build', 'vesk-vip'));
const GAME_URL = 'https://practice.vesk-vip.invalid/?scenario=quick&flags=1335:5000';
const MACHINE_MB = 24 * 1024;
const CORES = os.cpus().length;
const TARGET_MB_AT_16 = 150;
const TARGET_CPU_PCT = 3;
const TARGET_API_P99_MS = 50;
const TARGET_PACE = 1.2;
const TARGET_WINDOWS = 120;
const STATE_EVERY_MS = 200;
const PASS_EVERY_MS = 1200;
const CDP_PORT_BASE = 19300;

const opt = Object.fromEntries(process.argv.slice(2).map((a) => {
  const body = a.replace(/^--/, '');
  const eq = body.indexOf('=');
  return eq < 0 ? [body, '1'] : [body.slice(0, eq), body.slice(eq + 1)];
}));
const COUNTS = (opt.windows || '8,16,32').split(',').map(Number).filter((n) => n > 0);
const MEASURE_MS = Number(opt.seconds || 60) * 1000;
const SETTLE_MS = Number(opt.settle || 20) * 1000;
const SHARE = Number(opt.share ?? 8);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mb = (kb) => kb / 1024;

// The worker's browser with a debugging port added, so the bench can count step reports.
const WRAPPER = '#!/bin/bash\nexec "$VESK_BENCH_BROWSER" "$@" $VESK_BENCH_ADD\n';

async function timed(fn) {
  const t0 = performance.now();
  try { await fn(); } catch { return NaN; }
  return performance.now() - t0;
}

async function workerStatus(reg) {
  const res = await fetch(`http://127.0.0.1:${reg.controlPort}/status?since=999999999`, { headers: { 'X-Vesk-Token': reg.token } });
  return res.json();
}

// Step reports counted inside a page (the runner looks the binding up at every report), and the
// window taken out of focus as a hidden window is: headless pages report focus, so the page is
// told it has none and the runner lowers the frame rate at the blur. Answers the count so far and
// the engine's frame rate.
const PAGE_PROBE = `(() => {
  if (window.__benchReports === undefined) {
    const f = window.__veskReportStep;
    window.__benchReports = 0;
    window.__veskReportStep = function (...a) { window.__benchReports++; return f.apply(this, a); };
    document.hasFocus = () => false;
    window.dispatchEvent(new Event('blur'));
  }
  return { reports: window.__benchReports, fps: Number(window.__mc?.cc?.game?.frameRate) || 0 };
})()`;

async function pageOfWorker(port) {
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  for (const ctx of browser.contexts()) {
    for (const page of ctx.pages()) if (page.url().includes('practice.vesk-vip.invalid')) return { browser, page };
  }
  await browser.close();
  return null;
}

async function countReports(ports) {
  return Promise.all(ports.map(async (port) => {
    const got = await pageOfWorker(port).catch(() => null);
    if (!got) return { reports: NaN, fps: 0 };
    try { return await got.page.evaluate(PAGE_PROBE); } catch { return { reports: NaN, fps: 0 }; } finally { await got.browser.close().catch(() => {}); }
  }));
}

/** n workers and a launcher on one base folder, measured together. */
async function measureWorkers(n, browserPath, wrapper) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-scale-'));
  const windows = {};
  for (let i = 1; i <= n; i++) windows[i] = { id: String(i), name: `Tài khoản ${i}`, gameUrl: GAME_URL, queue: ['bounty_only'] };
  fs.writeFileSync(path.join(base, 'hang_doi_viec.json'), JSON.stringify({ favoriteQueue: [], windows }, null, 1));
  const env = { ...process.env, VESK_HEADLESS: '1', XDG_CONFIG_HOME: path.join(base, 'config'), VESK_BROWSER: wrapper, VESK_BENCH_BROWSER: browserPath };
  const procs = [];
  let launcher = null;
  try {
    // Windows start a second apart, as a user opening them would; all of them at once is a
    // start-up storm this bench does not measure.
    for (let i = 1; i <= n; i++) {
      procs.push(spawn(EXE, ['--game-worker', `--account=${i}`, `--base=${base}`, '--start-action=start_queue'], {
        cwd: base, env: { ...env, VESK_BENCH_ADD: `--remote-debugging-port=${CDP_PORT_BASE + i}` }, stdio: 'ignore',
      }));
      await sleep(1000);
    }
    const deadline = Date.now() + 180_000 + n * 10_000;
    const regs = [];
    for (let i = 1; i <= n; i++) {
      const regPath = path.join(base, 'webview_profiles', `worker_${i}.json`);
      for (;;) {
        if (Date.now() > deadline) throw new Error(`window ${i} of ${n} never reached the world`);
        try {
          const reg = JSON.parse(fs.readFileSync(regPath, 'utf8'));
          if (reg.controlPort && reg.token && (await workerStatus(reg)).inWorld) { regs.push(reg); break; }
        } catch { /* not yet */ }
        await sleep(500);
      }
    }
    launcher = spawn(EXE, ['-base', base], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    launcher.stdout.on('data', (d) => { out += d; });
    launcher.stderr.on('data', (d) => { out += d; });
    let api = null;
    for (let i = 0; i < 400 && !api; i++) {
      const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([^\s&]+)/);
      if (m) api = { origin: `http://127.0.0.1:${m[1]}`, token: decodeURIComponent(m[2]) };
      else await sleep(50);
    }
    if (!api) throw new Error('the launcher did not start');
    await sleep(SETTLE_MS);

    const ports = regs.map((_, i) => CDP_PORT_BASE + i + 1);
    await countReports(ports);
    const roots = procs.map((p) => p.pid);
    const before = ticksSample(roots.flatMap((r) => tree(r)));
    const launcherBefore = ticksSample(tree(launcher.pid));
    const t0 = Date.now();
    const stateMs = [];
    const passMs = [];
    const stateLoop = (async () => {
      while (Date.now() - t0 < MEASURE_MS) {
        stateMs.push(await timed(async () => {
          const res = await fetch(`${api.origin}/api/state`, { headers: { 'X-Vesk-Token': api.token } });
          await res.text();
          if (!res.ok) throw new Error(String(res.status));
        }));
        await sleep(STATE_EVERY_MS);
      }
    })();
    const passLoop = (async () => {
      while (Date.now() - t0 < MEASURE_MS) {
        passMs.push(await timed(() => Promise.all(regs.map((r) => workerStatus(r)))));
        await sleep(PASS_EVERY_MS);
      }
    })();
    await Promise.all([stateLoop, passLoop]);
    const seconds = (Date.now() - t0) / 1000;
    const after = ticksSample(roots.flatMap((r) => tree(r)));
    const launcherAfter = ticksSample(tree(launcher.pid));
    if (opt.detail) {
      // CPU by process kind, to see where a window's time goes.
      const kind = (pid) => {
        try {
          const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
          const t = /--type=(\S+)/.exec(cmd);
          return t ? t[1] + (/--utility-sub-type=(\w+)/.exec(cmd)?.[1] ? ':' + /--utility-sub-type=(\w+)/.exec(cmd)[1] : '') : (cmd.includes('--game-worker') ? 'worker' : 'browser');
        } catch { return '?'; }
      };
      const by = {};
      for (const [pid, t] of after) by[kind(pid)] = (by[kind(pid)] || 0) + Math.max(0, t - (before.get(pid) ?? 0));
      console.log(`  CPU by kind (% of a core, all windows): ${Object.entries(by).sort((a, b) => b[1] - a[1]).map(([k, t]) => `${k} ${((100 * t) / CLOCK_TICKS / seconds).toFixed(1)}`).join(', ')}`);
    }
    const probes = await countReports(ports);
    const reports = probes.map((p) => p.reports);
    let pss = 0;
    for (const r of roots) for (const pid of tree(r)) pss += pssKb(pid);
    const inWorld = (await Promise.all(regs.map((r) => workerStatus(r).catch(() => ({}))))).filter((s) => s.inWorld).length;
    const perMin = reports.map((k) => (k / seconds) * 60);
    return {
      n, inWorld,
      pssMb: mb(pss) / n,
      cpuPct: (100 * ticksBetween(before, after)) / CLOCK_TICKS / seconds / n,
      launcherCpuPct: (100 * ticksBetween(launcherBefore, launcherAfter)) / CLOCK_TICKS / seconds,
      stateP50: quantile(stateMs.filter(Number.isFinite), 0.5), stateP99: quantile(stateMs.filter(Number.isFinite), 0.99),
      stateFailed: stateMs.filter((x) => !Number.isFinite(x)).length,
      passP50: quantile(passMs.filter(Number.isFinite), 0.5), passP99: quantile(passMs.filter(Number.isFinite), 0.99),
      stepsMin: Math.min(...perMin), stepsMedian: quantile(perMin, 0.5),
      fps: [...new Set(probes.map((p) => p.fps))].join('/'),
    };
  } finally {
    if (launcher) launcher.kill('SIGTERM');
    for (const p of procs) p.kill('SIGTERM');
    await sleep(2000);
    for (const p of procs) { try { p.kill('SIGKILL'); } catch { /* gone */ } }
    if (launcher) { try { launcher.kill('SIGKILL'); } catch { /* gone */ } }
    fs.rmSync(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

function printWorkers(r) {
  console.log(`${String(r.n).padStart(2)} windows (${r.inWorld} in the world): PSS ${r.pssMb.toFixed(1)} MB/window, CPU ${r.cpuPct.toFixed(2)} % of a core/window ` +
    `(launcher ${r.launcherCpuPct.toFixed(2)} %), /api/state p50 ${r.stateP50.toFixed(1)} ms p99 ${r.stateP99.toFixed(1)} ms (${r.stateFailed} failed), ` +
    `poll pass p50 ${r.passP50.toFixed(1)} ms p99 ${r.passP99.toFixed(1)} ms, steps/min per account median ${r.stepsMedian.toFixed(1)} slowest ${r.stepsMin.toFixed(1)}, frame rate ${r.fps}`);
}

// ---- Sharing one browser: the page, bot and runner outside the worker.

async function pageFiles() {
  const bundle = async (entry) => (await build({ entryPoints: [entry], bundle: true, format: 'iife', write: false, charset: 'utf8', target: 'es2020', logLevel: 'error' })).outputFiles[0].text;
  return {
    boot: `${await bundle('assets/bot/index.js')}\n;\n${await bundle('assets/page/index.js')}`,
    app: await bundle('practice/page/main.js'),
    html: fs.readFileSync('practice/page/index.html', 'utf8'),
    css: fs.readFileSync('practice/page/style.css', 'utf8'),
  };
}

function servePractice(files) {
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    const [type, body] = p === '/app.js' ? ['text/javascript', files.app] : p === '/style.css' ? ['text/css', files.css] : ['text/html', files.html];
    res.writeHead(200, { 'content-type': `${type}; charset=utf-8` });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The worker's own switches, so both arrangements run the browser the way a game window does.
const WINDOW_ARGS = ['--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows', '--disable-renderer-backgrounding',
  '--disable-features=CalculateNativeWinOcclusion,IntensiveWakeUpThrottling', '--autoplay-policy=no-user-gesture-required',
  '--disable-extensions', '--disable-sync', '--disable-default-apps', '--disable-component-update', '--no-first-run', '--enable-low-end-device-mode', '--mute-audio'];

async function accountPage(browser, files, url) {
  const ctx = await browser.newContext();
  const task = { cfg: { running: true, runMode: 'bounty_only', autoReconnect: true, targetQuestNum: 3 }, actions: [] };
  await ctx.exposeBinding('__veskGetWorkerTask', () => task);
  await ctx.exposeBinding('__veskReportStep', () => true);
  await ctx.addInitScript(files.boot);
  const page = await ctx.newPage();
  await page.goto(url);
  return page;
}

async function untilInWorld(pages, limitMs = 120_000) {
  const t0 = Date.now();
  for (const page of pages) {
    while (!(await page.evaluate(() => window.__mc?.flow?.inWorld === true).catch(() => false))) {
      if (Date.now() - t0 > limitMs) throw new Error('a shared-browser page never reached the world');
      await sleep(250);
    }
  }
  return Date.now() - t0;
}

async function measureArrangement(shared, n, files, url, browserPath) {
  // A launched browser is the child of this process that was not there before.
  const launch = async () => {
    const had = new Set(tree(process.pid, { self: false }));
    const b = await chromium.launch({ executablePath: browserPath, headless: true, args: WINDOW_ARGS });
    b.pid = tree(process.pid, { self: false }).find((pid) => !had.has(pid) && tree(pid).length > 1);
    return b;
  };
  const browsers = [];
  for (let i = 0; i < (shared ? 1 : n); i++) browsers.push(await launch());
  try {
    const pages = [];
    for (let i = 0; i < n; i++) pages.push(await accountPage(browsers[shared ? 0 : i], files, url));
    await untilInWorld(pages);
    await sleep(SETTLE_MS);
    const roots = browsers.map((b) => b.pid);
    await Promise.all(pages.map((p) => p.evaluate(PAGE_PROBE)));
    const before = ticksSample(roots.flatMap((r) => tree(r)));
    const t0 = Date.now();
    await sleep(Math.min(MEASURE_MS, 30_000));
    const seconds = (Date.now() - t0) / 1000;
    const after = ticksSample(roots.flatMap((r) => tree(r)));
    const reports = (await Promise.all(pages.map((p) => p.evaluate(PAGE_PROBE)))).map((p) => p.reports);
    let pss = 0;
    for (const r of roots) for (const pid of tree(r)) pss += pssKb(pid);
    const processes = roots.flatMap((r) => tree(r)).length;
    const res = {
      pssMb: mb(pss) / n, cpuPct: (100 * ticksBetween(before, after)) / CLOCK_TICKS / seconds / n,
      stepsMin: Math.min(...reports.map((k) => (k / seconds) * 60)), processes: processes / n,
    };
    if (shared) {
      // A crash of the shared browser: every account's page goes with it.
      const t1 = Date.now();
      process.kill(roots[0], 'SIGKILL');
      await sleep(500);
      const lost = (await Promise.all(pages.map((p) => p.evaluate(() => 1).then(() => 0, () => 1)))).reduce((a, b) => a + b, 0);
      const again = await launch();
      browsers.push(again);
      const back = [];
      for (let i = 0; i < n; i++) back.push(await accountPage(again, files, url));
      await untilInWorld(back);
      res.crash = { lost, backMs: Date.now() - t1 };
    }
    return res;
  } finally {
    for (const b of browsers) await b.close().catch(() => {});
  }
}

async function main() {
  if (!fs.existsSync(EXE)) { skipped('scale: windows per machine', `no executable at ${EXE}`); return; }
  const browserPath = findBrowser();
  if (!browserPath) { skipped('scale: windows per machine', 'no chromium on PATH'); return; }
  const load = os.loadavg()[0];
  console.log(`scale: ${CORES} cores, ${(os.totalmem() / 2 ** 30).toFixed(1)} GB here, load average ${load.toFixed(1)} at the start` +
    `${load > 2 ? ' (figures taken beside other work on this machine)' : ''}; headless ${browserPath}`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-scale-wrap-'));
  const wrapper = path.join(dir, 'chromium');
  fs.writeFileSync(wrapper, WRAPPER, { mode: 0o755 });
  try {
    const alone = await measureWorkers(1, browserPath, wrapper);
    printWorkers(alone);
    const rows = [];
    for (const n of COUNTS) {
      const r = await measureWorkers(n, browserPath, wrapper);
      printWorkers(r);
      rows.push(r);
    }
    for (const r of rows) {
      const byMem = Math.floor(MACHINE_MB / r.pssMb);
      const byCpu = Math.floor((CORES * 100) / r.cpuPct);
      console.log(`at ${r.n} windows one machine of 24 GB and ${CORES} cores carries ${byMem} by memory, ${byCpu} by CPU: ` +
        `${Math.min(byMem, byCpu)} (${byMem <= byCpu ? 'memory' : 'CPU'} binds first)`);
    }
    const at = (n) => rows.find((r) => r.n === n);
    const full = (r) => r && r.inWorld === r.n;
    if (at(16)) figure({ name: 'scale: PSS per window at 16 windows', value: full(at(16)) ? at(16).pssMb : NaN, max: TARGET_MB_AT_16, unit: 'MB' });
    for (const r of rows) figure({ name: `scale: CPU per window at ${r.n} windows, % of a core`, value: full(r) ? r.cpuPct : NaN, max: TARGET_CPU_PCT, unit: '%' });
    const top = rows[rows.length - 1];
    if (top) {
      figure({ name: `scale: /api/state p99 at ${top.n} windows`, value: full(top) ? top.stateP99 : NaN, max: TARGET_API_P99_MS, unit: 'ms' });
      figure({ name: `scale: slowest account's steps/min at ${top.n} windows / one alone`, value: full(top) ? top.stepsMin : NaN, reference: alone.stepsMedian, min: 1 / TARGET_PACE, unit: '/min' });
      const carried = Math.min(Math.floor(MACHINE_MB / top.pssMb), Math.floor((CORES * 100) / top.cpuPct));
      figure({ name: `scale: windows one machine carries (at ${top.n} windows' figures)`, value: full(top) ? carried : NaN, min: TARGET_WINDOWS });
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }

  if (SHARE > 0) {
    const files = await pageFiles();
    const server = await servePractice(files);
    const url = `http://127.0.0.1:${server.address().port}/?scenario=quick&flags=1335:5000`;
    try {
      const own = await measureArrangement(false, SHARE, files, url, browserPath);
      const shared = await measureArrangement(true, SHARE, files, url, browserPath);
      console.log(`sharing, ${SHARE} accounts outside the worker: one browser each ${own.pssMb.toFixed(1)} MB, ${own.cpuPct.toFixed(2)} % CPU, ` +
        `${own.processes.toFixed(1)} processes, slowest ${own.stepsMin.toFixed(1)} steps/min per account; one shared browser ` +
        `${shared.pssMb.toFixed(1)} MB, ${shared.cpuPct.toFixed(2)} % CPU, ${shared.processes.toFixed(1)} processes, slowest ${shared.stepsMin.toFixed(1)} steps/min per account ` +
        `(${(100 * (1 - shared.pssMb / own.pssMb)).toFixed(0)} % less memory)`);
      console.log(`sharing: a crash of the shared browser took ${shared.crash.lost}/${SHARE} accounts down; a new browser had them all in the world again after ${(shared.crash.backMs / 1000).toFixed(1)} s ` +
        '(with one browser each, a crash takes one account)');
    } finally {
      server.close();
    }
  }
}

await main();
