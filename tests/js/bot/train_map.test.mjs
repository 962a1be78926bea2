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
  assert.match(last.phase, /⛔ Đã dừng: đã đạt giới hạn 14\/14 trận train tại \[Rừng Trúc\]/);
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
