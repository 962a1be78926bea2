// The Thần Tu rare herbs as the game describes them: a herb child of the loop sends the
// character to a clan land, where a click on the herb opens its dialog, the picking row starts
// the gathering bar, and the herb lands in the bag; the refusals, a picked herb growing back,
// and walking away cutting the gathering short.
import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld as enter } from './helpers.mjs';

const HERB_NPC = 1683; // Linh Vũ's herb on map 11
const HERB_ITEM = 3262;
const HERB_QUEST = 7674;

const pushes = (ws, name) => { const got = []; ws.net.onPush(name, (a) => got.push(a[0])); return got; };
const standAt = (ch, server, npcId, dx = 0) => {
  const n = server.npcById.get(npcId);
  ch.mapId = n.mapId; ch.x = n.x + dx; ch.y = n.y;
};

// A world whose Thần Tu loop hands the Linh Vũ herb first; `take` takes the loop at NPC 929.
async function world(params = {}, { take = true } = {}) {
  const w = await enter({ charLevel: 55, thanTuHerb: HERB_QUEST, thanTuHerbFirst: 1, ...params });
  if (take) {
    standAt(w.ch, w.server, 929);
    w.ws.net.notify('takeLoop', [7, 929]);
    await w.clock.advance(500);
    assert.ok(w.ch.quests.has(HERB_QUEST), 'the herb child is handed first');
  }
  return w;
}

test('a herb child: click, the picking row, the gathering bar, then the herb and a child ready to hand in', async () => {
  const { ws, ch, server, clock, settle } = await world();
  const dialogs = pushes(ws, 'onList');
  const bars = pushes(ws, 'onGathering');
  standAt(ch, server, HERB_NPC);
  ws.net.notify('clickNpc', [HERB_NPC]);
  await clock.advance(200);
  assert.equal(dialogs.length, 1);
  assert.equal(dialogs[0].npcId, HERB_NPC);
  const row = dialogs[0].rows.find((r) => r.label === 'Hái dược liệu');
  assert.ok(row, JSON.stringify(dialogs[0].rows));
  assert.deepEqual(await settle(ws.net.call('npcScript', [row.func])), { ok: true });
  assert.equal(bars.length, 1);
  assert.equal(bars[0].delay, 3000);
  assert.equal(server.itemCount(ch, HERB_ITEM), 0, 'nothing before the bar ends');
  await clock.advance(3100);
  assert.equal(server.itemCount(ch, HERB_ITEM), 1);
  assert.equal(ch.quests.get(HERB_QUEST).state, 104);
  const led = server.ledger;
  assert.deepEqual([led.herbClicks, led.herbPicks, led.herbGathered], [1, 1, 1]);
  assert.deepEqual(led.herbCommands, { clickNpc: 1, npcScript: 1 });
});

test('a picked herb is dry until it grows back', async () => {
  const { ws, ch, server, clock, settle } = await world({ herbRegrowMs: 30_000 });
  const dialogs = pushes(ws, 'onList');
  standAt(ch, server, HERB_NPC);
  ws.net.notify('clickNpc', [HERB_NPC]);
  await clock.advance(200);
  await settle(ws.net.call('npcScript', [dialogs[0].rows[0].func]));
  await clock.advance(3100);
  ws.net.notify('clickNpc', [HERB_NPC]);
  await clock.advance(200);
  assert.equal(server.ledger.herbRefusals.dry, 1);
  assert.equal(dialogs.length, 1, 'no dialog while dry');
  await clock.advance(30_000);
  ws.net.notify('clickNpc', [HERB_NPC]);
  await clock.advance(200);
  assert.equal(dialogs.length, 2, 'grown back');
});

test('refusals: too far, no herb child held, herb taken by another, bag full, already gathering', async () => {
  const cases = [
    ['not near', {}, { far: true }],
    ['no quest', {}, { take: false }],
    ['dry', { herbDry: 1 }, {}],
    ['bag', { bagFull: 1 }, { row: true }],
    ['busy', {}, { row: true, twice: true }],
  ];
  for (const [why, params, how] of cases) {
    const { ws, ch, server, clock, settle } = await world(params, { take: how.take !== false });
    const dialogs = pushes(ws, 'onList');
    standAt(ch, server, HERB_NPC, how.far ? 400 : 0);
    ws.net.notify('clickNpc', [HERB_NPC]);
    await clock.advance(200);
    if (how.row) {
      const func = dialogs[0].rows[0].func;
      await settle(ws.net.call('npcScript', [func]));
      if (how.twice) await settle(ws.net.call('npcScript', [func]));
    }
    assert.equal(server.ledger.herbRefusals[why], 1, `${why}: ${JSON.stringify(server.ledger.herbRefusals)}`);
    assert.equal(server.itemCount(ch, HERB_ITEM), 0, why);
  }
});

test('walking away while the bar runs ends it without a herb', async () => {
  const { ws, ch, server, clock, settle } = await world();
  const dialogs = pushes(ws, 'onList');
  const quits = pushes(ws, 'quitGathering');
  standAt(ch, server, HERB_NPC);
  ws.net.notify('clickNpc', [HERB_NPC]);
  await clock.advance(200);
  await settle(ws.net.call('npcScript', [dialogs[0].rows[0].func]));
  ws.net.notify('move', [ch.x + 300, ch.y]);
  await clock.advance(4000);
  assert.equal(quits.length, 1);
  assert.equal(server.itemCount(ch, HERB_ITEM), 0);
  assert.equal(server.ledger.herbGathered, 0);
});
