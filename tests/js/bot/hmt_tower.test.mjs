import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';
import { hmtFloorIn, hmtUpRow, hmtConfirmRow, hmtEntryRow } from '../../../assets/bot/modes/tower_stars/hmt_tower.js';

const BASE = { running: true, runMode: 'hmt_tower_only', goldPassword: '1234', autoSpendGold: true, hmtStopOnLose: false };
// The worker's done-test for hmt_tower_only (src/worker/run_modes.cpp).
const jobDone = (phase) => phase.includes('⛔') || phase.toLowerCase().includes('đã dừng') || phase.toLowerCase().includes('đã xong');

async function play(ctx, cfg, { maxSteps = 900, onStep = () => {} } = {}) {
  const steps = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    steps.push(r);
    if (jobDone(r.phase)) return { steps, last: r, logs: steps.flatMap((s) => s.logs) };
    onStep(i, r);
    await ctx.clock.advance(850);
  }
  return { steps, last: null, logs: steps.flatMap((s) => s.logs) };
}
const world = (params = {}) => botInWorld({ scenario: 'normal', params: { accounts: 'demo:demo123:1234', charLevel: 60, ...params } });
const tl = (ctx) => ctx.world.server.ledger;
const cmds = (ctx) => (tl(ctx).towerCommands.clickNpc || 0) + (tl(ctx).towerCommands.npcScript || 0);

test('row and floor readers', () => {
  const cases = [['Vào Ảo Ma Tháp tầng 12', 12], ['đã khiêu chiến 7', 7], ['tầng 405', 0], ['Tầng hiện tại: 400', 400], ['không số', 0]];
  for (const [text, n] of cases) assert.equal(hmtFloorIn(text), n, text);
  const tele = [{ func: 'sendout', label: 'Lưu và thoát' }, { func: 'script_nextLayer', label: 'Vào Ảo Ma Tháp tầng 5' }];
  assert.equal(hmtUpRow(tele).func, 'script_nextLayer');
  assert.equal(hmtUpRow([{ func: 'sendout', label: 'Lưu và thoát' }, { func: 'script_info', label: 'Tầng tiếp theo' }]), null);
  assert.equal(hmtEntryRow([{ func: 'hmt_reset', label: 'Tái thiết' }, { func: 'x', label: 'Hủy vào Ảo Ma Tháp' }]), null);
  assert.equal(hmtConfirmRow([{ func: 'hmt_reset_yes', label: 'Tái thiết' }, { func: 'a', label: 'Đồng ý' }]).label, 'Đồng ý');
});

test('from the start city at level 60: to the guard, in, floors 1..3 climbed, stop on the target floor', async () => {
  const ctx = await world();
  const { last, logs, steps } = await play(ctx, { ...BASE, hmtMaxFloor: 3 });
  assert.ok(last, steps.at(-1)?.phase);
  assert.equal(last.phase, '[Ảo Ma Tháp] ✅ Đã xong: đã đạt tầng mục tiêu (3/3) sau 3 trận!');
  const led = tl(ctx);
  assert.deepEqual([led.towerEnters, led.towerBattles, led.towerWins, led.towerFloorsClimbed, led.towerResets], [1, 3, 3, 2, 0]);
  assert.equal(ctx.bot.hmtState.floorClears, led.towerFloorsClimbed, 'the mode\'s count agrees with the ledger');
  assert.ok(logs.includes('🗼 [Ảo Ma Tháp] Click Thủ Vệ Ảo Ma Tháp (#1135) để vào tháp...'));
  assert.ok(logs.includes('⬆️ 🗼 [Ảo Ma Tháp] Chọn "Vào Ảo Ma Tháp tầng 2" để lên tầng tiếp theo (đã thắng 1 trận)!'));
  // Per floor: guardian click, fight row, teleporter click, up row; entry costs 3 more.
  const perFloor = (cmds(ctx) - 3) / 3;
  assert.ok(perFloor <= 4 * 1.2, `commands per floor ${perFloor}`);
  assert.ok(steps.slice(0, -1).every((r) => !jobDone(r.phase)));
});

test('the target floor stops only after its guardian is beaten, whatever the welcome text says', async () => {
  const ctx = await world({ towerFloor: 11 });
  const { last } = await play(ctx, { ...BASE, hmtMaxFloor: 11 });
  assert.match(last.phase, /^\[Ảo Ma Tháp\] ✅ Đã xong: đã đạt tầng mục tiêu \(11\/11\) sau 1 trận!$/);
  assert.equal(tl(ctx).towerWins, 1, 'floor 11 was fought');
  assert.equal(tl(ctx).towerFloorsClimbed, 0);
});

test('defeats: with stop-on-lose off one retry, the second defeat in a row stops, with or without the message', async () => {
  for (const silent of [0, 1]) {
    const ctx = await world({ towerFloor: 5, towerLoseTimes: 2, towerSilentLose: silent });
    const { last, logs } = await play(ctx, { ...BASE, hmtMaxFloor: 9 });
    assert.ok(last, `silent ${silent}`);
    assert.match(last.phase, /⛔ Đã dừng: chưa đánh bại được Ma Ảnh tầng 5 \(thua trận #2\)/, `silent ${silent}`);
    assert.equal(tl(ctx).towerLosses, 2);
    assert.equal(tl(ctx).towerEnters, 2, 'one re-entry, no endless loop');
    assert.ok(logs.includes('⚠️ 🗼 [Ảo Ma Tháp] Chưa đánh bại được Ma Ảnh tầng 5 -> thử đánh lại (lần 1)...'));
  }
  const ctx = await world({ towerFloor: 5, towerLoseTimes: 1 });
  const { last } = await play(ctx, { ...BASE, hmtStopOnLose: true });
  assert.match(last.phase, /⛔ Đã dừng: (nhân vật hết HP \(1\/5000\) sau trận #1 tầng 5|đã rời khỏi Ảo Ma Tháp sau trận #1)/);
  assert.equal(tl(ctx).towerBattles, 1);
});

test('level 59 stops at once; a team refusal stops; the battle limit stops', async () => {
  let ctx = await world({ charLevel: 59 });
  let { last } = await play(ctx, BASE);
  assert.equal(last.phase, '[Ảo Ma Tháp] ⛔ Đã dừng: nhân vật cấp 59 chưa đạt yêu cầu cấp 60 để vào Ảo Ma Tháp.');
  assert.equal(tl(ctx).teleports, 0);
  ctx = await world({ towerTeam: 1 });
  ({ last } = await play(ctx, BASE));
  assert.match(last.phase, /⛔ Đã dừng: Ảo Ma Tháp chỉ đi đơn — /);
  ctx = await world();
  ({ last } = await play(ctx, { ...BASE, hmtMaxBattles: 2 }));
  assert.equal(last.phase, '[Ảo Ma Tháp] ✅ Đã xong: đã đạt giới hạn 2/2 trận trong phiên.');
});

test('an unmatched guard dialog stops after five clicks; broadcasts change nothing; a reset box is never confirmed', async () => {
  let ctx = await world({ towerOddGuard: 1 });
  let { last } = await play(ctx, BASE);
  assert.match(last.phase, /⛔ Đã dừng: click 1135 5 lần chưa mở\/khớp được dialog; các dòng: Xem thông tin \| Đóng/);
  assert.equal(tl(ctx).towerCommands.clickNpc, 5);

  ctx = await world({ towerBroadcastMs: 700 });
  let resetShown = 0;
  const out = await play(ctx, { ...BASE, hmtMaxFloor: 2 }, {
    onStep: (i) => {
      const ws = ctx.ws();
      // Another box with a bare yes row pops up while the bot stands by the guard.
      if (ws.templateId === 38 && resetShown < 3) {
        resetShown++;
        const ch = ctx.world.server.characters.get(ws.game.player.id);
        ch.tower.talk = { npcId: 1135, at: ctx.clock.now(), funcs: ['hmt_reset_yes', 'hmt_cancel'] };
        ch.conn.push('onList', [{ npcId: 1135, title: 'Tái thiết Ảo Ma Tháp', info: 'Tái thiết về tầng 1?', rows: [{ func: 'hmt_reset_yes', label: 'Đồng ý' }, { func: 'hmt_cancel', label: 'Hủy' }] }]);
      }
      void i;
    },
  });
  last = out.last;
  assert.ok(last, out.steps.at(-1)?.phase);
  assert.equal(last.phase, '[Ảo Ma Tháp] ✅ Đã xong: đã đạt tầng mục tiêu (2/2) sau 2 trận!');
  assert.ok(resetShown > 0);
  assert.equal(tl(ctx).towerResets, 0, 'the reset was never pressed');
  assert.ok(ctx.bot.hmtState.currentFloor <= 3, 'no broadcast floor taken');
});

test('a dropped socket in the tower is survived and the climb goes on', async () => {
  const ctx = await botInWorld({ scenario: 'quick', params: { charLevel: 60 } });
  let dropped = false;
  const out = await play(ctx, { ...BASE, autoReconnect: true, hmtMaxFloor: 3 }, {
    onStep: () => { if (!dropped && ctx.ws()?.templateId === 515) { dropped = true; ctx.world.faults.dropSocket(ctx.win); } },
  });
  assert.ok(out.last, out.steps.at(-1)?.phase);
  assert.ok(dropped);
  assert.match(out.last.phase, /tầng mục tiêu \(3\/3\)/);
});

test('floor 400: its guardian is fought, then the top stops the climb', async () => {
  const ctx = await world({ towerFloor: 400 });
  const { last } = await play(ctx, BASE);
  assert.equal(last.phase, '[Ảo Ma Tháp] ✅ Đã xong: đã chinh phục tối đa Ảo Ma Tháp (Ngươi đã ở tầng cao nhất của Ảo Ma Tháp.)');
  assert.equal(tl(ctx).towerWins, 1);
});

test('a goal reached ends as done, with no ⛔ anywhere; a failure still stops with ⛔', async () => {
  const cases = [
    { name: 'target floor', cfg: { hmtMaxFloor: 2 }, done: 'đã đạt tầng mục tiêu (2/2) sau 2 trận!' },
    { name: 'battle limit', cfg: { hmtMaxBattles: 1 }, done: 'đã đạt giới hạn 1/1 trận trong phiên.' },
    { name: 'level too low', params: { charLevel: 59 }, stop: 'nhân vật cấp 59 chưa đạt yêu cầu cấp 60 để vào Ảo Ma Tháp.' },
  ];
  for (const c of cases) {
    const ctx = await world(c.params);
    const { last, logs, steps } = await play(ctx, { ...BASE, ...c.cfg });
    assert.ok(last, `${c.name}: ${steps.at(-1)?.phase}`);
    if (c.done) {
      assert.equal(last.phase, `[Ảo Ma Tháp] ✅ Đã xong: ${c.done}`, c.name);
      assert.ok(logs.includes(`✅ [Ảo Ma Tháp] Đã xong: ${c.done}`), c.name);
      assert.ok(logs.every((l) => !l.includes('⛔')), `${c.name}: ${logs.filter((l) => l.includes('⛔')).join(' | ')}`);
    } else {
      assert.equal(last.phase, `[Ảo Ma Tháp] ⛔ Đã dừng: ${c.stop}`, c.name);
    }
    // Asked again, the job keeps its end.
    assert.equal((await runStep(ctx, { ...BASE, ...c.cfg })).phase, last.phase, c.name);
  }
});
