// The Debian package: built from the finished build, installed into a scratch root, and its
// launcher started headless on a scratch home, where it keeps its files in the user's data folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const BUILD = path.resolve(ROOT, process.env.BUILD || 'build');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const has = (cmd) => spawnSync('sh', ['-c', `command -v ${cmd}`]).status === 0;
const skip = !fs.existsSync(path.join(BUILD, 'vesk-vip')) ? 'no build'
  : !has('dpkg-deb') || !has('dpkg-shlibdeps') ? 'no dpkg-deb or dpkg-shlibdeps' : false;

async function waitFor(fn, what, timeout = 20_000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    const v = await fn();
    if (v) return v;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

test('make deb: the package declares its needs, installs, and its launcher keeps its files in the user\'s data folder', { skip, timeout: 120_000 }, async (t) => {
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vesk-deb-'));
  t.after(() => fs.rmSync(scratch, { recursive: true, force: true }));
  const [deb, dbgsym] = execFileSync('bash', [path.join(ROOT, 'scripts/deb.sh'), BUILD, path.join(scratch, 'out')], { encoding: 'utf8' }).trim().split('\n');
  assert.match(path.basename(deb), /^vesk-vip_\d+\.\d+\.\d+_amd64\.deb$/);
  assert.match(path.basename(dbgsym), /^vesk-vip-dbgsym_\d+\.\d+\.\d+_amd64\.deb$/);
  assert.equal(path.dirname(dbgsym), path.dirname(deb), 'the debug symbols lie beside the package');

  await t.test('control file', () => {
    const field = (name) => execFileSync('dpkg-deb', ['-f', deb, name], { encoding: 'utf8' }).trim();
    assert.equal(field('Package'), 'vesk-vip');
    assert.equal(field('Architecture'), 'amd64');
    assert.equal(field('Section'), 'utils', 'it holds no game of its own');
    const depends = field('Depends').split(/,\s*/).map((d) => d.split(' ')[0]);
    for (const need of ['chromium', 'fonts-noto-color-emoji', 'fonts-noto-mono', 'xdg-utils', 'libc6', 'libstdc++6', 'libsodium23']) {
      assert.ok(depends.includes(need), `${need} in ${depends.join(', ')}`);
    }
  });

  await t.test('contents: the program, its menu entry and icon', () => {
    const list = execFileSync('dpkg-deb', ['-c', deb], { encoding: 'utf8' });
    for (const entry of ['./usr/lib/vesk-vip/vesk-vip', './usr/lib/vesk-vip/vesk-vip.packaged',
      './usr/bin/vesk-vip -> ../lib/vesk-vip/vesk-vip', './usr/share/applications/vesk-vip.desktop',
      './usr/share/icons/hicolor/192x192/apps/vesk-vip.png', './usr/share/man/man1/vesk-vip.1.gz',
      './usr/share/doc/vesk-vip/copyright', './usr/share/doc/vesk-vip/changelog.gz']) {
      assert.ok(list.includes(entry), `${entry} in\n${list}`);
    }
    assert.ok(!list.includes('/usr/lib/debug/'), `no debug symbols in the package:\n${list}`);
  });

  await t.test('the program is stripped and its debug symbols are in the -dbgsym package, by build id', () => {
    const x = path.join(scratch, 'unpacked');
    execFileSync('dpkg-deb', ['-x', deb, x]);
    execFileSync('dpkg-deb', ['-x', dbgsym, x]);
    const program = path.join(x, 'usr/lib/vesk-vip/vesk-vip');
    const sections = execFileSync('readelf', ['-S', '-W', program], { encoding: 'utf8' });
    assert.doesNotMatch(sections, /\.debug_info|\.symtab/, 'stripped');
    assert.match(sections, /\.gnu_debuglink/);
    const id = execFileSync('readelf', ['-n', program], { encoding: 'utf8' }).match(/Build ID: ([0-9a-f]+)/)[1];
    const debugFile = path.join(x, 'usr/lib/debug/.build-id', id.slice(0, 2), `${id.slice(2)}.debug`);
    assert.match(execFileSync('readelf', ['-S', '-W', debugFile], { encoding: 'utf8' }), /\.debug_info/);
    assert.equal(execFileSync('dpkg-deb', ['-f', dbgsym, 'Depends'], { encoding: 'utf8' }).trim(),
      `vesk-vip (= ${execFileSync('dpkg-deb', ['-f', deb, 'Version'], { encoding: 'utf8' }).trim()})`);
  });

  await t.test('the manual page names every option', () => {
    const page = execFileSync('sh', ['-c', `gzip -dc '${path.join(scratch, 'unpacked/usr/share/man/man1/vesk-vip.1.gz')}'`], { encoding: 'utf8' });
    assert.match(page, /^\.TH VESK-VIP 1 /m);
    const usage = spawnSync(path.join(BUILD, 'vesk-vip'), ['-no-such-flag'], { encoding: 'utf8' }).stderr;
    const flags = [...usage.matchAll(/^ {2}-([a-z-]+)/gm)].map((m) => m[1]);
    assert.ok(flags.length >= 6, usage);
    for (const flag of flags) assert.ok(page.includes(`\\-${flag.replaceAll('-', '\\-')}`), `-${flag} in the manual page`);
  });

  await t.test('lintian finds no error and no warning in either package', { skip: !has('lintian') && 'no lintian' }, () => {
    const run = spawnSync('lintian', ['--no-tag-display-limit', deb, dbgsym], { encoding: 'utf8' });
    const findings = run.stdout.split('\n').filter((l) => /^[EW]: /.test(l));
    assert.deepEqual(findings, [], run.stdout + run.stderr);
  });

  await t.test('the menu entry is valid', { skip: !has('desktop-file-validate') && 'no desktop-file-validate' }, () => {
    const run = spawnSync('desktop-file-validate', [path.join(ROOT, 'packaging/vesk-vip.desktop')], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stdout + run.stderr);
    assert.equal(run.stdout.trim(), '', 'no error, warning or hint');
  });

  // dpkg installs into the scratch root as root; elsewhere the files are unpacked alone.
  const root = path.join(scratch, 'root');
  const admin = path.join(root, 'var/lib/dpkg');
  fs.mkdirSync(path.join(admin, 'info'), { recursive: true });
  fs.mkdirSync(path.join(admin, 'updates'), { recursive: true });
  fs.writeFileSync(path.join(admin, 'status'), '');
  if (process.getuid?.() === 0) {
    execFileSync('dpkg', [`--root=${root}`, '--force-depends', '--log=/dev/null', '-i', deb], { stdio: 'pipe' });
    assert.match(execFileSync('dpkg', [`--root=${root}`, '-s', 'vesk-vip'], { encoding: 'utf8' }), /Status: install ok installed/);
  } else {
    execFileSync('dpkg-deb', ['-x', deb, root]);
  }
  const desktopFile = fs.readFileSync(path.join(root, 'usr/share/applications/vesk-vip.desktop'), 'utf8');
  assert.match(desktopFile, /^Exec=vesk-vip$/m);
  assert.match(desktopFile, /^Icon=vesk-vip$/m);

  await t.test('the installed launcher starts headless and writes into the data folder only', async () => {
    const home = path.join(scratch, 'home');
    fs.mkdirSync(home);
    const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'), VESK_HEADLESS: '1' };
    delete env.XDG_DATA_HOME;
    const proc = spawn(path.join(root, 'usr/bin/vesk-vip'), [], { cwd: scratch, env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    proc.stdout.on('data', (d) => { out += d; });
    proc.stderr.on('data', (d) => { out += d; });
    const exited = new Promise((r) => proc.on('exit', r));
    try {
      const m = await waitFor(() => out.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+)/), `the address line in ${out}`);
      const data = path.join(home, '.local/share/vesk-vip');
      assert.ok(fs.existsSync(path.join(data, 'webview_profiles', 'launcher_runtime.json')), 'the runtime file is in the data folder');
      const api = async (p, body) => (await fetch(`http://127.0.0.1:${m[1]}${p}`, {
        method: body ? 'POST' : 'GET',
        headers: { 'X-Vesk-Token': m[2], 'Content-Type': 'application/json' },
        body: body && JSON.stringify(body),
      })).json();
      const acc = (await api('/api/state')).accounts[0];
      assert.equal(acc.gameUrl, 'https://practice.vesk-vip.invalid/');
      assert.equal((await api('/api/account/save', { ...acc, note: 'cài từ gói' })).ok, true);
      const state = await waitFor(() => {
        try { return JSON.parse(fs.readFileSync(path.join(data, 'hang_doi_viec.json'), 'utf8')); } catch { return null; }
      }, 'the state file in the data folder');
      assert.equal(state.windows[acc.id].note, 'cài từ gói');
      assert.deepEqual(fs.readdirSync(path.join(root, 'usr/lib/vesk-vip')).sort(), ['vesk-vip', 'vesk-vip.packaged'], 'nothing written beside the program');
    } finally {
      proc.kill('SIGTERM');
      const done = await Promise.race([exited.then(() => true), sleep(10_000).then(() => false)]);
      if (!done) proc.kill('SIGKILL');
    }
  });
});
