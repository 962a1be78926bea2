// The Windows launcher, cross-built, run under Wine with no browser installed: it serves its
// interface alone, Chromium from the system drives that page, and what was saved (the gold
// password protected for the Windows user) survives a restart of the launcher.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openPage, until } from '../ui/launcher_harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const BUILD = path.resolve(ROOT, process.env.WINDOWS_BUILD || 'build-windows');
const EXE = process.env.VESK_WINDOWS_EXE || path.join(BUILD, 'vesk-vip.exe');

function findWine() {
  for (const p of [process.env.VESK_WINE, '/usr/lib/wine/wine64', '/usr/bin/wine64']) {
    if (p && fs.existsSync(p)) return p;
  }
  try {
    return execFileSync('sh', ['-c', 'command -v wine64'], { encoding: 'utf8' }).trim() || null;
  } catch {
    return null;
  }
}
const WINE = findWine();
const skip = !fs.existsSync(EXE) ? `no Windows launcher at ${EXE}` : !WINE ? 'no wine64' : false;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const runtimePath = (base) => path.join(base, 'webview_profiles', 'launcher_runtime.json');
const queuePath = (base) => path.join(base, 'hang_doi_viec.json');

// The launcher under Wine on a base folder given as a Windows path (Z: is the host's root).
async function startWineLauncher(base) {
  const proc = spawn(WINE, [EXE, '-base', `Z:${base}`], {
    env: {
      ...process.env,
      VESK_HEADLESS: '1',
      // Neither an installed Edge nor a stray setting may give it a window host.
      VESK_BROWSER: '',
      WINEPREFIX: process.env.WINEPREFIX || path.join(BUILD, 'wineprefix'),
      WINEDEBUG: '-all',
      WINEDLLOVERRIDES: 'mscoree,mshtml=',
      LANG: 'C.UTF-8',
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  proc.stderr.on('data', (d) => { out += d; });
  let exited = false;
  proc.on('exit', () => { exited = true; });
  let m = null;
  // A fresh Wine prefix takes a while to come up the first time.
  for (let i = 0; i < 1800 && !m && !exited; i++) {
    m = out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/);
    if (!m) await sleep(50);
  }
  if (!m) {
    proc.kill('SIGKILL');
    throw new Error(`the Windows launcher did not print its address: ${out.slice(0, 800)}`);
  }
  const origin = `http://127.0.0.1:${m[1]}`;
  return {
    proc,
    origin,
    token: m[2],
    pageUrl: `${origin}/?token=${m[2]}`,
    output: () => out,
    async api(p) {
      const res = await fetch(origin + p, { headers: { 'X-Vesk-Token': m[2] } });
      return res.json();
    },
    // Wine ends the program at once on a termination signal, as a crash or a forced end would.
    async kill() {
      if (!exited) proc.kill('SIGTERM');
      for (let i = 0; i < 100 && !exited; i++) await sleep(50);
      if (!exited) proc.kill('SIGKILL');
    },
  };
}

test('the Windows launcher under Wine serves its page without a browser, keeps an account and its protected gold password across a restart', { skip, timeout: 240000 }, async () => {
  // A base folder named in Vietnamese: every path goes through the wide Windows calls.
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-wine-Thử nghiệm-'));
  const browser = await launchBrowser();
  let launcher = null;
  try {
    launcher = await startWineLauncher(base);
    const runtime = JSON.parse(fs.readFileSync(runtimePath(base), 'utf8'));
    assert.equal(`http://127.0.0.1:${runtime.port}`, launcher.origin, 'the runtime file names the address it serves');
    assert.equal(runtime.token, launcher.token);
    assert.ok(Number.isInteger(runtime.pid) && runtime.pid > 0, `a Windows process id: ${runtime.pid}`);

    // The page saves a new account with a gold password; a reload shows it from the launcher.
    let ctx = await openPage(browser, launcher);
    await ctx.page.locator('#btnAddAccount').click();
    await ctx.page.locator('#accName').fill('Nick Wine Vàng');
    await ctx.page.locator('#accGoldPw').fill('hunter2');
    await ctx.page.locator('#accSave').click();
    const card = () => ctx.page.locator('.acc-card', { hasText: 'Nick Wine Vàng' });
    await until(() => card().count(), { what: 'the new card' });
    await ctx.page.reload();
    await until(() => card().count(), { what: 'the card after a reload' });
    assert.deepEqual(ctx.errors, [], 'no page errors');
    await ctx.context.close();

    const onDisk = (file) => Object.values(file.windows ?? {}).find((a) => a.name === 'Nick Wine Vàng');
    const saved = onDisk(JSON.parse(fs.readFileSync(queuePath(base), 'utf8')));
    assert.ok(saved, 'the account is in the state file');
    assert.match(saved.goldPassword, /^vesk-dpapi:v1:/, 'the gold password is stored protected for the Windows user');
    assert.ok(!fs.readFileSync(queuePath(base), 'utf8').includes('hunter2'), 'never in the clear');

    // The launcher ends abruptly; a new one starts over its stale runtime file.
    await launcher.kill();
    launcher = await startWineLauncher(base);
    const again = JSON.parse(fs.readFileSync(runtimePath(base), 'utf8'));
    assert.equal(again.token, launcher.token, 'the new launcher owns the runtime file');
    const reread = onDisk(JSON.parse(fs.readFileSync(queuePath(base), 'utf8')));
    assert.equal(reread.goldPassword, saved.goldPassword, 'the protected value is kept as it was');

    // The restarted launcher answers the account with its password set (masked), and the page
    // shows it again.
    const acc = (await launcher.api('/api/state')).accounts.find((a) => a.name === 'Nick Wine Vàng');
    assert.ok(acc && acc.goldPassword && acc.goldPassword !== 'hunter2', 'the API answers a mask');
    const ctx2 = await openPage(browser, launcher);
    await until(() => ctx2.page.locator(`.acc-card[data-id="${acc.id}"]`).count(), { what: 'the card after the restart' });
    assert.deepEqual(ctx2.errors, [], 'no page errors');
    await ctx2.context.close();
  } finally {
    await launcher?.kill();
    await browser.close();
    fs.rmSync(base, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
