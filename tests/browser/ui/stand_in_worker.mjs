// A small stand-in for a game worker: a registry file plus /status and /sync on loopback.
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

/** Starts a stand-in worker for an account; `status` fields override the defaults. */
export async function startStandInWorker(base, account, status = {}) {
  const token = crypto.randomBytes(16).toString('hex');
  const syncs = [];
  const logs = [];
  let current = {
    accountId: account.id,
    accountName: account.name,
    pid: process.pid,
    open: true,
    inWorld: true,
    running: false,
    foregroundRunning: false,
    soulRunning: false,
    queueActive: false,
    queueIndex: 0,
    activeMode: 'bounty_only',
    activeModeLabel: 'Nhiệm vụ treo thưởng',
    phase: '',
    autoclickRunning: false,
    gameUrl: account.gameUrl || 'https://practice.vesk-vip.invalid/',
    charName: '',
    charLevel: 0,
    charGold: 0,
    stats: {},
    ...status,
  };
  const server = http.createServer((req, res) => {
    if (req.headers['x-vesk-token'] !== token) {
      res.writeHead(403);
      res.end('forbidden');
      return;
    }
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/status') {
      res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
      const since = Number(url.searchParams.get('since')) || 0;
      res.end(JSON.stringify({ ...current, recentLogs: logs.filter((l) => l.seq > since), updatedAt: Math.floor(Date.now() / 1000) }));
      return;
    }
    if (url.pathname === '/sync' && req.method === 'POST') {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => {
        try { syncs.push(JSON.parse(body)); } catch { syncs.push({ unreadable: body }); }
        res.writeHead(200, { 'Content-Type': 'application/json; charset=utf-8' });
        res.end(JSON.stringify({ message: '', ok: true }));
      });
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  const dir = path.join(base, 'webview_profiles');
  fs.mkdirSync(dir, { recursive: true });
  const regPath = path.join(dir, `worker_${account.id}.json`);
  const reg = { accountId: account.id, pid: process.pid, controlPort: port, port, token, startedAt: Math.floor(Date.now() / 1000) };
  fs.writeFileSync(regPath, JSON.stringify(reg, null, 1), { mode: 0o600 });
  return {
    syncs,
    /** Commands received, without the empty-action account refreshes. */
    actions: () => syncs.filter((s) => s.action),
    setStatus(patch) { current = { ...current, ...patch }; },
    /** A worker log line; the launcher relays it into its own log at its next poll. */
    addLog(message) { logs.push({ seq: logs.length + 1, time: '08:00:00', message }); },
    async close() {
      fs.rmSync(regPath, { force: true });
      await new Promise((r) => server.close(r));
    },
  };
}
