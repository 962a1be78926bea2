import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { starWarPick, starWarPrice } from '../../../assets/bot/modes/tower_stars/star_war.js';

const BASE = { running: true, runMode: 'star_war_only', goldPassword: '1234', autoSpendGold: true };

// The worker's done-test for star_war_only (src/worker/run_modes.cpp).
const jobDone = (phase) => phase.includes('⛔') || phase.toLowerCase().includes('đã dừng') || phase.toLowerCase().includes('đã xong');

async function play(ctx, cfg, maxSteps = 400, onStep = () => {}) {
  const steps = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    steps.push(r);
    if (jobDone(r.phase)) return { steps, last: r, logs: steps.flatMap((s) => s.logs) };
    onStep(i);
    await ctx.clock.advance(850);
  }
  return { steps, last: null, logs: steps.flatMap((s) => s.logs) };
}
const world = (params = {}) => botInWorld({ scenario: 'normal', params: { accounts: 'demo:demo123:1234', stars: '3:7,11:7,5:2', ...params } });
const led = (ctx) => ctx.world.server.ledger;
const cmd = (ctx, name) => led(ctx).starWarCommands[name] || 0;

test('pick: the configured palace capped at its unlocked level, else the highest level, ties to the higher palace', () => {
  const unlocked = [0, 0, 0, 7, 0, 2, 0, 0, 0, 0, 0, 7, 0];
  const cases = [
    [0, 0, { palace: 11, level: 7 }],
    [5, 0, { palace: 5, level: 2 }],
    [5, 9, { palace: 5, level: 2 }],
    [3, 4, { palace: 3, level: 4 }],
    [8, 0, { reason: 'Cung Thiên Yết chưa giác ngộ / chưa mở tầng nào để đánh.' }],
  ];
  for (const [z, lv, want] of cases) assert.deepEqual(starWarPick(unlocked, z, lv), want, `${z}/${lv}`);
  assert.match(starWarPick(new Array(13).fill(0), 0, 0).reason, /chưa giác ngộ Tinh Cung nào/);
  assert.deepEqual([5, 6, 7, 8, 9].map(starWarPrice), [10, 20, 30, 40, 50]);
});

test('five free attempts: five battles on the automatic pick, then the day is done and the job ends', async () => {
  const ctx = await world();
  const { last, logs, steps } = await play(ctx, BASE);
  assert.ok(last, steps.at(-1)?.phase);
  assert.equal(last.phase, '[12 Tinh Cung] ✅ Đã xong hết 5/5 lượt hôm nay');
  assert.ok(logs.includes('✅ [12 Tinh Cung] đã xong hết 5/5 lượt đánh 12 Tinh Cung hôm nay (đã đánh 5 trận trong phiên, chi 0 vàng).'));
  assert.equal(logs.filter((l) => l === '⭐ [12 Tinh Cung] Khiêu chiến Bảo Bình tầng 7 (lượt 1/5)...').length, 1);
  assert.equal(led(ctx).starWarBattles, 5);
  assert.equal(cmd(ctx, 'clickWarMap'), 5, 'one challenge per battle');
  assert.ok(cmd(ctx, 'getWarMap') <= 5 + 2, `map reads ${cmd(ctx, 'getWarMap')}`);
  assert.equal(led(ctx).goldSpent, 0);
  assert.equal(cmd(ctx, 'addWarMapTime'), 0);
  assert.ok(steps.slice(0, -1).every((r) => !jobDone(r.phase)));
});

test('buying extra attempts: within the mode\'s limit, never with gold spending off, never past the shared ledger', async () => {
  const cases = [
    { name: 'limit 30', cfg: { starWarBuyExtra: true, starWarMaxGold: 30 }, bought: 2, gold: 30, end: /✅ Đã xong: chạm giới hạn 30 vàng/ },
    { name: 'auto spend off', cfg: { starWarBuyExtra: true, autoSpendGold: false }, bought: 0, gold: 0, end: /✅ Đã xong hết 5\/5/ },
    { name: 'shared ledger 25', cfg: { starWarBuyExtra: true, sharedGoldLimit: 25 }, bought: 1, gold: 10, end: /✅ Đã xong hết 6\/6/ },
    { name: 'up to ten', cfg: { starWarBuyExtra: true }, bought: 5, gold: 150, end: /✅ Đã xong hết 10\/10/ },
  ];
  for (const c of cases) {
    const ctx = await world({ starWarUsed: 4 });
    const { last, logs } = await play(ctx, { ...BASE, ...c.cfg });
    assert.ok(last, c.name);
    assert.match(last.phase, c.end, c.name);
    assert.equal(led(ctx).starWarBuys, c.bought, c.name);
    assert.equal(led(ctx).goldSpent, c.gold, c.name);
    assert.equal(led(ctx).starWarBattles, 1 + c.bought, c.name);
    assert.equal(ctx.bot.starWarState.spentGold, c.gold, `${c.name}: the mode's count agrees with the ledger`);
    if (c.bought) assert.ok(logs.includes('⭐ [12 Tinh Cung] Đã mua thêm lượt đánh (10 vàng) -> tối đa 6 lượt hôm nay (đã dùng 5/6).'), c.name);
  }
});

test('a locked wallet with gold spending off buys nothing and still ends the job', async () => {
  const ctx = await world({ starWarUsed: 5 });
  ctx.world.server.characters.get(ctx.ws().game.player.id).goldLocked = true;
  ctx.ws().game.locks.gold = true;
  const { last } = await play(ctx, { ...BASE, starWarBuyExtra: true, autoSpendGold: false, goldPassword: '' });
  assert.equal(last.phase, '[12 Tinh Cung] ✅ Đã xong hết 5/5 lượt hôm nay');
  assert.equal(led(ctx).unlockAttempts, 0);
  assert.equal(cmd(ctx, 'addWarMapTime'), 0);
});

test('a stale count with the maximum left out: at most one refused challenge, then the end', async () => {
  const ctx = await world({ starWarNoMax: 1, starWarUsed: 3 });
  // The real maximum today is 4, the answer says nothing: the mode assumes 5.
  ctx.world.server.starWarOf(ctx.world.server.characters.get(ctx.ws().game.player.id)).smax = 4;
  const { last } = await play(ctx, BASE);
  assert.match(last.phase, /✅ Đã xong hết 5\/5/);
  assert.equal(led(ctx).starWarBattles, 1);
  assert.equal(led(ctx).starWarRefusals[-2], 1, 'one -2, no spam');
});

test('a configured palace: locked stops at once, a level the server refuses stops, a dropped socket is survived', async () => {
  let ctx = await world();
  let r = (await play(ctx, { ...BASE, starWarZodiac: 8 })).last;
  assert.equal(r.phase, '[12 Tinh Cung] ⛔ Đã dừng: Cung Thiên Yết chưa giác ngộ / chưa mở tầng nào để đánh.');
  assert.equal(cmd(ctx, 'clickWarMap'), 0);

  ctx = await world();
  // The client believes palace 5 trains (one level more than the server grants).
  ctx.ws().game.player.starsData[5].finishDate = ctx.clock.now() + 3_600_000;
  r = (await play(ctx, { ...BASE, starWarZodiac: 5 })).last;
  assert.equal(r.phase, '[12 Tinh Cung] ⛔ Đã dừng: Sư Tử tầng 3 chưa đủ điều kiện mở khóa (c=-3).');

  // The short demo world logs in by itself again after the socket drops.
  ctx = await botInWorld({ scenario: 'quick', params: { starWarUsed: 0 } });
  const out = await play(ctx, { ...BASE, autoReconnect: true }, 600, (i) => { if (i === 6) ctx.world.faults.dropSocket(ctx.win); });
  assert.ok(out.last, out.steps.at(-1)?.phase);
  assert.equal(out.last.phase, '[12 Tinh Cung] ✅ Đã xong hết 5/5 lượt hôm nay');
  assert.ok(led(ctx).disconnects >= 1);
  assert.equal(led(ctx).starWarBattles, 5);
});

test('unknown challenge codes and a war map that never answers end the job instead of looping', async () => {
  let ctx = await world();
  ctx.world.server.on('clickWarMap', () => ({ c: -4 }));
  let { last } = await play(ctx, BASE);
  assert.equal(last.phase, '[12 Tinh Cung] ⛔ Đã dừng: máy chủ trả c=-4 3 lần liền khi khiêu chiến Bảo Bình tầng 7.');
  ctx = await world();
  ctx.world.server.on('getWarMap', () => new Promise(() => {}));
  ({ last } = await play(ctx, BASE));
  assert.equal(last.phase, '[12 Tinh Cung] ⛔ Đã dừng: không đọc được bảng Thập Nhị Tinh Cung (getWarMap) sau 5 lần hỏi.');
});
