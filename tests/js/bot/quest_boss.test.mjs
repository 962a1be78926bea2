// Quest boss NPCs on the practice world, on virtual time: the boss of a kill row is found at its
// place, landed beside, clicked, challenged and beaten, then the quest is turned in; a boss that
// keeps winning and a dialog without a challenge row both end in a stop, never a loop.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';

const RUN = (mode) => ({
  running: true, runMode: mode, autoReconnect: true, goldPassword: '1234',
  questAllowItemSubmit: true, questAllowPet: true, questAllowValuableSubmit: false, questAwardChoice: 'first',
});
const lineDone = (phase) => {
  const l = String(phase).toLowerCase();
  return (l.includes('tạm bị chặn') && l.includes('đã dừng')) || (l.includes('không còn nhiệm vụ') && l.includes('dừng chế độ'));
};
async function runLine(ctx, cfg, until, maxSteps = 3000) {
  const logs = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    logs.push(...r.logs);
    if (until(r.phase)) return { logs, last: r };
    await ctx.clock.advance(850);
  }
  return { logs, last: null };
}

test('a quest boss: fly to its place, land, one click, the challenge row, a won battle, the turn-in', async () => {
  for (const [mode, book, id] of [['side_only', '4004', 4004], ['main_only', '2013', 2013]]) {
    const ctx = await botInWorld({ params: { charLevel: 0, book, encounterRate: 1 } });
    const { logs, last } = await runLine(ctx, RUN(mode), lineDone);
    assert.ok(last, `${mode} never ended`);
    const led = ctx.world.server.ledger;
    assert.equal(led.turnInsById[id], 1, `${mode}: turned in`);
    assert.deepEqual([led.bossClicks, led.bossBattles, led.bossWins, led.bossRetreats], [1, 1, 1, 0], mode);
    // The live data's NPC and place (573 on Cự Nhân Cốc) win over the built-in constant's 460.
    assert.ok(logs.some((l) => l.includes('click bằng clickNpc [573]')), mode);
    assert.ok(logs.some((l) => l.includes('Chọn "Khiêu chiến" ở dialog boss Thủ Lĩnh Khổng Lồ')), mode);
  }
});

test('stops: a boss that keeps winning after three battles, a dialog with only retreat rows', async () => {
  const cases = [
    [{ questBossStrong: 1 }, /Đã đánh boss Thủ Lĩnh Khổng Lồ 3 trận mà tiến độ vẫn 0\/1/, { bossBattles: 3, bossLosses: 3 }],
    [{ questBossRetreatOnly: 1 }, /không có lựa chọn thách đánh/, { bossBattles: 0, bossRetreats: 0 }],
  ];
  for (const [params, want, counts] of cases) {
    const ctx = await botInWorld({ params: { charLevel: 0, book: '4004', encounterRate: 1, ...params } });
    const { last } = await runLine(ctx, RUN('side_only'), (p) => want.test(p));
    assert.ok(last, `no stop for ${JSON.stringify(params)}`);
    const led = ctx.world.server.ledger;
    for (const [k, v] of Object.entries(counts)) assert.equal(led[k], v, `${k} for ${JSON.stringify(params)}`);
    assert.ok(!led.turnInsById[4004]);
  }
});

test('sweep points: a 3000 by 2000 map in serpentine rows; a narrow map keeps its centre', async () => {
  const ctx = await botInWorld();
  const ws = ctx.ws();
  ws.ui.maps.push({ id: 900, name: 'Thử', width: 3000, height: 2000 }, { id: 901, name: 'Hẹp', width: 400, height: 400 });
  ws.player.posX = 250; ws.player.posY = 250;
  const pts = ctx.bot.truMaBossSweepPoints(ws, 900);
  assert.deepEqual([...new Set(pts.map((p) => p.x))].sort((a, b) => a - b), [250, 850, 1450, 2050, 2650, 2750]);
  assert.deepEqual([...new Set(pts.map((p) => p.y))], [250, 850, 1450, 1750]);
  assert.deepEqual(pts.slice(5, 8).map((p) => [p.x, p.y]), [[2750, 250], [2750, 850], [2650, 850]]);
  assert.deepEqual(ctx.bot.truMaBossSweepPoints(ws, 901), [{ x: 200, y: 200 }]);
});
