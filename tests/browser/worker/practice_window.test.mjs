// The practice world and the bot frame in a real worker window. The worker opens the practice
// world at its virtual address and shows the login screen; for a login by hand the window is
// sent (/sync navigate) to the same practice page served on loopback with a small driver that
// types into the login form and clicks through the lines and characters as a user would.
// Either way the bot is the worker's own, injected into the page, and /status tells the result.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { servePages, startWorker, until, workerUnavailable } from './worker_harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const PRACTICE_URL = 'https://practice.vesk-vip.invalid/';
// The same world without the bare address's first-visit demo session: its login screen.
const LOGIN_URL = `${PRACTICE_URL}?saved=0`;
const PAUSED = 'Đang tạm dừng (Sẵn sàng)';
const NOT_IN_WORLD = 'Chưa vào trong thế giới game';

// Types and clicks the way a user does: focus, one key at a time, then a pointer click on the
// element's centre. Each screen it reaches is posted to the test.
const DRIVER = `(() => {
  const send = (e) => fetch('/event', { method: 'POST', body: JSON.stringify(e) });
  const $ = (id) => document.getElementById(id);
  const visible = (el) => !!el && el.offsetParent !== null;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const waitFor = async (fn) => { for (let i = 0; i < 300; i++) { const v = fn(); if (v) return v; await sleep(100); } return null; };
  const click = (el) => {
    const r = el.getBoundingClientRect();
    const o = { bubbles: true, cancelable: true, view: window, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2 };
    el.dispatchEvent(new PointerEvent('pointerdown', o));
    el.dispatchEvent(new MouseEvent('mousedown', o));
    el.dispatchEvent(new PointerEvent('pointerup', o));
    el.dispatchEvent(new MouseEvent('mouseup', o));
    el.dispatchEvent(new MouseEvent('click', o));
  };
  const type = (el, text) => {
    click(el);
    el.focus();
    for (const key of text) {
      el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
      el.value += key;
      el.dispatchEvent(new InputEvent('input', { data: key, inputType: 'insertText', bubbles: true }));
      el.dispatchEvent(new KeyboardEvent('keyup', { key, bubbles: true }));
    }
    el.dispatchEvent(new Event('change', { bubbles: true }));
  };
  (async () => {
    const params = new URLSearchParams(location.search);
    if (!await waitFor(() => visible($('login')))) return send({ type: 'stuck', at: 'login', status: $('status').textContent });
    send({ type: 'screen', name: 'login', status: $('status').textContent });
    type($('email'), params.get('user'));
    type($('password'), params.get('pass'));
    click($('btn-login'));
    const line = await waitFor(() => visible($('lines')) && [...document.querySelectorAll('.line-btn')].find((b) => !b.disabled));
    if (!line) return send({ type: 'stuck', at: 'lines', status: $('status').textContent, warn: $('login-warn').textContent });
    send({ type: 'screen', name: 'lines', line: line.textContent });
    click(line);
    const char = await waitFor(() => visible($('chars')) && [...document.querySelectorAll('.char-btn')].find((b) => b.textContent.startsWith('Demo ')));
    if (!char) return send({ type: 'stuck', at: 'chars', status: $('status').textContent });
    send({ type: 'screen', name: 'chars', char: char.textContent });
    click(char);
    if (!await waitFor(() => visible($('world')) && $('hud').textContent)) return send({ type: 'stuck', at: 'world', status: $('status').textContent });
    send({ type: 'screen', name: 'world', hud: $('hud').textContent, status: $('status').textContent });
  })();
})();`;

/** The practice page as the executable embeds it, plus the driver after the game's own script. */
async function practicePages() {
  const app = await build({
    entryPoints: [path.join(ROOT, 'practice/page/main.js')], bundle: true, format: 'iife', write: false,
    charset: 'utf8', target: 'es2020', logLevel: 'error',
  });
  const html = fs.readFileSync(path.join(ROOT, 'practice/page/index.html'), 'utf8')
    .replace('<script src="app.js"></script>', '<script src="app.js"></script><script src="driver.js"></script>');
  assert.ok(html.includes('driver.js'), 'the practice page still loads app.js');
  return servePages({
    '/practice/': ['text/html; charset=utf-8', html],
    '/practice/style.css': ['text/css', fs.readFileSync(path.join(ROOT, 'practice/page/style.css'))],
    '/practice/app.js': ['text/javascript; charset=utf-8', app.outputFiles[0].text],
    '/practice/driver.js': ['text/javascript; charset=utf-8', DRIVER],
  });
}

const skip = workerUnavailable();
// The first report waits on a browser start and a page load, which take seconds on a busy machine.
const statusUntil = (worker, pred, what, timeout = 30_000) =>
  until(async () => { const s = await worker.status(); return pred(s) ? s : null; }, { what, timeout });

// The character a new practice account plays, as the bot reads it from the world.
function assertDemoCharacter(st) {
  assert.equal(st.inWorld, true);
  assert.equal(st.charName, 'Demo');
  assert.ok(st.charLevel >= 1, `level ${st.charLevel}`);
  assert.equal(st.charGold, 20000);
  assert.equal(st.stats.playerName, 'Demo');
  assert.equal(st.stats.gold, 20000);
}

test('practice world in a worker window: login screen at its address, login by hand, the paused bot with stats', { skip, timeout: 300_000 }, async (t) => {
  const pages = await practicePages();
  const worker = await startWorker({ gameUrl: LOGIN_URL, queue: ['bounty_only'] });
  t.after(async () => { await worker.stop(); await pages.close(); });

  await t.test('at its virtual address the practice world waits on its login screen', async () => {
    const st = await statusUntil(worker, (s) => s.phase && s.phase !== 'Đang tải trang game...', 'the first report');
    assert.equal(st.phase, NOT_IN_WORLD);
    assert.equal(st.inWorld, false);
    assert.equal(st.running, false);
    assert.equal(st.gameUrl, LOGIN_URL);
    assert.equal(st.charName, '');
  });

  await t.test('typed credentials and clicks on the line and the character bring the world', async () => {
    const url = `${pages.base}/practice/?user=demo&pass=demo123`;
    const answer = await worker.sync({ action: 'navigate', url });
    // The answer is logged, so the address comes without its query (it holds a password here).
    assert.equal(answer.message, `🌐 Đã chuyển server tới: ${pages.base}/practice/`);
    // Each screen has a deadline of its own: a busy machine slows every step of the way, and a
    // login that stops says where.
    let world;
    for (const name of ['login', 'lines', 'chars', 'world']) {
      world = await until(() => pages.events.find((e) => e.type === 'screen' && e.name === name) || pages.events.find((e) => e.type === 'stuck'),
        { what: `the ${name} screen after ${JSON.stringify(pages.events.map((e) => e.name))}`, timeout: 60_000 });
      assert.equal(world.type, 'screen', JSON.stringify(pages.events));
    }
    assert.deepEqual(pages.events.filter((e) => e.type === 'screen').map((e) => e.name), ['login', 'lines', 'chars', 'world']);
    assert.match(world.hud, /Demo cấp \d+/);
    assert.match(world.status, /Trạng thái: world · demo/);
  });

  await t.test('with nothing running the bot reports the world, the paused phase and the character', async () => {
    const st = await statusUntil(worker, (s) => s.inWorld === true && s.phase === PAUSED, 'the paused phase in the world');
    assertDemoCharacter(st);
    assert.equal(st.running, false);
    assert.equal(st.activeMode, 'bounty_only');
  });

  await t.test('a single run leaves the paused phase; stopping brings it back', async () => {
    const started = await worker.sync({ action: 'run_single', mode: 'bounty_only' });
    assert.equal(started.message, '▶ Bắt đầu chạy riêng: Nhiệm vụ treo thưởng');
    const running = await statusUntil(worker, (s) => s.running && s.phase && s.phase !== PAUSED, 'a bounty phase');
    assert.equal(running.inWorld, true);
    assert.equal(running.activeMode, 'bounty_only');
    await worker.sync({ action: 'stop_all' });
    const paused = await statusUntil(worker, (s) => !s.running && s.phase === PAUSED, 'the paused phase again');
    assertDemoCharacter(paused);
  });
});

test('practice world at its virtual address: the worker\'s automatic login reaches the world', { skip, timeout: 90_000 }, async (t) => {
  const worker = await startWorker({ gameUrl: LOGIN_URL });
  t.after(() => worker.stop());
  await statusUntil(worker, (s) => s.phase === NOT_IN_WORLD, 'the login screen');

  // The batch runner's way in: the credentials reach the bot in cfg; it logs in through the
  // game's own login, picks a line and the character, with no saved session in the profile.
  const answer = await worker.sync({ action: 'switch_account', username: 'demo', password: 'demo123', characterName: 'Demo', mode: 'bounty_only' });
  assert.equal(answer.ok, true);
  const st = await statusUntil(worker, (s) => s.inWorld === true, 'the world after the automatic login', 45_000);
  assert.equal(st.autoLoginUser, 'demo');
  await worker.sync({ action: 'stop_all' });
  assertDemoCharacter(await statusUntil(worker, (s) => s.phase === PAUSED, 'the paused phase'));
  const text = worker.logs.join('\n');
  assert.ok(text.includes('Auto-Login'), text);
  assert.ok(!text.includes('demo123'), 'the password never reaches the log');
});

test('the bare practice address logs its demo character in by itself, and an account switch there logs the new account in', { skip, timeout: 150_000 }, async (t) => {
  // A new user's first account: nothing typed, no credentials in the record.
  const worker = await startWorker({ gameUrl: PRACTICE_URL });
  t.after(() => worker.stop());
  const st = await statusUntil(worker, (s) => s.inWorld === true && s.phase === PAUSED, 'the demo character in the world', 60_000);
  assertDemoCharacter(st);

  // The switch clears the page's storage and reloads the same address: the first-visit session
  // is not made again, so the bot's own login brings in the account it was given.
  const answer = await worker.sync({ action: 'switch_account', username: 'alice', password: 'alice123', characterName: 'Alice', mode: 'bounty_only' });
  assert.equal(answer.ok, true);
  const alice = await statusUntil(worker, (s) => s.inWorld === true && s.charName === 'Alice', 'Alice in the world', 60_000);
  assert.equal(alice.autoLoginUser, 'alice');
  await worker.sync({ action: 'stop_all' });
});
