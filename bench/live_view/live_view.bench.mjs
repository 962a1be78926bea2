// What "👁 Xem" costs a game window: CPU (% of one core) and private memory of one real worker and
// its browser, in the practice world (quick scenario, in the world and drawing), while nobody
// looks, while its card is viewed (1 picture a second) and while its large view is open (up to
// 5 a second). Pictures are asked of the worker's control endpoint the way the interface asks
// for them: the next one a gap after the answer. Phases alternate with unviewed ones, and each
// viewed phase is compared with the mean of the unviewed phases around it, so a machine whose
// load drifts moves both sides alike.
// Options: --seconds=30 (per phase)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { figure, skipped } from '../lib/figures.mjs';
import { findBrowser, ticksBetween, ticksSample, tree, CLOCK_TICKS } from '../lib/procs.mjs';

const EXE = path.resolve(process.env.VESK_EXE || 'build/vesk-vip');
const GAME_URL = 'https://practice.vesk-vip.invalid/?scenario=quick';
const TARGET_EXTRA_PCT = 2;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const opt = Object.fromEntries(process.argv.slice(2).map((a) => {
  const body = a.replace(/^--/, '');
  const eq = body.indexOf('=');
  return eq < 0 ? [body, '1'] : [body.slice(0, eq), body.slice(eq + 1)];
}));
const phaseMs = Number(opt.seconds || 30) * 1000;

// Pages this tree alone wrote (private dirty: heaps, caches, picture buffers). PSS shares pages
// out among every chromium on the machine and moves with them; these do not.
function privateDirtyKb(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number((/^Private_Dirty:\s+(\d+) kB/m.exec(text) || [])[1] || 0);
  } catch {
    return 0; // gone meanwhile
  }
}

// The process's kind: the worker itself, the browser, or chromium's --type.
function kindOf(pid, workerPid) {
  if (pid === workerPid) return 'worker';
  try {
    const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' ');
    const type = /--type=(\S+)/.exec(cmd);
    return type ? type[1] : 'browser';
  } catch {
    return '?';
  }
}

async function status(reg) {
  const res = await fetch(`http://127.0.0.1:${reg.controlPort}/status?since=0`, { headers: { 'X-Vesk-Token': reg.token } });
  return res.json();
}

// Asks for pictures of `size` until `stop()`, each `gapMs` after the last answer; answers the
// count and the bytes received.
async function viewLoop(reg, size, gapMs, stop) {
  let frames = 0;
  let bytes = 0;
  while (!stop()) {
    const res = await fetch(`http://127.0.0.1:${reg.controlPort}/view?size=${size}`, { headers: { 'X-Vesk-Token': reg.token } });
    const body = Buffer.from(await res.arrayBuffer());
    if (res.ok) { frames++; bytes += body.length; }
    await sleep(gapMs);
  }
  return { frames, bytes };
}

// CPU of the worker and everything under it over one phase, and its private memory at the end.
async function phase(worker, reg, view) {
  let stopped = false;
  const loop = view ? viewLoop(reg, view.size, view.gapMs, () => stopped) : null;
  // The first pictures of a phase (and the end of the last) fall outside the measure.
  await sleep(2000);
  const pids0 = tree(worker.pid);
  const a = ticksSample(pids0);
  const t0 = Date.now();
  await sleep(phaseMs);
  const pids1 = tree(worker.pid);
  const b = ticksSample(pids1);
  const secs = (Date.now() - t0) / 1000;
  const mem = pids1.reduce((s, p) => s + privateDirtyKb(p), 0);
  const byKind = {};
  for (const [pid, t] of b) {
    const k = kindOf(pid, worker.pid);
    byKind[k] = (byKind[k] || 0) + ((Math.max(0, t - (a.get(pid) ?? 0)) / CLOCK_TICKS / secs) * 100);
  }
  stopped = true;
  const got = loop ? await loop : null;
  return { cpuPct: (ticksBetween(a, b) / CLOCK_TICKS / secs) * 100, memMb: mem / 1024, got, secs, byKind };
}

async function main() {
  if (!fs.existsSync(EXE)) { skipped('live view: extra CPU at 1 picture/s', `no executable at ${EXE}`); return; }
  if (!findBrowser()) { skipped('live view: extra CPU at 1 picture/s', 'no chromium on PATH'); return; }
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-live-'));
  const windows = { 1: { id: '1', name: 'Tài khoản 1', gameUrl: GAME_URL, queue: [] } };
  fs.writeFileSync(path.join(base, 'hang_doi_viec.json'), JSON.stringify({ favoriteQueue: [], windows }, null, 1));
  const worker = spawn(EXE, ['--game-worker', '--account=1', `--base=${base}`], {
    cwd: base,
    env: { ...process.env, VESK_HEADLESS: '1', XDG_CONFIG_HOME: path.join(base, 'config') },
    stdio: 'ignore',
  });
  try {
    const regPath = path.join(base, 'webview_profiles', 'worker_1.json');
    let reg = null;
    for (const deadline = Date.now() + 120_000; !reg;) {
      if (Date.now() > deadline) throw new Error('the window never reached the world');
      try {
        const r = JSON.parse(fs.readFileSync(regPath, 'utf8'));
        if (r.controlPort && r.token && (await status(r)).inWorld) reg = r;
      } catch { /* not yet */ }
      if (!reg) await sleep(500);
    }
    // The world's first half minute (tables, first draws, caches) settles before anything is measured.
    await sleep(30_000);
    console.log(`live view of one headless window (${findBrowser()}), practice world quick scenario in the world, ` +
      `${phaseMs / 1000} s per phase; CPU of the worker and its browser in % of one core`);
    const card = { size: 'card', gapMs: 1000 };
    const large = { size: 'large', gapMs: 200 };
    // The card twice: its cost is small beside the machine's noise.
    const plan = [['not viewed', null], ['card, 1 picture/s', card], ['not viewed', null], ['large, up to 5/s', large],
      ['not viewed', null], ['card, 1 picture/s', card], ['not viewed', null]];
    const results = [];
    for (const [label, view] of plan) {
      const r = await phase(worker, reg, view);
      results.push(r);
      const pics = r.got ? `, ${(r.got.frames / (r.secs + 2)).toFixed(1)} pictures/s of ${(r.got.bytes / Math.max(1, r.got.frames) / 1024).toFixed(1)} kB` : '';
      const kinds = Object.entries(r.byKind).sort((x, y) => y[1] - x[1]).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ');
      console.log(`${label.padEnd(20)} CPU ${r.cpuPct.toFixed(2).padStart(6)} %  private ${r.memMb.toFixed(1).padStart(6)} MB${pics}  [${kinds}]`);
    }
    const captures = (await status(reg)).liveCaptures;
    const around = (i) => (results[i - 1].cpuPct + results[i + 1].cpuPct) / 2;
    const memAround = (i) => (results[i - 1].memMb + results[i + 1].memMb) / 2;
    const extraCard = (results[1].cpuPct - around(1) + results[5].cpuPct - around(5)) / 2;
    const extraCardMem = (results[1].memMb - memAround(1) + results[5].memMb - memAround(5)) / 2;
    const extraLarge = results[3].cpuPct - around(3);
    console.log(`extra while viewed: card ${extraCard.toFixed(2)} % of a core, ${extraCardMem.toFixed(1)} MB; ` +
      `large ${extraLarge.toFixed(2)} % of a core, ${(results[3].memMb - memAround(3)).toFixed(1)} MB; pictures taken in all: ${captures}`);
    const unviewed = [0, 2, 4, 6].map((i) => results[i].cpuPct);
    console.log(`unviewed phases: ${unviewed.map((x) => x.toFixed(2)).join(', ')} % (their spread is the noise of this machine)`);
    figure({ name: 'live view: extra CPU at 1 picture/s (card)', value: extraCard, max: TARGET_EXTRA_PCT, unit: '% core' });
  } finally {
    worker.kill('SIGTERM');
    await sleep(1500);
    try { worker.kill('SIGKILL'); } catch { /* gone */ }
    fs.rmSync(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

await main();
