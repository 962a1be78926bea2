import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, settle } from './practice_fixture.mjs';
import { AUTO_COMBAT_LOG_GAP_MS } from '../../../assets/bot/services/movement.js';

test('reachable map choice: current map first within a source, an earlier source beats a later one', async () => {
  const { bot, ws } = await botInWorld();
  const w = ws();
  assert.equal(w.templateId, 9);
  const cases = [
    { ids: [40, 9], want: 9 },
    { ids: [61, 20], want: 20, note: 'a no-teleport map is skipped' },
    { ids: [61], want: 0 },
    { ids: [300, 20], want: 20, note: 'maps up to 200 first' },
  ];
  for (const c of cases) assert.equal(bot.chooseReachableMap(w, c.ids), c.want, JSON.stringify(c));
  assert.equal(bot.chooseOrderedCandidateMap(w, [{ mapId: 40, source: 'a' }, { mapId: 9, source: 'a' }]), 9);
  assert.equal(bot.chooseOrderedCandidateMap(w, [{ mapId: 40, source: 'a' }, { mapId: 9, source: 'b' }]), 40);
  bot.unreachableMaps[9] = bot.clock.now() + 600_000;
  assert.equal(bot.isSkippedMap(w, 9), false, 'the current map is never skipped');
});

test('a teleport that never arrives: sends at 0, 2.8 s, 5.6 s, then the map is skipped for 10 minutes with one line', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  const w = ctx.ws();
  const sends = [];
  w.game.useTransport = () => { sends.push(clock.now()); return Promise.resolve({ f: true }); };
  const t0 = clock.now();
  const logs = [];
  for (let t = 0; t <= 13_000; t += 400) {
    await clock.advance(t0 + t - clock.now());
    bot.silentTeleport(w, 20, logs);
  }
  assert.deepEqual(sends.map((s) => s - t0), [0, 2800, 5600]);
  assert.equal(logs.filter((l) => l.startsWith('⛔ Dịch chuyển tới [Rừng Trúc] 3 lần vẫn chưa tới được')).length, 1);
  assert.equal(bot.isSkippedMap(w, 20), true);
  await clock.advance(600_001);
  assert.equal(bot.isSkippedMap(w, 20), false);
});

test('teleport charms in slots the game has not loaded are found by the bag scan', async () => {
  const ctx = await botInWorld({ params: { unloadedSlots: 1 } });
  const w = ctx.ws();
  assert.equal(w.game.itemNum(29, 1036), 0, 'the game itself misses them');
  assert.equal(ctx.bot.transportItemCounts(w)[1036], 20);
  const logs = [];
  assert.equal(ctx.bot.silentTeleport(w, 20, logs), true);
  assert.match(logs[0], /^🚀 \[Chuyển Map\] Dịch chuyển \(phù item 1036 x20\)/);
  await ctx.clock.advance(2_000);
  assert.equal(w.templateId, 20);
});

test('patrol targets stay 160 units inside every map edge', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  const w = ctx.ws();
  const corners = [[0, 0], [3000, 2000], [0, 2000], [3000, 0], [1500, 1000]];
  let k = 0;
  for (const [x, y] of corners) {
    for (const r of [0, 0.25, 0.5, 0.75, 0.99]) {
      w.player.posX = x;
      w.player.posY = y;
      bot.random = () => r;
      await clock.advance(4_600);
      w.move.stop();
      const p = bot.patrolForEncounter(w);
      assert.ok(p, 'patrolled');
      assert.ok(p.x >= 160 && p.x <= 3000 - 160 && p.y >= 160 && p.y <= 2000 - 160, JSON.stringify({ x, y, r, p }));
      k += 1;
    }
  }
  assert.equal(k, 25);
});

test('walking to an NPC: no take-off on a map that cannot be flown, flight and landing elsewhere', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  const w = ctx.ws();
  const ctrl = w.flight.ctrl;
  const calls = [];
  for (const name of ['beginFlying', 'stopFlying']) {
    const real = ctrl[name];
    ctrl[name] = (pf) => { calls.push(name); return real(pf); };
  }
  // On the flyable city: the character flies to the board NPC and lands once it is met.
  w.player.posX = 200;
  w.player.posY = 200;
  let r;
  for (let i = 0; i < 40; i++) {
    r = await settle(clock, bot.goNearNpc(w, 568, [], { purpose: 'take', questName: 'x' }));
    if (r.ready) break;
    await clock.advance(850);
  }
  assert.equal(r.ready, true, r.status);
  assert.deepEqual([...new Set(calls)], ['beginFlying', 'stopFlying']);
  assert.equal(bot.flightSnapshot(w).onGround, true);

  // On map 21 (flyable false) the journey walks.
  w.game.useTransport(21, true);
  await clock.advance(2_000);
  assert.equal(w.templateId, 21);
  calls.length = 0;
  const logs = [];
  await settle(clock, bot.goNearNpc(w, 999, logs, { purpose: 'meet', journeyKey: 'walk' }));
  assert.deepEqual(calls, []);
  assert.ok(logs.some((l) => l.includes('là map không bay được (flyable=false)')));
});

test('no charm left: a locked gold without its password fails the map at once; with the password or unlocked gold the teleport is bought', async () => {
  const cases = [
    { name: 'locked, no password', accounts: 'demo:demo123:1234', pw: '', arrives: false },
    { name: 'locked, password known', accounts: 'demo:demo123:1234', pw: '1234', arrives: true },
    { name: 'unlocked', accounts: 'demo:demo123:', pw: '', arrives: true },
  ];
  for (const c of cases) {
    const ctx = await botInWorld({ params: { charms: 0, accounts: c.accounts } });
    const { bot, clock } = ctx;
    const w = ctx.ws();
    bot.__goldCfg = { running: true, autoSpendGold: true, goldPassword: c.pw };
    bot.ensureGoldHooks(w);
    let asked = 0;
    const trans = w.links.transToMap;
    w.links.transToMap = (id) => { asked += 1; return trans(id); };
    const logs = [];
    for (let t = 0; t < 20_000 && w.templateId !== 20; t += 400) {
      bot.settleGoldBoxHolds(w);
      bot.silentTeleport(w, 20, logs);
      await clock.advance(400);
    }
    const led = ctx.world.server.ledger;
    const lockLines = logs.filter((l) => l.startsWith('⛔ [Chuyển Map] Không dịch chuyển được tới [Rừng Trúc]:'));
    if (c.arrives) {
      assert.equal(w.templateId, 20, `${c.name}: ${[...logs, ...bot.goldState.pendingLogs].join('\n')}`);
      assert.equal(led.goldSpent, 1000, c.name);
      assert.equal(bot.goldState.sharedSpent, 1000, `${c.name}: the ledger holds what was spent`);
      assert.equal(lockLines.length, 0, c.name);
      assert.equal(bot.goldPasswordWaitPhase(), '', c.name);
      continue;
    }
    assert.equal(w.templateId, 9, c.name);
    assert.equal(asked, 0, `${c.name}: nothing sent`);
    assert.deepEqual([led.teleports, led.goldSpent, bot.goldState.sharedSpent], [0, 0, 0], c.name);
    assert.equal(lockLines.length, 1, `${c.name}: ${logs.join('\n')}`);
    assert.match(lockLines[0], /"Mật khẩu mở khóa Vàng" trong hộp tài khoản \(bấm ✎ ở tài khoản\)/);
    assert.equal(bot.isSkippedMap(w, 20), true, 'callers see the map as skipped and choose another');
    assert.match(bot.goldPasswordWaitPhase(), /^⛔ Đang chờ bạn: hết phù dịch chuyển mà vàng đang khóa — nhập "Mật khẩu mở khóa Vàng" trong hộp tài khoản \(✎\)$/);
    // The password entered: the skip lifts at once and the teleport goes out.
    bot.__goldCfg = { ...bot.__goldCfg, goldPassword: '1234' };
    assert.equal(bot.isSkippedMap(w, 20), false);
    assert.equal(bot.goldPasswordWaitPhase(), '');
    assert.equal(bot.silentTeleport(w, 20, logs), true);
    assert.equal(asked, 1);
  }
});

test('lines told at every battle or teleport come once per situation, then only after their gap', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  const w = ctx.ws();
  const auto = w.game.auto;
  // Each row: what happens once per "battle" (every 20 s for 4 minutes, then again after the
  // gap), and the lines it may leave.
  const rows = [
    {
      what: 'auto-combat switched on with no reason of the caller',
      once: (logs) => { auto.stopAuto(); return bot.ensureAutoCombat(w, logs); },
      line: '⚔️ Đã tự động BẬT Auto chiến đấu.',
      within: 1,
    },
    {
      what: 'auto-combat switched off with no reason of the caller',
      once: (logs) => { auto.startAuto(); return bot.ensureAutoCombatOff(w, logs); },
      line: '🛑 Đã TẮT Auto chiến đấu.',
      within: 1,
    },
    {
      what: 'a caller that says why is told every time',
      once: (logs) => { auto.stopAuto(); return bot.ensureAutoCombat(w, logs, '⚔️ [X] Vào trận -> bật Auto.'); },
      line: '⚔️ [X] Vào trận -> bật Auto.',
      within: 12,
    },
  ];
  for (const r of rows) {
    const logs = [];
    for (let i = 0; i < 12; i++) {
      assert.equal(r.once(logs), true, `${r.what}: the switch itself happens every time`);
      await clock.advance(20_000);
    }
    assert.equal(logs.filter((l) => l === r.line).length, r.within, r.what);
    await clock.advance(AUTO_COMBAT_LOG_GAP_MS);
    r.once(logs);
    assert.equal(logs.filter((l) => l === r.line).length, r.within + 1, `${r.what}: told again after the gap`);
  }
});

test('the teleport spacing wait: silent while our own teleport is on its way, once a minute for a real wait', async () => {
  const ctx = await botInWorld();
  const { bot, clock } = ctx;
  const w = ctx.ws();
  const logs = [];
  const wait = (to) => logs.filter((l) => l.startsWith('⏳ [Chuyển Map] Chờ giãn cách') && l.endsWith(`-> [${ctx.bot.mapNameOf(w, to)}]...`));
  assert.equal(bot.silentTeleport(w, 20, logs), true);
  assert.equal(bot.teleportPending(w), true);
  // The steps after the send, before the teleport lands (and the first one after), ask for the
  // same map again.
  let steps = 0;
  for (; steps < 40 && w.templateId !== 20; steps++) {
    bot.teleportGate(w, 20, logs);
    assert.equal(bot.silentTeleport(w, 20, logs), false);
    await clock.advance(200);
  }
  assert.equal(w.templateId, 20);
  assert.ok(steps >= 2, 'asked again while in flight');
  assert.equal(bot.silentTeleport(w, 20, logs), false, 'nothing to send once there');
  assert.equal(bot.teleportPending(w), false);
  assert.deepEqual(wait(20), [], 'no wait line for the teleport in flight');
  // Landed within the gap of a send and off again at once, time and again: that wait is real,
  // told once a minute.
  const t0 = clock.now();
  for (const at of [0, 20_000, 40_000, 61_000]) {
    await clock.advance(t0 + at - clock.now());
    bot.teleportTrack = null;
    bot.lastTransportTs = clock.now() - 1_000;
    assert.equal(bot.silentTeleport(w, 40, logs), false);
  }
  assert.equal(wait(40).length, 2, logs.join('\n'));
});

test('no charm and too little gold: no teleport is tried for a purchase the game would refuse; gold back lifts the skip', async () => {
  const cases = [
    { name: 'an empty wallet', gold: 0, bought: 0, shortLines: 2 },
    { name: 'gold for one teleport: bought once, the price seen, the next not tried', gold: 1500, bought: 1, shortLines: 1 },
  ];
  for (const c of cases) {
    const ctx = await botInWorld({ params: { charms: 0, gold: c.gold, accounts: 'demo:demo123:' } });
    const { bot, clock } = ctx;
    const w = ctx.ws();
    bot.__goldCfg = { running: true, autoSpendGold: true, goldPassword: '' };
    bot.ensureGoldHooks(w);
    const logs = [];
    const led = ctx.world.server.ledger;
    const go = async (to, ms = 20_000) => {
      for (let t = 0; t < ms && w.templateId !== to; t += 400) {
        bot.settleGoldBoxHolds(w);
        bot.silentTeleport(w, to, logs);
        await clock.advance(400);
      }
    };
    await go(20);
    assert.equal(w.templateId, c.bought ? 20 : 9, c.name);
    await go(c.bought ? 9 : 40);
    const boxes = [...logs, ...bot.goldState.pendingLogs].filter((l) => l.startsWith('💰 [Vàng] Tự xác nhận tiêu vàng'));
    assert.deepEqual([led.teleports, led.goldSpent], [c.bought, c.bought * 1000], c.name);
    assert.equal(boxes.length, c.bought * 2, `${c.name}: no box confirmed for a purchase that cannot be paid`);
    assert.equal(bot.goldState.sharedSpent, c.bought * 1000, `${c.name}: the ledger holds only what was spent`);
    const short = logs.filter((l) => /^⛔ \[Chuyển Map\] Không dịch chuyển được tới .*mà vàng còn/.test(l));
    assert.equal(short.length, c.shortLines, `${c.name}: one line per map tried: ${logs.join('\n')}`);
    if (c.bought) assert.match(short[0], /vàng còn 500, không đủ 1000 vàng mua phù/);
    const blocked = c.bought ? 9 : 40;
    assert.equal(bot.isSkippedMap(w, blocked), true, 'callers see the map as skipped');
    // Gold back in the wallet: the map opens at once.
    w.game.player.gold = 5000;
    assert.equal(bot.isSkippedMap(w, blocked), false, `${c.name}: gold back`);
  }
});

test('a teleport names the maps for the player; their ids go to a technical line', async () => {
  const ctx = await botInWorld();
  const { bot } = ctx;
  const w = ctx.ws();
  const logs = [];
  assert.equal(bot.silentTeleport(w, 20, logs), true);
  const here = bot.mapNameOf(w, 9);
  const there = bot.mapNameOf(w, 20);
  const sent = logs.findIndex((l) => l.startsWith('🚀 [Chuyển Map]'));
  assert.ok(sent >= 0, logs.join('\n'));
  assert.ok(logs[sent].includes(`[${here}] -> [${there}]`), logs[sent]);
  assert.doesNotMatch(logs[sent], /map ID|\b9\b|\b20\b/);
  assert.equal(logs[sent + 1], `🔧 [Chuyển Map] Mã bản đồ: [${here}] = 9, [${there}] = 20.`);
});
