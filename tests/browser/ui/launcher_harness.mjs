// Starts the real launcher headless on a fresh base folder and drives its page in Chromium.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { startStandInWorker } from './stand_in_worker.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const EXE = process.env.VESK_EXE || path.join(ROOT, process.env.BUILD || 'build', 'vesk-vip');
export const SHOTS = path.join(ROOT, 'test-output', 'ui');

function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

function readRuntime(base) {
  try {
    const rt = JSON.parse(fs.readFileSync(path.join(base, 'webview_profiles', 'launcher_runtime.json'), 'utf8'));
    if (rt.port && rt.token) return { port: rt.port, token: rt.token };
  } catch {
    // not written yet
  }
  return null;
}

/**
 * Ends the worker processes the launcher started for this base folder; their pids are in the
 * registry files. Stand-in workers run inside the test process and are left alone.
 */
export async function killWorkers(base, { settleMs = 1500 } = {}) {
  await sleep(settleMs);
  const dir = path.join(base, 'webview_profiles');
  for (const f of fs.existsSync(dir) ? fs.readdirSync(dir) : []) {
    if (!/^worker_.+\.json$/.test(f)) continue;
    try {
      const { pid } = JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8'));
      if (pid && pid !== process.pid) process.kill(pid, 'SIGTERM');
    } catch {
      // already gone
    }
  }
}

/** A running launcher: its base folder, address, token and API helpers. */
export async function startLauncher({ exe = EXE, env = {} } = {}) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-ui-'));
  const proc = spawn(exe, ['-base', base], {
    // The key that protects gold passwords lives with the test's base folder, not in the user's home.
    env: { ...process.env, VESK_HEADLESS: '1', XDG_CONFIG_HOME: path.join(base, 'config'), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  let exited = false;
  proc.on('exit', () => { exited = true; });

  let found = null;
  for (let i = 0; i < 400 && !found && !exited; i++) {
    const m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([^\s&]+)/);
    found = m ? { port: Number(m[1]), token: decodeURIComponent(m[2]) } : readRuntime(base);
    if (!found) await sleep(50);
  }
  if (!found) {
    proc.kill('SIGKILL');
    fs.rmSync(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    throw new Error(`launcher did not start: ${out.slice(0, 500)}`);
  }
  const origin = `http://127.0.0.1:${found.port}`;
  const launcher = {
    base,
    proc,
    origin,
    token: found.token,
    pageUrl: `${origin}/?token=${encodeURIComponent(found.token)}`,
    output: () => out,
    /** The queue-state file as it is on disk, or null before the first save. */
    queueFile() {
      try {
        return JSON.parse(fs.readFileSync(path.join(base, 'hang_doi_viec.json'), 'utf8'));
      } catch {
        return null;
      }
    },
    async api(p, body) {
      const res = await fetch(origin + p, {
        method: body === undefined ? 'GET' : 'POST',
        headers: { 'X-Vesk-Token': found.token, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      try { return JSON.parse(text); } catch { return { status: res.status, text }; }
    },
    async stop() {
      await killWorkers(base, { settleMs: 0 });
      if (!exited) {
        proc.kill('SIGTERM');
        for (let i = 0; i < 40 && !exited; i++) await sleep(50);
        if (!exited) proc.kill('SIGKILL');
      }
      fs.rmSync(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
  return launcher;
}

/**
 * Why these tests cannot run, or false when they can (a test's skip option). Only a missing
 * executable skips them (a JS-only run without a build); a launcher that is built but does not
 * answer must fail the tests, not hide behind a skip.
 */
export async function launcherUnavailable() {
  if (!fs.existsSync(EXE)) return `no launcher at ${EXE}`;
  return false;
}

/** Headless Chromium from the system. */
export function launchBrowser() {
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath: process.env.VESK_BROWSER || '/usr/bin/chromium', headless: true, args });
}

/** Opens the interface page at a window size and collects page errors, dialogs and POSTed bodies. */
export async function openPage(browser, launcher, { width = 1120, height = 740, beforeGoto } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: launcher.origin });
  const page = await context.newPage();
  const errors = [];
  const dialogs = [];
  const posts = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('request', (r) => {
    if (r.method() !== 'POST') return;
    let body = null;
    try { body = JSON.parse(r.postData() || 'null'); } catch { body = r.postData(); }
    posts.push({ path: new URL(r.url()).pathname, body });
  });
  page.on('dialog', async (d) => {
    dialogs.push({ type: d.type(), message: d.message() });
    if (d.type() === 'confirm') await d.accept();
    else await d.dismiss();
  });
  if (beforeGoto) await beforeGoto(context, page);
  await page.goto(launcher.pageUrl);
  await page.waitForSelector('.acc-card');
  return { context, page, errors, dialogs, posts };
}

/** Polls until `fn` answers a truthy value. */
export async function until(fn, { timeout = 15000, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await sleep(60);
  }
  throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

/** Screenshot under test-output/ui. */
export async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

/**
 * The browser shared by a test file, and with `sharedLauncher` one launcher for all its tests,
 * prepared by `setup(launcher)`; `skip` is why they cannot run (a test's skip option).
 */
export async function suiteFixture({ sharedLauncher = false, setup } = {}) {
  const fx = { skip: await launcherUnavailable(), browser: null, launcher: null };
  before(async () => {
    if (fx.skip) return;
    fx.browser = await launchBrowser();
    if (sharedLauncher) fx.launcher = await startLauncher();
    if (setup) await setup(fx.launcher);
  });
  after(async () => { await fx.browser?.close(); await fx.launcher?.stop(); });
  return fx;
}

/**
 * Runs `fn` with a fresh launcher, a page opener (`open(options)` as for `openPage`) and
 * stand-in workers; cleans up whatever happens and checks that the page raised no errors.
 */
export async function withLauncherPage(browser, fn) {
  const launcher = await startLauncher();
  const workers = [];
  let ctx;
  try {
    await fn({
      launcher,
      open: async (options) => { ctx = await openPage(browser, launcher, options); return ctx; },
      worker: async (acc, status) => { const w = await startStandInWorker(launcher.base, acc, status); workers.push(w); return w; },
    });
    if (ctx) assert.deepEqual(ctx.errors, [], 'no page errors');
  } finally {
    await ctx?.context.close();
    for (const w of workers) await w.close();
    await launcher.stop();
  }
}
