import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';
import { parseStars, starWarPrice } from '../../../practice/server/star_war.js';

const call = (ctx, name, args = []) => ctx.settle(ctx.ws.game.net.call(name, args), 20_000);

test('star war: the day\'s attempts, unlocked levels and the refusal codes', async () => {
  const ctx = await enterWorld({ stars: '3:7,11:2', starWarUsed: 0 });
  const map = await call(ctx, 'getWarMap');
  assert.deepEqual(map.s, { snum: 0, smax: 5 });
  assert.deepEqual(ctx.ws.game.player.starsData[3], { tid: 31, finishDate: -1, addition: 1 });
  const cases = [
    [[11, 3], -3, 'level above the palace'],
    [[5, 1], -3, 'palace not awakened'],
    [[3, 7], 1, 'its own level'],
  ];
  for (const [args, code, why] of cases) {
    assert.equal((await call(ctx, 'clickWarMap', args)).c, code, why);
  }
  assert.equal((await call(ctx, 'clickWarMap', [3, 7])).c, -5, 'still in the battle');
  await ctx.clock.runUntil(() => !ctx.ws.inBattle, { maxMs: 30_000 });
  assert.equal((await call(ctx, 'getWarMap')).s.snum, 1);
  ctx.ch.starWar.snum = 5;
  assert.equal((await call(ctx, 'clickWarMap', [3, 1])).c, -2, 'no attempts left');
  assert.equal(ctx.server.ledger.starWarBattles, 1);
});

test('star war: extra attempts cost gold by the maximum, stop at ten, and refuse a locked or short wallet', async () => {
  assert.deepEqual([5, 6, 7, 8, 9].map(starWarPrice), [10, 20, 30, 40, 50]);
  const ctx = await enterWorld({ stars: '1:1', gold: 200 });
  ctx.ch.goldLocked = true;
  assert.equal(await call(ctx, 'addWarMapTime', [5]), 5, 'locked wallet: no change');
  ctx.ch.goldLocked = false;
  const maxes = [];
  for (let i = 0; i < 6; i++) maxes.push(await call(ctx, 'addWarMapTime', [0]));
  assert.deepEqual(maxes, [6, 7, 8, 9, 10, 10]);
  assert.equal(ctx.server.ledger.starWarGold, 150);
  assert.equal(ctx.server.ledger.goldSpent, 150);
  assert.equal(ctx.ch.gold, 50);
  const poor = await enterWorld({ stars: '1:1', gold: 5 });
  assert.equal(await call(poor, 'addWarMapTime', [5]), 5, 'gold short');
  assert.equal(poor.server.ledger.goldSpent, 0);
});

test('star war: a training palace unlocks its next level; the maximum can be left out; a new day resets', async () => {
  assert.deepEqual(parseStars('2:0,13:1,4:12'), { 2: { tid: 0, finishDate: -1, addition: 1 }, 4: { tid: 48, finishDate: -1, addition: 1 } });
  const ctx = await enterWorld({ stars: '4:3', starWarNoMax: 1, starWarUsed: 4 });
  ctx.ch.starsData[4].finishDate = ctx.clock.now() + 60_000;
  assert.deepEqual((await call(ctx, 'getWarMap')).s, { snum: 4 });
  assert.equal((await call(ctx, 'clickWarMap', [4, 4])).c, 1);
  await ctx.clock.runUntil(() => !ctx.ws.inBattle, { maxMs: 30_000 });
  assert.equal((await call(ctx, 'clickWarMap', [4, 4])).c, -2);
  await ctx.clock.advance(24 * 3600 * 1000);
  assert.equal((await call(ctx, 'getWarMap')).s.snum, 4, 'the new day starts from the scenario\'s used count');
});
