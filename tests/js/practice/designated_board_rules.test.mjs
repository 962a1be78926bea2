// The designated board's game side: stone quests on the board only with their weight, at a
// rare rate; the stones a scenario hands out; turn-in of a quest without a finish NPC.
import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';
import { questTemplateById } from '../../../practice/server/data.js';

const STONE_IDS = [9201, 9202, 9203, 9204, 9205, 9206, 9207, 9208, 9209];

// Share of drawn board entries that are stone quests over many draws.
function stoneShare(server, ch, n = 400) {
  let stones = 0, all = 0;
  for (let i = 0; i < n; i++) {
    for (const e of Object.values(server.quests.drawBoard(1, ch).entries)) {
      all += 1;
      if (STONE_IDS.includes(e.id)) stones += 1;
    }
  }
  return stones / all;
}

test('board draws: no stone quest without a weight, a rare share with one, only the chosen ids', async () => {
  const off = await enterWorld();
  assert.equal(stoneShare(off.server, off.ch), 0);
  const rare = await enterWorld({ designatedWeight: 0.3 });
  const share = stoneShare(rare.server, rare.ch);
  // Quick's plain pool weighs 10 against nine stone quests at 0.3 each.
  assert.ok(share > 0.05 && share < 0.4, `share ${share}`);
  const chosen = await enterWorld({ designatedWeight: 1, designatedIds: '9202' });
  for (let i = 0; i < 50; i++) {
    for (const e of Object.values(chosen.server.quests.drawBoard(1, chosen.ch).entries)) {
      assert.ok(e.id === 9202 || !STONE_IDS.includes(e.id), `drew ${e.id}`);
    }
  }
});

test('stones from the scenario; a quest without a finish NPC is turned in anywhere, one with an NPC needs it near', async () => {
  const env = await enterWorld({ designatedWeight: 1, stones: '5106:1,5104:2', remoteFinish: 0 });
  const { ch, ws, settle, clock, server } = env;
  assert.equal(server.itemCount(ch, 5106), 1);
  ch.board = { entries: { 1: { id: 9206, c: 1, k: [] }, 2: { id: 9204, c: 1, k: [] } } };
  for (const key of ['1', '2']) assert.equal((await settle(ws.net.call('takeCBQuest', [key]))).f, true);
  await clock.advance(1100);
  const far = await settle(ws.net.call('finishQuest', [9204, -1, 580]));
  assert.deepEqual(far, { f: false, msg: 'Hãy tới gặp NPC trả nhiệm vụ.' });
  await clock.advance(1100);
  assert.deepEqual(await settle(ws.net.call('finishQuest', [9206, -1, -1])), { f: true });
  assert.equal(server.itemCount(ch, 5106), 0, 'the stone is handed in');
  assert.equal(questTemplateById.get(9204).finishNpc, 580);
  assert.equal(server.npcById.get(580).mapId, 61, 'the hermit stands on a secret passage');
});
