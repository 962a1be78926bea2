// Train map on the practice world: the map lock, the battle limit and the map's quests, on virtual time.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';

const RUN = (extra = {}) => ({ running: true, runMode: 'train_map_only', trainMapId: 0, trainMaxBattles: 0, trainDoMapQuests: true, ...extra });
const done = (p) => p.includes('⛔') || p.toLowerCase().includes('đã dừng') || p.toLowerCase().includes('đã xong');

async function run(ctx, cfg, maxSteps) {
  const logs = [];
  let last = null;
  for (let i = 0; i < maxSteps; i++) {
    last = await runStep(ctx, cfg);
    logs.push(...last.logs);
    if (done(last.phase)) break;
    await ctx.clock.advance(850);
  }
  return { logs, last };
}

test('train map: locks the start map, works its quests (counting only confirmed ones), stops at the battle limit', async () => {
  const ctx = await botInWorld({ params: { book: '6001,6002,6003,6004,1002', encounterRate: 1 } });
  const ch = ctx.world.server.characters.get(ctx.ws().game.player.id);
  const m20 = ctx.world.server.mapById.get(20);
  // Start on map 20 (Rừng Trúc), the lock then holds it after a move elsewhere.
  ctx.world.server.scene.state(ch.id) && Object.assign(ch, { mapId: 20, x: m20.spawn[0], y: m20.spawn[1] });
  ctx.ws().templateId = 20;
  ctx.ws().player.posX = m20.spawn[0]; ctx.ws().player.posY = m20.spawn[1];
  const { logs, last } = await run(ctx, RUN({ trainMaxBattles: 14 }), 1500);
  assert.equal(last.phase, '[Train Map] ✅ Đã xong: đã đạt giới hạn 14/14 trận train tại [Rừng Trúc].');
  const led = ctx.world.server.ledger;
  assert.ok(led.takesById[6001] && led.turnInsById[6001], 'quest at NPC 570 taken and turned in');
  assert.ok(led.turnInsById[6003], 'the quest without a finish NPC is turned in remotely');
  assert.ok(!led.turnInsById[6002], 'a finish NPC on another map is left alone');
  assert.ok(!led.takesById[6004], 'the refused take is not counted');
  assert.equal(led.refusals.filter((r) => r.name === 'takeQuest' && r.questId === 6004).length, 1, 'tried once only');
  const taken = logs.filter((l) => l.startsWith('📜 ⚔️ [Train Map] Đã nhận nhiệm vụ')).length;
  const returned = logs.filter((l) => l.startsWith('✅ ⚔️ [Train Map] Đã trả nhiệm vụ')).length;
  assert.equal(taken, led.bookTaken);
  assert.equal(returned, led.bookTurnedIn);
});

test('train map whole run: a move away returns to the locked map, three battles end the job on the next step, the ledger agrees', async () => {
  const ctx = await botInWorld({ params: { book: '6001,6003', encounterRate: 1 } });
  const server = ctx.world.server;
  const ch = server.characters.get(ctx.ws().game.player.id);
  const place = (mapId) => {
    const m = server.mapById.get(mapId);
    Object.assign(ch, { mapId, x: m.spawn[0], y: m.spawn[1] });
    ctx.ws().templateId = mapId;
    ctx.ws().player.posX = m.spawn[0]; ctx.ws().player.posY = m.spawn[1];
  };
  place(20);
  const cfg = RUN({ trainMaxBattles: 3 });
  const phases = [];
  let movedAway = false, backOn20 = false, battlesAtEnd = -1, stepsAfterThird = -1;
  for (let i = 0; i < 1500; i++) {
    const r = await runStep(ctx, cfg);
    phases.push(r.phase);
    const led = server.ledger;
    if (!movedAway && led.battles >= 1 && !ctx.ws().inBattle) { place(9); movedAway = true; }
    else if (movedAway && !backOn20 && ctx.ws().templateId === 20) backOn20 = true;
    if (led.battles >= 3 && stepsAfterThird < 0 && !ctx.ws().inBattle) stepsAfterThird = 0;
    else if (stepsAfterThird >= 0) stepsAfterThird += 1;
    if (done(r.phase)) { battlesAtEnd = led.battles; break; }
    await ctx.clock.advance(850);
  }
  const last = phases[phases.length - 1];
  assert.equal(last, '[Train Map] ✅ Đã xong: đã đạt giới hạn 3/3 trận train tại [Rừng Trúc].', phases.slice(-3).join(' | '));
  assert.ok(phases.every((p) => !p.includes('⛔')), 'reaching the limit is no failure');
  assert.ok(backOn20, 'returned to the locked map after being moved to map 9');
  assert.equal(battlesAtEnd, 3, 'no battle after the limit');
  assert.ok(stepsAfterThird <= 2, `the stop comes right after the third battle (${stepsAfterThird} steps)`);
  const led = server.ledger;
  // Every take is a confirmed take, every turn-in a book quest the run took or held.
  for (const [id, n] of Object.entries(led.turnInsById)) assert.ok(n <= (led.takesById[id] || 0), `quest ${id} turned in ${n} times`);
  assert.equal(led.bookFinishRefusals, 0, 'no refused finish');
});

test('train map with no map chosen: a start map without monsters stops on the first step, a field map trains', async () => {
  const cases = [
    { name: 'the start city', mapId: 9, stop: '[Train Map] ⛔ Đã dừng: [Đông Huyền Thành] không phải map có quái; chọn map train trong cài đặt.' },
    { name: 'a field map', mapId: 20, battles: 2 },
  ];
  for (const c of cases) {
    const ctx = await botInWorld({ params: { book: '1001', encounterRate: 1 } });
    const server = ctx.world.server;
    const ch = server.characters.get(ctx.ws().game.player.id);
    const m = server.mapById.get(c.mapId);
    Object.assign(ch, { mapId: c.mapId, x: m.spawn[0], y: m.spawn[1] });
    Object.assign(ctx.ws(), { templateId: c.mapId });
    Object.assign(ctx.ws().player, { posX: m.spawn[0], posY: m.spawn[1] });
    if (c.stop) {
      const first = await runStep(ctx, RUN());
      assert.equal(first.phase, c.stop, c.name);
      assert.ok(first.logs.includes(`⛔ [Train Map] Đã dừng: ${c.stop.slice('[Train Map] ⛔ Đã dừng: '.length)}`), first.logs.join('\n'));
      assert.equal((await runStep(ctx, RUN())).phase, c.stop, `${c.name}: it stays stopped`);
      continue;
    }
    const { last } = await run(ctx, RUN({ trainMaxBattles: c.battles }), 600);
    assert.equal(last.phase, `[Train Map] ✅ Đã xong: đã đạt giới hạn ${c.battles}/${c.battles} trận train tại [${m.name}].`, c.name);
    assert.equal(server.ledger.battles, c.battles);
  }
});
