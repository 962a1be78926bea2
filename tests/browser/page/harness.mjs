// Shared pieces of the page runtime's browser tests: the runner bundle, a loopback server for
// small test pages, stub worker bindings, and a headless Debian chromium.
import http from 'node:http';
import path from 'node:path';
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const outDir = path.join(root, 'test-output', 'page');

// The runner as the worker injects it; with virtual = true each document runs it on a
// virtual clock published as window.__veskTestClock, so tests fast-forward its pacing.
export async function runnerBundle({ virtual = false } = {}) {
  const install = JSON.stringify(path.join(root, 'assets/page/install.js'));
  const clock = JSON.stringify(path.join(root, 'practice/clock.js'));
  const entry = `import { installRunner } from ${install}; import { createVirtualClock } from ${clock};
    const clock = createVirtualClock(Date.now()); window.__veskTestClock = clock; installRunner(window, { clock });`;
  const source = virtual
    ? { stdin: { contents: entry, resolveDir: root, loader: 'js' } }
    : { entryPoints: [path.join(root, 'assets/page/index.js')] };
  const res = await build({ ...source, bundle: true, format: 'iife', write: false, target: 'es2020', logLevel: 'error' });
  return res.outputFiles[0].text;
}

// Stub bindings in the top document only (frames forward to it). They record every call in
// window.__calls and answer from window.__task / window.__answers.
export function stubBindings(task = null) {
  return `(() => {
    if (window.top !== window) return;
    window.__calls = [];
    window.__task = ${JSON.stringify(task)};
    window.__answers = { __veskToggleAutoclick: { running: true, count: 2, message: '▶ bật' }, __veskClearAutoclick: { cleared: 3 } };
    const rec = (name, answer) => (...args) => { window.__calls.push([name, ...args]); return Promise.resolve(answer ? answer() : null); };
    window.__veskGetWorkerTask = rec('__veskGetWorkerTask', () => {
      const t = window.__task ? JSON.parse(JSON.stringify(window.__task)) : null;
      if (window.__task) window.__task.actions = null;
      return t;
    });
    for (const name of ['__veskReportStep', '__veskCaptureF2', '__veskAutoclickLog', '__veskSaveExport']) window[name] = rec(name);
    for (const name of ['__veskToggleAutoclick', '__veskClearAutoclick']) window[name] = rec(name, () => window.__answers[name]);
  })();`;
}

// A placeholder bot in every document (as the worker injects it): counts its steps in
// window.__steps and answers a fixed phase.
export const placeholderBot = `window.__steps = 0; window.__bountyBot = { __v: 211, busy: false, busySince: 0, busyGeneration: 0,
  async step(cfg) { window.__steps += 1; return { inWorld: true, phase: 'Đang săn quái', foregroundPhase: 'Đang săn quái', activeTask: 'bounty', logs: [] }; } };`;

// Serves pages from a { path: html } map on 127.0.0.1, port 0; counts requests per path.
export async function servePages(pages) {
  const hits = {};
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    hits[p] = (hits[p] || 0) + 1;
    if (!(p in pages)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    res.end(pages[p]);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { base, hits, close: () => new Promise((r) => server.close(r)) };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: process.getuid?.() === 0 ? ['--no-sandbox'] : [],
  });
}

// A page with the stubs, the bot and the runner injected into every document.
export async function openPage(browser, url, { task = null, virtual = false, viewport = { width: 1000, height: 500 } } = {}) {
  const context = await browser.newContext({ viewport });
  await context.addInitScript(stubBindings(task));
  await context.addInitScript(placeholderBot);
  await context.addInitScript(await runnerBundle({ virtual }));
  const page = await context.newPage();
  await page.goto(url);
  return { context, page };
}

// Advances the top document's virtual clock inside the page.
export function advance(page, ms) {
  return page.evaluate((t) => window.__veskTestClock.advance(t), ms);
}

export const calls = (page, name) => page.evaluate((n) => window.__calls.filter((c) => c[0] === n).map((c) => c.slice(1)), name);

export function ensureOutDir() {
  fs.mkdirSync(outDir, { recursive: true });
  return outDir;
}
