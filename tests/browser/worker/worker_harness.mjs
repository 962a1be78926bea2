// Starts the real worker executable for one account on a fresh base folder, headless, and talks
// to it the way the launcher does: its registry file, then /status and /sync with its token.
// Also serves small loopback pages that the worker window can be sent to.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { EXE as GIVEN_EXE } from '../ui/launcher_harness.mjs';

// The worker runs in its base folder, so a relative executable path is taken from here.
export const EXE = path.resolve(GIVEN_EXE);
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits for `promise` at most `ms`; the timer is cleared so it cannot hold the test process.
async function within(promise, ms) {
  let timer;
  await Promise.race([promise, new Promise((r) => { timer = setTimeout(r, ms); })]);
  clearTimeout(timer);
}

/** Why the worker cannot run here, or false (a test's skip option). */
export function workerUnavailable() {
  if (!fs.existsSync(EXE)) return `no executable at ${EXE}`;
  return false;
}

/** Polls `fn` until it answers a truthy value; the error names `what` and the last value seen. */
export async function until(fn, { timeout = 20_000, every = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await fn();
    if (last) return last;
    await sleep(every);
  }
  throw new Error(`timed out waiting for ${what}; last: ${JSON.stringify(last)?.slice(0, 800)}`);
}

/**
 * A worker for account "1" whose record in the queue-state file is `account` (merged over a
 * minimal record). Resolves once its registry file carries a port and a token.
 */
export async function startWorker(account = {}) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-worker-'));
  const record = { id: '1', name: 'Tài khoản 1', queue: [], ...account };
  fs.writeFileSync(path.join(base, 'hang_doi_viec.json'), JSON.stringify({ favoriteQueue: [], windows: { 1: record } }, null, 1));
  const proc = spawn(EXE, ['--game-worker', '--account=1', `--base=${base}`], {
    cwd: base,
    // The secret key lives with the test's base folder, not in the user's home.
    env: { ...process.env, VESK_HEADLESS: '1', XDG_CONFIG_HOME: path.join(base, 'config') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  let exited = false;
  const exit = new Promise((r) => {
    proc.on('exit', () => { exited = true; r(); });
    proc.on('error', (err) => { out += String(err); exited = true; r(); });
  });

  const regPath = path.join(base, 'webview_profiles', 'worker_1.json');
  let reg = null;
  try {
    reg = await until(() => {
      if (exited) throw new Error(`worker exited: ${out.slice(0, 500)}`);
      try {
        const r = JSON.parse(fs.readFileSync(regPath, 'utf8'));
        return r.controlPort && r.token ? r : null;
      } catch {
        return null;
      }
    }, { timeout: 30_000, what: 'the registry file' });
  } catch (err) {
    proc.kill('SIGKILL');
    fs.rmSync(base, { recursive: true, force: true });
    throw err;
  }

  const origin = `http://127.0.0.1:${reg.controlPort}`;
  const call = async (p, body) => {
    const res = await fetch(origin + p, {
      method: body === undefined ? 'GET' : 'POST',
      headers: { 'X-Vesk-Token': reg.token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return res.json();
  };
  let lastSeq = 0;
  const logs = [];
  const worker = {
    base,
    reg,
    output: () => out,
    /** The worker's /status; log lines it carries are collected into `logs`. */
    async status() {
      const st = await call(`/status?since=${lastSeq}`);
      for (const item of st.recentLogs || []) {
        logs.push(item.message);
        lastSeq = Math.max(lastSeq, item.seq);
      }
      return st;
    },
    logs,
    sync: (body) => call('/sync', body),
    /** Account "1" as the queue-state file holds it now. */
    fileAccount() {
      try {
        return JSON.parse(fs.readFileSync(path.join(base, 'hang_doi_viec.json'), 'utf8')).windows['1'];
      } catch {
        return null; // between the temporary file and the rename
      }
    },
    async stop() {
      if (!exited) {
        try { await worker.sync({ action: 'close_window' }); } catch { /* already gone */ }
        await within(exit, 15_000);
      }
      if (!exited) {
        proc.kill('SIGTERM');
        await within(exit, 5_000);
      }
      if (!exited) proc.kill('SIGKILL');
      fs.rmSync(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
  return worker;
}

/**
 * A loopback server for pages the worker window is sent to. `routes` maps a path to
 * [content type, body]. A page takes commands from GET /cmd (one per call, waiting until the
 * test queues one) and posts what it sees to POST /event.
 */
export async function servePages(routes) {
  const events = [];
  const commands = [];
  const waiting = [];
  const server = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    if (req.method === 'POST' && p === '/event') {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        try { events.push(JSON.parse(body)); } catch { events.push({ type: 'bad', body }); }
        res.writeHead(204);
        res.end();
      });
      return;
    }
    if (p === '/cmd') {
      const give = (cmd) => { res.writeHead(200, { 'content-type': 'application/json' }); res.end(JSON.stringify(cmd)); };
      if (commands.length) give(commands.shift());
      else waiting.push(give);
      return;
    }
    const route = routes[p];
    if (!route) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'content-type': route[0] });
    res.end(route[1]);
  });
  server.keepAliveTimeout = 500;
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  let nextId = 1;
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    events,
    /** Queues a command for the page and resolves with the page's answer to it. */
    async command(cmd, { timeout = 15_000 } = {}) {
      const id = nextId++;
      const full = { ...cmd, id };
      if (waiting.length) waiting.shift()(full);
      else commands.push(full);
      return until(() => events.find((e) => e.type === 'done' && e.id === id), { timeout, every: 30, what: `the page's answer to ${cmd.kind}` });
    },
    close() {
      for (const give of waiting.splice(0)) give({ kind: 'stop' });
      server.closeAllConnections?.();
      return new Promise((r) => server.close(r));
    },
  };
}
