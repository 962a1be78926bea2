import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { isAlreadyLoggedInText, isConnectFailText, isDisconnectText } from '../../../assets/bot/services/login.js';

const RUN = { running: true, runMode: 'bounty_only', autoReconnect: true, goldPassword: '1234' };

test('text tests for disconnect, connection-failure and already-logged-in popups', () => {
  const cases = [
    ['Mất kết nối với máy chủ, vui lòng đăng nhập lại.', true, false, false],
    ['Kết nối tới máy chủ bị gián đoạn', true, false, false],
    ['Kết nối. Sau đó rất lâu mới gián đoạn', false, false, false],
    ['Tài khoản đã đăng nhập ở nơi khác, bạn bị đăng xuất.', true, false, false],
    ['The connection was dropped', true, false, false],
    ['Liên kết máy chủ thất bại, vui lòng thiết lập lại mạng và thử lại.', false, true, false],
    ['Thông báo thất bại: liên kết máy chủ thất bại', false, false, false],
    ['Connection to the server failed', false, true, false],
    ['Tài khoản này đã đăng nhập, hãy chờ...', false, false, true],
    ['Chiến thắng! Hạ 2 quái.', false, false, false],
  ];
  for (const [text, disc, fail, logged] of cases) {
    assert.equal(isDisconnectText(text), disc, `disconnect: ${text}`);
    assert.equal(isConnectFailText(text), fail, `connect fail: ${text}`);
    assert.equal(isAlreadyLoggedInText(text), logged, `logged in: ${text}`);
  }
});

test('a dropped socket in mid-hunt: back into the same line and character, and the job goes on', async () => {
  const ctx = await botInWorld({ params: { lines: 4 } });
  const lineBefore = ctx.ws().mapCtx.lineId;
  let dropped = false;
  const logs = [];
  let last;
  for (let i = 0; i < 400; i++) {
    last = await runStep(ctx, RUN);
    logs.push(...last.logs);
    if (!dropped && /Đang bay sang|tuần tra|Đang đánh/.test(last.phase)) {
      dropped = true;
      ctx.world.faults.dropSocket(ctx.win);
    }
    if (last.phase === 'Hết Lệnh Kỳ làm mới!') break;
    await ctx.clock.advance(850);
  }
  assert.equal(last.phase, 'Hết Lệnh Kỳ làm mới!');
  const led = ctx.world.server.ledger;
  assert.equal(led.disconnects, 1);
  assert.equal(led.enters, 2);
  assert.equal(led.questsTurnedIn, led.questsTaken);
  assert.equal(ctx.ws().mapCtx.lineId, lineBefore, 'same line');
  assert.equal(ctx.ws().player.name, 'Demo', 'same character');
  assert.ok(logs.includes('🔄 [Auto-Login] Tự chọn nhân vật: Demo'));
  assert.ok(logs.some((l) => l.startsWith('🔄 [Auto-Login] Tài khoản còn kẹt phiên cũ -> Đăng nhập Bắt buộc (forceLogin) lần 1/3')),
    'the held session is taken over by a forced login');
  for (const l of logs) assert.ok(!/demo123|[0-9a-f]{32}/.test(l), `secret in log: ${l}`);
});

// Steps a window that shows the login screen for `ms` of virtual time.
async function loginLoop(ctx, cfg, ms, onStep) {
  const phases = [];
  const logs = [];
  const end = ctx.clock.now() + ms;
  while (ctx.clock.now() < end) {
    const r = await runStep(ctx, cfg);
    phases.push(r.phase);
    logs.push(...r.logs);
    if (onStep) onStep(r);
    await ctx.clock.advance(850);
  }
  return { phases, logs };
}

// The worker's failed-login rule, as it reads the phase: the failure words, but not a refusal
// for the server's per-address limit, which is only a wait.
const workerSeesLoginFailure = (phase) => {
  const lower = String(phase).toLowerCase();
  return lower.includes('đăng nhập thất bại') && !lower.includes('ip_limit') && !lower.includes('giới hạn ip');
};

test('wrong login password: back-off whatever state the game returns to, never forced, then the failed-login phase', async () => {
  for (const back of ['failed', 'idle']) {
    const ctx = await botInWorld({ account: null, inWorld: false });
    const flow = ctx.win.__mc.flow;
    const cfg = { ...RUN, autoLoginUsername: 'demo', autoLoginPassword: 'wrong-pass' };
    const logins = [];
    const realDo = flow.doLogin;
    flow.doLogin = (...a) => { logins.push(ctx.clock.now()); return realDo(...a); };
    if (back === 'idle') {
      flow.onChange(() => { if (flow.session?.state === 'failed') flow.session.state = 'idle'; });
    }
    const t0 = ctx.clock.now();
    const { phases, logs } = await loginLoop(ctx, cfg, 150_000);
    const inFirstMinute = logins.filter((t) => t - t0 < 60_000).length;
    assert.ok(inFirstMinute <= 4, `${back}: ${inFirstMinute} logins in the first minute`);
    assert.ok(logins.length <= 5, `${back}: ${logins.map((t) => Math.round((t - t0) / 1000)).join(",")} logins`);
    assert.equal(ctx.world.server.ledger.forceLogins, 0, back);
    const failed = phases.filter(workerSeesLoginFailure);
    assert.deepEqual([...new Set(failed)], ['Đăng nhập thất bại (ERR_LOGIN_FAILED), đang chờ trước khi thử lại...'], `${back}: ${phases.slice(-2).join(' | ')}`);
    for (const l of [...logs, ...phases]) assert.ok(!l.includes('wrong-pass'), `password in: ${l}`);
  }
});

test('world stability: 60 s in the world resets the counters with one line, 59 s does not', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  const cfg = { running: false, autoReconnect: true };
  await runStep(ctx, cfg);
  bot.reconnectState.enterFailures = 2;
  bot.reconnectState.needForceLogin = true;
  await ctx.clock.advance(59_000 - (ctx.clock.now() - bot.reconnectState.worldStableSince));
  let r = await runStep(ctx, cfg);
  assert.equal(bot.reconnectState.enterFailures, 2);
  await ctx.clock.advance(1_500);
  r = await runStep(ctx, cfg);
  assert.equal(bot.reconnectState.enterFailures, 0);
  assert.deepEqual(r.logs.filter((l) => l.startsWith('✅ [Auto-Login]')), ['✅ [Auto-Login] Đã vào lại trong game, reset bộ đếm đăng nhập lại/forceLogin.']);
});

test('entry failures: one count per attempt, forced from the second, back-off and another line from the third', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  const rs = bot.reconnectState;
  const logs = [];
  rs.lastTriedLineId = 0;
  rs.lastTriedLineLabel = 'Vibe 1';
  const steps = [
    { needForce: false, backoff: 0, excluded: null },
    { needForce: true, backoff: 0, excluded: null },
    { needForce: true, backoff: 30_000, excluded: 0 },
    { needForce: true, backoff: 60_000, excluded: 0 },
  ];
  for (const [i, s] of steps.entries()) {
    rs.needForceLogin = false;
    rs.reconnectBackoffUntil = 0;
    await ctx.clock.advance(1000);
    rs.lastEnterAttemptAt = ctx.clock.now();
    assert.equal(bot.noteEnterFailure('world', 'scene đóng', logs), true);
    assert.equal(bot.noteEnterFailure('world', 'popup', logs), false, 'a second signal of the same attempt');
    assert.equal(rs.enterFailures, i + 1);
    assert.equal(rs.needForceLogin, s.needForce, `failure ${i + 1}`);
    assert.equal(Math.max(0, rs.reconnectBackoffUntil - ctx.clock.now()), s.backoff);
    assert.equal(rs.fallbackExcludeLineId, s.excluded);
  }
  assert.equal(logs[2], '⚠️ [Auto-Reconnect] Vào game thất bại lần 3 (giai đoạn: world, kênh đã thử: Vibe 1): scene đóng -> chờ 30s rồi Đăng nhập Bắt buộc (forceLogin) lại ở kênh thường khác.');
});

test('IP limit: 35 s before each new login, a 90 s rest after six, never a failed login for the worker', async () => {
  const ctx = await botInWorld({ account: null, inWorld: false, params: { ipLimit: 0 } });
  const flow = ctx.win.__mc.flow;
  const cfg = { ...RUN, autoLoginUsername: 'demo', autoLoginPassword: 'demo123' };
  const logins = [];
  const realDo = flow.doLogin;
  flow.doLogin = (...a) => { logins.push(ctx.clock.now()); return realDo(...a); };
  const t0 = ctx.clock.now();
  const { phases, logs } = await loginLoop(ctx, cfg, 480_000);
  const at = logins.map((t) => (t - t0) / 1000);
  assert.equal(at.length, 7, at.join(','));
  const gaps = at.slice(1).map((t, i) => t - at[i]);
  for (const g of gaps.slice(0, 5)) assert.ok(g >= 35, `a login within 35 s of the last: ${at.join(',')}`);
  assert.ok(gaps[5] >= 90, `no 90 s rest after six: ${at.join(',')}`);
  const waits = logs.filter((l) => l.startsWith('⏳ [Auto-Login] Server báo giới hạn IP (login_ip_limit) — chờ 35 giây'));
  assert.deepEqual(waits.map((l) => l.match(/\(lần (\d+)\)/)[1]), ['1', '2', '3', '4', '5', '6', '1']);
  assert.equal(logs.filter((l) => l.startsWith('⚠️ [Auto-Login] Vẫn gặp login_ip_limit sau 6 lần thử')).length, 1);
  assert.ok(phases.includes('⏳ Quá giới hạn IP (login_ip_limit), nghỉ 90s rồi thử lại...'));
  assert.deepEqual(phases.filter(workerSeesLoginFailure), []);
  assert.equal(ctx.world.server.ledger.forceLogins, 0);

  // Once the address has room again, the next login after the wait gets in.
  ctx.world.cfg.ipLimit = 8;
  await loginLoop(ctx, cfg, 60_000);
  assert.equal(flow.inWorld, true);
});

// A window told to play one account that opens in another account's remembered session (the
// profile kept it): that session is logged out before anything is played, and the login path
// takes over with the account the window was given.
const TWO_ACCOUNTS = { accounts: 'demo:demo123:1234,alice:alice123:' };
const heldQuestIds = (world, email) => world.server.accounts.get(email).characterIds
  .flatMap((id) => [...world.server.characters.get(id).quests.keys()]).sort();

test('a remembered session of another account is logged out first; only the given account plays', async () => {
  const cases = [
    { name: 'right password', user: 'alice', password: 'alice123', ends: 'world' },
    { name: 'wrong password', user: 'alice', password: 'sai-mat-khau', ends: 'failed' },
    { name: 'the remembered account is the one given', user: ' DEMO ', password: 'demo123', ends: 'world', same: true },
  ];
  for (const c of cases) {
    const ctx = await botInWorld({ params: TWO_ACCOUNTS });
    assert.equal(ctx.win.__mc.flow.account, 'demo', `${c.name}: the window starts in demo's remembered session`);
    const demoQuests = heldQuestIds(ctx.world, 'demo');
    const cfg = { ...RUN, autoLoginUsername: c.user, autoLoginPassword: c.password };
    const results = [];
    await loginLoop(ctx, cfg, c.ends === 'world' ? 60_000 : 150_000, (r) => results.push(r));
    const logs = results.flatMap((r) => r.logs);
    const logouts = logs.filter((l) => l.startsWith('🔐 [Auto-Login] Cửa sổ đang ở phiên đã nhớ'));
    const played = results.filter((r) => r.inWorld);
    if (c.same) {
      assert.deepEqual(logouts, [], c.name);
      assert.ok(played.length > 0, c.name);
      assert.ok(played.every((r) => r.stats.loginUser === 'demo'), c.name);
      continue;
    }
    assert.deepEqual(logouts, [`🔐 [Auto-Login] Cửa sổ đang ở phiên đã nhớ của tài khoản "demo", không phải "${c.user}" -> đăng xuất rồi đăng nhập "${c.user}".`], c.name);
    assert.equal(results[0].inWorld, false, `${c.name}: the first step already refuses to play demo`);
    assert.match(results[0].phase, /^Đang đăng xuất tài khoản "demo" để đăng nhập "alice"/);
    assert.ok(played.every((r) => r.stats.loginUser === 'alice'), `${c.name}: a step played as ${played.map((r) => r.stats.loginUser)}`);
    assert.deepEqual(heldQuestIds(ctx.world, 'demo'), demoQuests, `${c.name}: demo's character was played`);
    assert.equal(ctx.world.server.ledger.forceLogins, 0, c.name);
    if (c.ends === 'world') {
      assert.ok(played.length > 0, `${c.name}: never in the world; last ${results.at(-1).phase}`);
      assert.equal(ctx.win.__mc.flow.account, 'alice');
    } else {
      assert.deepEqual(played, [], c.name);
      assert.ok(results.some((r) => workerSeesLoginFailure(r.phase)), `${c.name}: ${results.slice(-2).map((r) => r.phase).join(' | ')}`);
    }
    for (const l of [...logs, ...results.map((r) => r.phase)]) assert.ok(!l.includes(c.password), `password in: ${l}`);
  }
});

test('a window that keeps coming back to the remembered account ends as a failed login, not a logout loop', async () => {
  const ctx = await botInWorld({ params: TWO_ACCOUNTS });
  const flow = ctx.win.__mc.flow;
  const demoChar = ctx.world.server.accounts.get('demo').characterIds[0];
  // This game logs the remembered account in again whenever its login screen opens.
  const realStart = flow.start;
  flow.start = () => {
    const sess = realStart();
    sess.auto = { lineId: 0, charId: demoChar };
    flow.startSaved(flow.o.social, flow.o.social.accounts().find((a) => a.email === 'demo'));
    return sess;
  };
  const cfg = { ...RUN, autoLoginUsername: 'alice', autoLoginPassword: 'alice123' };
  const results = [];
  await loginLoop(ctx, cfg, 120_000, (r) => results.push(r));
  const logs = results.flatMap((r) => r.logs);
  assert.equal(logs.filter((l) => l.startsWith('🔐 [Auto-Login] Cửa sổ đang ở phiên đã nhớ')).length, 3);
  assert.equal(results.at(-1).phase, 'Đăng nhập thất bại: cửa sổ vẫn vào tài khoản "demo" thay vì "alice" sau 3 lần đăng xuất.');
  assert.ok(workerSeesLoginFailure(results.at(-1).phase));
  assert.deepEqual(results.filter((r) => r.inWorld), [], 'demo was played');
});
