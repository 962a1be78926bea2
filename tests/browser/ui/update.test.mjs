// The update dialog against a local HTTPS update site: failing site, no update, an update with
// markup in its notes, a tampered package refused, then a signed one swapped in and relaunched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { writeRelease, publicKeyHex } from '../../../scripts/release.mjs';
import { EXE, startLauncher, launchBrowser, launcherUnavailable, openPage, until, shot } from './launcher_harness.mjs';

const SITE_TOOL = path.join(path.dirname(EXE), 'tool_update_site');

/** The site tool on a fresh folder: its port, CA file and the folder it serves. */
async function startSite() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-site-'));
  fs.mkdirSync(path.join(dir, 'site'));
  const proc = spawn(SITE_TOOL, [dir], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  proc.stdout.on('data', (d) => { out += d; });
  const port = await until(() => Number((out.match(/port (\d+)/) || [])[1]), { what: 'update site' });
  return {
    port, dir, ca: path.join(dir, 'ca.pem'), url: `https://127.0.0.1:${port}`,
    put(name, data) { fs.writeFileSync(path.join(dir, 'site', name), data); },
    remove(name) { fs.rmSync(path.join(dir, 'site', name), { force: true }); },
    stop() { proc.stdin.end(); proc.kill(); fs.rmSync(dir, { recursive: true, force: true }); },
  };
}

/** Publishes a manifest signed with `key`. */
function publish(site, key, manifest) {
  const text = JSON.stringify(manifest);
  site.put('latest.json', text);
  site.put('latest.json.sig', crypto.sign(null, Buffer.from(text), key.privateKey).toString('hex'));
}

const skip = (await launcherUnavailable()) || (!fs.existsSync(SITE_TOOL) && `no ${SITE_TOOL}`);

test('update dialog walks from a failing site to a relaunch', { skip, timeout: 120000 }, async () => {
  const key = crypto.generateKeyPairSync('ed25519');
  const pubHex = publicKeyHex(key.privateKey);
  const site = await startSite();
  const keyFile = path.join(site.dir, 'release.pem');
  fs.writeFileSync(keyFile, key.privateKey.export({ format: 'pem', type: 'pkcs8' }), { mode: 0o600 });
  // The launcher runs from a copy, so the swap replaces that copy and never the build.
  const install = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-install-'));
  const exe = path.join(install, 'vesk-vip');
  fs.copyFileSync(EXE, exe);
  fs.chmodSync(exe, 0o755);
  const launcher = await startLauncher({
    exe,
    env: { VESK_UPDATE_SITE: `${site.url}/`, VESK_UPDATE_CA_FILE: site.ca, VESK_RELEASE_PUBKEY: pubHex },
  });
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, launcher);
    const open = async () => {
      if (!(await page.locator('#modalBackdrop').isHidden())) await page.click('#modalClose');
      await page.click('#btnCheckUpdate');
      await page.waitForSelector('#updClose, #updApply');
      await page.waitForSelector('#updChecking', { state: 'detached' });
    };

    // No manifest on the site: the warning with the launcher's text and the source.
    await open();
    const body = page.locator('#modalBody');
    assert.match(await body.innerText(), /⚠️ Chưa có file latest\.json trên máy chủ cập nhật\./);
    assert.match(await body.innerText(), new RegExp(`Nguồn phát hành: https://127\\.0\\.0\\.1:${site.port}`));

    // The same version: up to date.
    publish(site, key, { version: 'v2.16.0' });
    await open();
    assert.match(await body.innerText(), /✅ Bạn đang dùng phiên bản mới nhất: Vesk VIP v2\.16\.0/);
    assert.match(await body.innerText(), /Kiểm tra lúc \d\d:\d\d:\d\d/);

    // A release made by the release script, with markup in its notes; the package is then
    // tampered with after signing. The new program is this very build: a real launcher.
    const program = fs.readFileSync(EXE);
    const notes = '<img src=x onerror="window.__pwned=1"> Sửa lỗi';
    const { size } = writeRelease({ keyFile, outDir: path.join(site.dir, 'site'), version: '2.17.0', notes, program });
    const pkg = fs.readFileSync(path.join(site.dir, 'site', 'vesk-vip.zip'));
    const tampered = Buffer.from(pkg);
    tampered[pkg.length >> 1] ^= 1;
    site.put('vesk-vip.zip', tampered);
    const accountsBefore = (await launcher.api('/api/state', {})).accounts;
    await open();
    assert.ok((await body.innerText()).includes(`✨ Có phiên bản mới: Vesk VIP v2.17.0 (hiện tại v2.16.0 · ${(size / 1048576).toFixed(2)} MB)`));
    assert.equal(await page.locator('#updNotes').textContent(), notes);
    assert.equal(await page.locator('#modalBody img').count(), 0);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.match(await page.locator('#updStatus').innerText(), /được giữ nguyên 100%/);
    assert.equal(await page.locator('#badgeUpdate, #btnCheckUpdate').first().innerText(), '✨ Cập nhật v2.17.0');
    await shot(page, 'update-dialog-new');

    await page.click('#updApply');
    await until(async () => (await page.locator('#updApply').innerText()) === '⬇ Thử tải lại', { what: 'retry button' });
    assert.equal(await page.locator('#updStatus').innerText(), '❌ File cập nhật không khớp chữ ký, đã hủy.');
    assert.equal(await page.locator('#updApply').isEnabled(), true);
    assert.equal(fs.readFileSync(exe).equals(fs.readFileSync(EXE)), true);

    // The signed package: swapped in, the dialog says it restarts, and the successor takes over.
    site.put('vesk-vip.zip', pkg);
    await page.click('#updApply');
    await until(async () => (await page.locator('#updApply').innerText()) === '✅ Đang khởi động lại...', { what: 'restart', timeout: 30000 });
    assert.equal(await page.locator('#updApply').isDisabled(), true);
    assert.equal(await page.locator('#updStatus').innerText(), '✅ Đã tải xong Vesk VIP v2.17.0! Đang tự động khởi động lại Launcher...');
    assert.deepEqual(errors, []);
    await until(() => launcher.proc.exitCode !== null, { what: 'old launcher ended', timeout: 30000 });
    assert.equal(launcher.proc.exitCode, 0);
    assert.equal(fs.readFileSync(exe).equals(program), true);
    // The successor runs on the same base folder, with the same accounts.
    const rtFile = path.join(launcher.base, 'webview_profiles', 'launcher_runtime.json');
    const rt = await until(() => {
      try { const r = JSON.parse(fs.readFileSync(rtFile, 'utf8')); return r.pid !== launcher.proc.pid && r; } catch { return null; }
    }, { what: 'new launcher runtime file' }).catch((e) => { console.log('launcher output:', launcher.output()); throw e; });
    try {
      const state = await (await fetch(`http://127.0.0.1:${rt.port}/api/state`, {
        method: 'POST', headers: { 'X-Vesk-Token': rt.token, 'Content-Type': 'application/json' }, body: '{}',
      })).json();
      assert.deepEqual(state.accounts.map((a) => a.id), accountsBefore.map((a) => a.id));
      // Once it has run its start-up, the previous program file goes.
      await until(() => !fs.existsSync(`${exe}.old`), { what: 'old program removed', timeout: 20000 });
    } finally {
      try { process.kill(rt.pid, 'SIGTERM'); } catch { /* already gone */ }
      // The successor's window keeps writing its profile in the base folder until it is gone;
      // on a busy machine that outlasts the folder removal's retries.
      await until(() => { try { process.kill(rt.pid, 0); return false; } catch { return true; } }, { what: 'successor ended', timeout: 20000 }).catch(() => {});
    }
  } finally {
    try {
      await browser.close();
      await launcher.stop();
    } finally {
      // The site's process must end whatever happened above, or the test file never exits.
      site.stop();
      fs.rmSync(install, { recursive: true, force: true });
    }
  }
});

/** A loopback port that nothing listens on. */
async function closedPort() {
  const net = await import('node:net');
  const srv = net.createServer();
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  const { port } = srv.address();
  await new Promise((r) => srv.close(r));
  return port;
}

test('the check says which case applies: packaged, no release key, or the real site unreachable', { skip: await launcherUnavailable(), timeout: 90000 }, async () => {
  const port = await closedPort();
  const site = `https://127.0.0.1:${port}/`;
  const key = publicKeyHex(crypto.generateKeyPairSync('ed25519').privateKey);
  // The Debian package's program is the one with the package's marker beside it.
  const packagedDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-packaged-'));
  fs.copyFileSync(EXE, path.join(packagedDir, 'vesk-vip'));
  fs.chmodSync(path.join(packagedDir, 'vesk-vip'), 0o755);
  fs.writeFileSync(path.join(packagedDir, 'vesk-vip.packaged'), '');
  const cases = [
    { name: 'packaged', exe: path.join(packagedDir, 'vesk-vip'), env: { VESK_RELEASE_PUBKEY: key, VESK_UPDATE_SITE: site }, box: 'upd-info', text: 'Bản cài từ gói Debian: cập nhật bằng apt', tip: 'Bản cài từ gói Debian: cập nhật bằng apt' },
    { name: 'no release key', env: { VESK_RELEASE_PUBKEY: '', VESK_UPDATE_SITE: site }, box: 'upd-info', text: /không thể tự cập nhật/ },
    { name: 'site unreachable', env: { VESK_RELEASE_PUBKEY: key, VESK_UPDATE_SITE: site }, box: 'upd-warn', text: new RegExp(`127\\.0\\.0\\.1:${port}`), source: `Nguồn phát hành: https://127.0.0.1:${port}`, tip: `Kiểm tra phiên bản mới từ 127.0.0.1:${port}` },
  ];
  const browser = await launchBrowser();
  try {
    for (const c of cases) {
      const launcher = await startLauncher({ exe: c.exe, env: c.env });
      try {
        const { page, errors, context } = await openPage(browser, launcher);
        const check = await launcher.api('/api/update/check?force=1');
        await page.click('#btnCheckUpdate');
        await page.waitForSelector('#updChecking', { state: 'detached' });
        const box = page.locator(`#modalBody .${c.box}`);
        const text = await box.innerText();
        if (typeof c.text === 'string') assert.ok(text.endsWith(c.text), `${c.name}: ${text}`);
        else assert.match(text, c.text, c.name);
        assert.ok(text.includes(check.error), `${c.name}: the launcher's own words (${check.error})`);
        assert.equal(await page.locator('#updApply').count(), 0, `${c.name}: nothing to download`);
        if (c.source) assert.ok((await page.locator('#modalBody').innerText()).includes(c.source), c.name);
        const tip = await page.locator('#btnCheckUpdate').getAttribute('title');
        if (c.tip) assert.equal(tip, c.tip, c.name);
        // Only the configured site is ever named.
        const said = `${await page.locator('#modalBody').innerText()} ${tip}`;
        assert.ok(!/Cloudflare|GitHub/i.test(said), `${c.name}: ${said}`);
        await shot(page, `update-case-${c.name.replace(/ /g, '-')}`);
        assert.deepEqual(errors, []);
        await context.close();
      } finally {
        await launcher.stop();
      }
    }
  } finally {
    await browser.close();
    fs.rmSync(packagedDir, { recursive: true, force: true });
  }
});
