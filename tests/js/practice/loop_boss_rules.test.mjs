// The practice world's loop and quest bosses, as the game runs them: air bosses seen and
// clicked only in flight and near, Ma Thần only on the channel their child was taken on, a won
// fight that removes the boss from that channel until it respawns, a lost one that leaves it,
// and the item boss whose fight drops the quest's item.
import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';

const DIALOG_WAIT = 500;
const place = (ch, mapId, x, y) => Object.assign(ch, { mapId, x, y });
const lastDialog = (pushes) => pushes.filter((p) => p.name === 'onList').at(-1)?.args[0];

async function world(params = {}) {
  const w = await enterWorld({ airBossSpeed: 0, bossRespawnMs: 60_000, ...params });
  const pushes = [];
  w.ws.game.net.onPush('onList', (args) => pushes.push({ name: 'onList', args }));
  const notify = async (name, args) => { w.ws.game.net.notify(name, args); await w.clock.advance(DIALOG_WAIT); };
  const view = (line, mapId, x, y) => w.server.bossesInView(line, mapId, x, y, w.ch.id).filter((n) => n.instanceId >= 800000);
  const fight = async () => {
    const row = lastDialog(pushes).rows.find((r) => r.func === 'bossChallenge');
    await notify('npcScript', [row.func]);
    await w.clock.runUntil(() => !w.server.scene.state(w.ch.id)?.battle, { maxMs: 30_000 });
  };
  return { ...w, pushes, notify, view, fight };
}

test('an air boss: seen and clicked only in flight within the click distance, gone from its channel once beaten', async () => {
  const w = await world();
  const { ch, server } = w;
  place(ch, 27, 1900, 520);
  assert.deepEqual(w.view(0, 27, 1900, 520), [], 'not seen from the ground');
  await w.notify('fly', [true]);
  const [boss] = w.view(0, 27, 1900, 520).filter((n) => n.nid === 2168);
  assert.ok(boss, 'seen in flight');
  place(ch, 27, 1900, 900);
  await w.notify('clickBoss', [boss.instanceId]);
  assert.equal(server.ledger.loopBossDialogs, 0, 'too far for the click');
  place(ch, 27, 1900, 600);
  await w.notify('clickBoss', [boss.instanceId + 1]);
  assert.equal(server.ledger.loopBossDialogs, 0, 'the instance of another channel is not here');
  await w.notify('clickBoss', [boss.instanceId]);
  const dlg = lastDialog(w.pushes);
  assert.equal(dlg.title, 'Viễn Cổ Cự Ma');
  assert.ok(dlg.rows.some((r) => r.func === 'bossLeave'), 'a retreat row is offered too');
  ch.quests.set(7503, { id: 7503, c: 0, k: [], kills: [{ creatureId: 1875, num: 1 }], state: 1 });
  await w.fight();
  assert.deepEqual([server.ledger.loopBossBattles, server.ledger.loopBossWins], [1, 1]);
  assert.equal(ch.quests.get(7503).kills[0].num, 0, 'the kill counts for the quest');
  assert.equal(w.view(0, 27, 1900, 520).filter((n) => n.nid === 2168).length, 0, 'gone on this channel');
  assert.equal(w.view(1, 27, 1900, 520).filter((n) => n.nid === 2168).length, 1, 'still there on another');
  await w.clock.advance(61_000);
  assert.equal(w.view(0, 27, 1900, 520).filter((n) => n.nid === 2168).length, 1, 'back after its respawn time');
  assert.deepEqual(server.ledger.loopBossClicks, { clickBoss: 3, clickNpc: 0 });
});

test('a boss above the character wins and stays; a boss absent on a channel is never seen there; a camped one refuses', async () => {
  const camped = await world({ loopBossCamped: '0:1173' });
  place(camped.ch, 10, 2000, 1300);
  await camped.notify('fly', [true]);
  const [busy] = camped.view(0, 10, 2000, 1300);
  assert.equal(busy.busy, true);
  await camped.notify('clickBoss', [busy.instanceId]);
  assert.equal(camped.server.ledger.loopBossDialogs, 0);
  const w = await world({ loopBossStrong: 1, loopBossAbsent: '1:1173' });
  const { ch, server } = w;
  place(ch, 10, 2000, 1300);
  await w.notify('fly', [true]);
  assert.equal(w.view(1, 10, 2000, 1300).length, 0);
  const [boss] = w.view(0, 10, 2000, 1300);
  await w.notify('clickNpc', [boss.instanceId]);
  await w.fight();
  assert.deepEqual([server.ledger.loopBossLosses, server.ledger.loopBossWins], [1, 0]);
  assert.equal(w.view(0, 10, 2000, 1300).length, 1, 'the winner stays');
});

test('a Ma Thần stands only on the channel its child was taken on, and only while the child is held', async () => {
  const w = await world();
  const { ch, server } = w;
  place(ch, 20, 1500, 950);
  assert.equal(w.view(0, 20, 1500, 950).length, 0, 'no child, no boss');
  ch.quests.set(7661, { id: 7661, c: 0, k: [], kills: [{ creatureId: 801, num: 1 }], state: 1, lineId: 1 });
  assert.equal(w.view(0, 20, 1500, 950).length, 0, 'not on another channel');
  const [boss] = w.view(1, 20, 1500, 950);
  assert.equal(boss.nid, 1158);
  await w.notify('clickBoss', [boss.instanceId]);
  assert.equal(server.ledger.loopBossDialogs, 0, 'the character stands on channel 0: the boss is not there');
  ch.quests.get(7661).lineId = 0;
  const [here] = w.view(0, 20, 1500, 950);
  await w.notify('fly', [true]);
  await w.notify('clickBoss', [here.instanceId]);
  assert.equal(server.ledger.loopBossDialogs, 0, 'a ground boss does not answer from the air');
  await w.notify('fly', [false]);
  await w.notify('clickBoss', [here.instanceId]);
  await w.fight();
  assert.equal(ch.quests.get(7661).kills[0].num, 0);
  assert.equal(server.ledger.loopBossWins, 1);
});

test('the item boss drops its item from a won fight only while its quest is held, at the drop chance', async () => {
  for (const [rate, held, want] of [[1, true, 1], [0, true, 0], [1, false, 0]]) {
    const w = await world({ itemBossDropRate: rate });
    const { ch, server } = w;
    if (held) ch.quests.set(4013, { id: 4013, c: 0, k: [], kills: [], state: 1 });
    place(ch, 40, 620, 1200);
    await w.notify('clickNpc', [576]);
    await w.fight();
    assert.equal(server.ledger.itemBossBattles, 1, `rate ${rate} held ${held}`);
    assert.equal(server.itemCount(ch, 3005), want, `rate ${rate} held ${held}`);
  }
});
