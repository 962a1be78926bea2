import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';

// A plain bounty run with the pacing a bot keeps: fill the book from the board, redraw with
// flags while the board offers no kill quest, hunt by patrolling, turn in remotely.
async function bountyRun(env) {
  const { ws, clock, settle } = env;
  const g = ws.game;
  const book = g.quests.book.questList;
  let seed = 7;
  const rand = () => { seed = (seed * 16807) % 2147483647; return seed / 2147483647; };
  const isKill = (q) => q.require.length && q.require.every((r) => r.kind === 2);
  for (let step = 0; step < 400; step++) {
    await clock.advance(850);
    if (ws.inBattle) { if (!g.auto.auto) g.auto.startAuto(); continue; }
    const done = [...book.values()].filter((q) => q.state === 104);
    const todo = [...book.values()].filter((q) => q.state !== 104 && isKill(q));
    if (done.length && !todo.length) {
      for (const q of done) { await clock.advance(1050); await settle(g.quests.finish(q, 1, q.data.finishNpc)); }
      await clock.advance(300);
      continue;
    }
    if (todo.length) {
      const q = todo[0];
      if (ws.templateId !== q.pos.map) { g.useTransport(q.pos.map, true); await clock.advance(2000); continue; }
      if (!g.auto.auto) g.auto.startAuto();
      const a = rand() * Math.PI * 2;
      ws.move.closeTo(Math.min(2200, Math.max(200, ws.player.posX + Math.cos(a) * 230)), Math.min(1400, Math.max(200, ws.player.posY + Math.sin(a) * 230)));
      await clock.advance(3650);
      continue;
    }
    if (ws.templateId !== 9 && !book.size) { g.useTransport(9, true); await clock.advance(2000); }
    await clock.advance(560);
    const res = await settle(ws.net.call('initCB', []));
    const keys = Object.entries(res.data).filter(([, raw]) => raw && isKill(g.quests.tables.chaFullData(raw))).map(([k]) => k);
    for (const k of keys) { await clock.advance(620); await settle(ws.net.call('takeCBQuest', [k])); await clock.advance(200); }
    if (keys.length) continue;
    if (g.itemNum(29, 1335) <= 0) return 'out of flags';
    await clock.advance(1600);
    const r = await settle(ws.net.call('initCBByItem', [5]));
    assert.equal(r.f, true);
    await clock.advance(1050);
  }
  return 'unfinished';
}

test('scenario quick: a paced bounty run spends both flags, turns every kill quest in and ends within 90 s', async () => {
  const env = await enterWorld();
  const start = env.clock.now();
  assert.equal(await bountyRun(env), 'out of flags');
  const led = env.server.ledger;
  assert.equal(led.flagsSpent[1335], 2);
  assert.ok(led.questsTaken >= 3, `taken ${led.questsTaken}`);
  assert.equal(led.questsTurnedIn, led.questsTaken);
  assert.equal(env.ws.game.quests.book.questList.size, 0);
  assert.ok(env.clock.now() - start < 90_000, `took ${env.clock.now() - start} ms`);
});
