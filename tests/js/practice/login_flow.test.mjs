import test from 'node:test';
import assert from 'node:assert/strict';
import { createVirtualClock } from '../../../practice/clock.js';
import { createPracticeWorld, md5Hex } from '../../../practice/index.js';

const stateOf = (win) => win.__mc.flow.session?.state;
const popupTexts = (win) => win.__mc.screens.popups.filter((p) => p.text).map((p) => p.text);

function setup(params = {}) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, seed: 7, params });
  return { clock, world };
}

async function loginByHand(clock, win, email, password) {
  const flow = win.__mc.flow;
  flow.doLogin(email, md5Hex(password), 'G');
  await clock.runUntil(() => stateOf(win) !== 'master', { maxMs: 5000 });
  if (stateOf(win) !== 'lines') return stateOf(win);
  assert.equal(win.__mc.screens.popups.some((p) => p.name === 'lines'), true);
  flow.pickLine(flow.session.lines[1]);
  await clock.runUntil(() => stateOf(win) !== 'line', { maxMs: 5000 });
  assert.equal(win.__mc.screens.active.name, 'chars');
  const ch = flow.chars.characterList[0];
  flow.enter(ch.id, ch.name);
  assert.equal(flow.entering, true);
  await clock.runUntil(() => stateOf(win) !== 'entering', { maxMs: 5000 });
  return stateOf(win);
}

test('a saved session logs in, picks its line and character, and reaches the world by itself', async () => {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed: 1 });
  const win = world.createWindow({ account: 'demo' });
  assert.equal(await clock.runUntil(() => stateOf(win) === 'world', { maxMs: 15000 }), true);
  const { flow, screens } = win.__mc;
  const ws = screens.active;
  assert.equal(flow.inWorld, true);
  assert.equal(flow.world, ws);
  assert.equal(flow.account, 'demo');
  assert.ok(ws.game.quests.book.questList instanceof Map);
  assert.equal(ws.templateId, 9);
  assert.equal(ws.mapCtx.lineId, 0);
  assert.equal(ws.net, ws.game.net);
  assert.deepEqual(ws.npcs.get(568), { id: 568, x: 1600, y: 1000, name: 'Bảng Nhiệm Vụ Treo Thưởng' });
  assert.equal(flow.session.scene.isOpen, true);
  assert.equal(world.server.ledger.logins, 1);
  // The page storage keeps an access token, never the password or its digest.
  const saved = win.localStorage.getItem('practice.accounts');
  assert.ok(!saved.includes(md5Hex('demo123')));
});

test('logging in by hand walks the states none → idle → master → lines → line → characters → entering → world', async () => {
  const { clock, world } = setup();
  const win = world.createWindow();
  const flow = win.__mc.flow;
  const seen = [];
  flow.onChange(() => { if (seen.at(-1) !== stateOf(win)) seen.push(stateOf(win)); });
  assert.equal(stateOf(win), 'idle');
  assert.equal(win.__mc.screens.active.name, 'login');
  assert.equal(await loginByHand(clock, win, 'alice', 'alice123'), 'world');
  assert.deepEqual(seen, ['master', 'lines', 'line', 'characters', 'entering', 'world']);
  const ws = win.__mc.screens.active;
  assert.equal(ws.mapCtx.lineId, 1);
  assert.equal(ws.game.player.name, 'Alice');
});

const refusals = [
  { name: 'wrong password', params: {}, email: 'alice', password: 'nope', code: 'ERR_LOGIN_FAILED', text: 'Sai tài khoản' },
  { name: 'unknown account', params: {}, email: 'zed', password: 'x', code: 'ERR_LOGIN_FAILED', text: 'Sai tài khoản' },
  { name: 'windows per IP over the limit', params: { ipLimit: 1 }, email: 'bob', password: 'bob123', code: 'login_ip_limit', text: 'giới hạn', before: ['alice', 'alice123'] },
];
for (const c of refusals) {
  test(`a refused login ends in "failed" with the error reported: ${c.name}`, async () => {
    const { clock, world } = setup(c.params);
    if (c.before) assert.equal(await loginByHand(clock, world.createWindow(), ...c.before), 'world');
    const win = world.createWindow();
    const codes = [];
    const orig = win.__mc.flow.reportError;
    win.__mc.flow.reportError = (err, cb) => { codes.push(err.code); return orig(err, cb); };
    assert.equal(await loginByHand(clock, win, c.email, c.password), 'failed');
    assert.deepEqual(codes, [c.code]);
    assert.ok(popupTexts(win).some((t) => t.includes(c.text)), popupTexts(win).join('|'));
    assert.equal(win.__mc.screens.active.name, 'login');
  });
}

test('an account held by another window is refused ERR_LOGINED; a forced login kicks it and the game logs in 9.9 s later', async () => {
  const { clock, world } = setup();
  const first = world.createWindow();
  assert.equal(await loginByHand(clock, first, 'alice', 'alice123'), 'world');
  const second = world.createWindow();
  assert.equal(await loginByHand(clock, second, 'alice', 'alice123'), 'failed');
  assert.ok(popupTexts(second).some((t) => t.includes('Tài khoản này đã đăng nhập')));

  second.__mc.flow.forceLogin('alice', md5Hex('alice123'));
  await clock.advance(1000);
  assert.equal(stateOf(second), 'idle');
  assert.equal(first.__mc.flow.session.scene.closed, true);
  assert.equal(stateOf(first), 'world');
  assert.ok(popupTexts(first).some((t) => t.includes('đăng nhập ở nơi khác')));
  await clock.advance(8800);
  assert.equal(stateOf(second), 'idle');
  await clock.advance(300);
  assert.equal(await clock.runUntil(() => stateOf(second) === 'lines', { maxMs: 1000 }), true);
  assert.equal(world.server.ledger.forceLogins, 1);
});

test('a dropped socket closes the scene but leaves the state "world"; the server holds the session until it times out', async () => {
  const { clock, world } = setup({ sessionHoldMs: 20000 });
  const win = world.createWindow();
  assert.equal(await loginByHand(clock, win, 'alice', 'alice123'), 'world');
  const ws = win.__mc.screens.active;
  world.faults.dropSocket(win);
  await clock.advance(100);
  const { flow } = win.__mc;
  assert.equal(flow.session.state, 'world');
  assert.equal(flow.session.scene.closed, true);
  assert.equal(flow.session.scene.isOpen, false);
  assert.ok(popupTexts(win).some((t) => t.includes('Mất kết nối')));
  await assert.rejects(ws.net.call('initCB', []), /CLOSED/);

  flow.start();
  assert.equal(await loginByHand(clock, win, 'alice', 'alice123'), 'failed');
  await clock.advance(20000);
  flow.start();
  assert.equal(await loginByHand(clock, win, 'alice', 'alice123'), 'world');
});

test('a line in maintenance (status 20) is refused and the line list comes back', async () => {
  const { clock, world } = setup({ maintLine: 1 });
  const win = world.createWindow();
  const { flow } = win.__mc;
  flow.doLogin('alice', md5Hex('alice123'), 'G');
  await clock.advance(200);
  assert.equal(flow.session.lines[1].status, 20);
  flow.pickLine(flow.session.lines[1]);
  await clock.advance(200);
  assert.equal(stateOf(win), 'lines');
  assert.ok(win.__mc.screens.popups.some((p) => p.name === 'lines'));
  assert.ok(popupTexts(win).some((t) => t.includes('bảo trì')));
});

test('the social login hands out an access token that logs in, and refuses a wrong password', async () => {
  const { clock, world } = setup();
  const win = world.createWindow();
  const { social } = win.__mc.flow.o;
  assert.equal(social.enabled, true);
  const pending = social.passwordSession('bob', 'bob123');
  await clock.advance(200);
  const { session } = await pending;
  assert.match(session.access_token, /^[0-9a-f]+\.[0-9a-f]{32}$/);
  assert.deepEqual(social.accounts().map((a) => a.email), ['bob']);
  const bad = social.passwordSession('bob', 'wrong');
  const check = assert.rejects(bad, /ERR_LOGIN_FAILED/);
  await clock.advance(200);
  await check;
  win.__mc.flow.doLogin('bob', session.access_token, 'G');
  await clock.advance(200);
  assert.equal(stateOf(win), 'lines');
});

test('the address chooses the alternate accounts, their passwords and their characters', async () => {
  const { clock, world } = setup({
    scenario: 'quick',
    accounts: 'demo:demo123:1234,carol:carol123::Carol/CarolHai,dan:dan123:9999',
  });
  const { accounts, characters } = world.server;
  assert.deepEqual([...accounts.keys()], ['demo', 'carol', 'dan']);
  const names = (email) => accounts.get(email).characterIds.map((id) => characters.get(id).name);
  assert.deepEqual(names('demo'), ['Demo', 'DemoPhu']);
  assert.deepEqual(names('carol'), ['Carol', 'CarolHai']);
  assert.deepEqual(names('dan'), ['Dan']);
  assert.equal(accounts.get('carol').goldDigest, '', 'an empty gold password: no gold lock');
  assert.equal(accounts.get('dan').goldDigest, md5Hex('9999'));
  // Each alt logs in with its own password only; a character the address named can be entered.
  assert.equal(await loginByHand(clock, world.createWindow(), 'carol', 'demo123'), 'failed');
  const win = world.createWindow();
  const flow = win.__mc.flow;
  flow.doLogin('carol', md5Hex('carol123'), 'G');
  await clock.runUntil(() => stateOf(win) === 'lines', { maxMs: 5000 });
  flow.pickLine(flow.session.lines[0]);
  await clock.runUntil(() => stateOf(win) === 'characters', { maxMs: 5000 });
  const pick = flow.chars.characterList.find((c) => c.name === 'CarolHai');
  assert.ok(pick, 'the named second character is listed');
  flow.enter(pick.id, pick.name);
  await clock.runUntil(() => stateOf(win) === 'world', { maxMs: 5000 });
  assert.equal(win.__mc.screens.active.game.player.name, 'CarolHai');
});
