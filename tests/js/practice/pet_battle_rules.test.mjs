// Wild-pet battles as the game runs them: a wild pet joins a patrol battle on its map, one catch
// order per turn rolls at the turn's end, and the game refuses a pet too high for the character,
// a full pet bag and a target that is no wild pet. Caught pets fill the bag and pet quests.
import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';

// Walks on map 20 until a battle holds the wild pet; returns the stage.
async function petBattle(ctx) {
  const { ws, ch, clock } = ctx;
  ch.mapId = 20; ws.templateId = 20; ch.x = 400; ch.y = 400;
  for (let i = 0; i < 60 && !ws.battle?.stage?.units?.some((v) => v.unit.name.includes('Hoang')); i++) {
    if (ws.inBattle) { ws.game.auto.startAuto(); await clock.runUntil(() => !ws.inBattle, { maxMs: 20000 }); ws.game.auto.stopAuto(); }
    ws.net.notify('move', [400 + (i % 2) * 300, 400]);
    await clock.advance(300);
  }
  assert.ok(ws.battle?.stage, 'a wild pet battle began');
  return ws.battle.stage;
}
const wildSlot = (stage) => stage.units.find((v) => v.unit.name.includes('Hoang')).unit.battleId;

test('a catch order rolls at the turn end: the pet leaves the field, joins the bag, and a second order that turn is ignored', async () => {
  const ctx = await enterWorld({ petShare: 1, petCatchRate: 1, encounterRate: 1 });
  const { ws, server, clock } = ctx;
  const stage = await petBattle(ctx);
  const round0 = stage.round;
  const cmd = round0.commander;
  cmd.battleCmd(wildSlot(stage), -70, -1);
  cmd.battleCmd(0, -70, -1);
  cmd.battleCmd(-1, -20, -1);
  await clock.runUntil(() => ws.game.pets.count === 1, { maxMs: 10000 });
  assert.equal(ws.game.pets.count, 1);
  assert.equal(ws.game.pets.list()[0].tid, 401);
  assert.equal(server.ledger.petsCaught, 1);
  assert.equal(server.ledger.catchOrders, 1, 'the second order of the turn was ignored');
  assert.equal(server.ledger.defendOrders, 1);
  assert.equal(ws.battle.stage.units.find((v) => v.unit.name.includes('Hoang')).visible, false);
  assert.notEqual(ws.battle.stage.round, round0, 'a new turn began');
});

test('refusals: pet too high for the character, full pet bag, a target that is no wild pet', async () => {
  const cases = [
    ['level', (ch) => { ch.level = 3; }, 'Cấp pet cao hơn, không thể bắt'],
    ['bag full', (ch) => { ch.pets = Array.from({ length: 5 }, (_, i) => ({ id: 500 + i, tid: 101, petName: '', growRate: 1, level: 1 })); }, 'Túi pet đã đầy'],
    ['not a wild pet', () => {}, null],
  ];
  for (const [why, prep, notice] of cases) {
    const ctx = await enterWorld({ petShare: 1, petCatchRate: 1, encounterRate: 1 });
    const { ws, ch, server, clock } = ctx;
    const stage = await petBattle(ctx);
    prep(ch);
    const target = why === 'not a wild pet' ? stage.units.find((v) => !v.unit.name.includes('Hoang') && v.unit.type === 12).unit.battleId : wildSlot(stage);
    stage.round.commander.battleCmd(target, -70, -1);
    await clock.runUntil(() => server.ledger.catchRefusals > 0, { maxMs: 10000 });
    assert.equal(server.ledger.catchRefusals, 1, why);
    assert.equal(server.ledger.petsCaught, 0, why);
    if (notice) {
      await clock.advance(200);
      assert.ok(ws.notice.lines.some((l) => l.text === notice), `${why}: the game's notice`);
    }
    assert.ok(server.ledger.refusals.some((r) => r.name === 'battleCmd' && r.reason === why), why);
  }
});

test('a pet quest can be turned in once the bag holds its pets; the pets are handed over', async () => {
  const ctx = await enterWorld({ petShare: 1, petCatchRate: 1, encounterRate: 1, book: '2010' });
  const { ws, ch, server, settle, clock } = ctx;
  const npc = server.npcById.get(569);
  ch.mapId = 9; ch.x = npc.x; ch.y = npc.y;
  assert.deepEqual(await settle(ws.net.call('takeQuest', [2010])), { f: true });
  assert.deepEqual(await settle(ws.net.call('finishQuest', [2010, -1, 569])).catch((e) => ({ f: false, msg: e.message })).then((r) => r.f), false);
  ch.pets = [{ id: 1, tid: 401, petName: '', growRate: 1, level: 9 }, { id: 2, tid: 401, petName: '', growRate: 1, level: 9 }];
  server.questBook.refreshHeld(ch);
  await clock.advance(1200);
  const res = await settle(ws.net.call('finishQuest', [2010, -1, 569]));
  assert.equal(res.f, true);
  assert.equal(server.ledger.petsHandedIn, 2);
  assert.equal(ch.pets.length, 0);
});
