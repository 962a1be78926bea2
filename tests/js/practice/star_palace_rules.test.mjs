import test from 'node:test';
import assert from 'node:assert/strict';
import { enterWorld } from './helpers.mjs';
import { STAR_ROWS, starQuote, starColour } from '../../../practice/server/star_data.js';

const call = (ctx, name, args = []) => ctx.settle(ctx.ws.game.net.call(name, args), 20_000);

test('star table: 144 rows by palace and level, shown among the templates unless hidden', async () => {
  assert.equal(STAR_ROWS.length, 144);
  assert.deepEqual(STAR_ROWS[13], { id: 14, type: 2, level: 2, name: 'Cung Kim Ngưu', reqStarLevel: 8, reqLevel: 85, reqMoney: 18000, reqSeconds: 1800 });
  assert.equal((await enterWorld()).ws.game.data.templates.star.length, 144);
  assert.equal((await enterWorld({ starNoTable: 1 })).ws.game.data.templates.star, undefined);
  const cases = [[1, 0], [1.2, 1], [2, 1], [3.4, 3], [5, 4]];
  for (const [a, c] of cases) assert.equal(starColour(a), c, String(a));
  assert.deepEqual(starQuote(1, 1, 1), { chance: 1, fee: 6000 });
});

test('training: silver, bound first, the time on the server\'s clock, and each refusal', async () => {
  const ctx = await enterWorld({ stars: '1:1,3:7', charLevel: 90, money: 2000 });
  ctx.ch.moneyBind = 500;
  const refusals = [
    [[3 * 12 + 1], 'unknown'],        // palace 4 not awakened
    [[24 + 8], 'char level'],         // palace 3 level 8 needs 115
    [[3], 'level order'],             // palace 1 level 3 before level 2
  ];
  for (const [args, why] of refusals) {
    await call(ctx, 'beginStarLvUp', args);
    assert.equal(ctx.server.ledger.starRefusals[why], 1, why);
  }
  const data = await call(ctx, 'beginStarLvUp', [2]);
  assert.ok(data[1].finishDate > ctx.clock.now());
  assert.deepEqual([ctx.ch.moneyBind, ctx.ch.money], [0, 1300], '1200 silver, bound first');
  await call(ctx, 'beginStarLvUp', [2]);
  assert.equal(ctx.server.ledger.starRefusals.training, 1);
  assert.equal((await call(ctx, 'finishStarLvUp', [1]))[1].tid, 1, 'too early');
  await ctx.clock.advance(120_000);
  const done = await call(ctx, 'finishStarLvUp', [1]);
  assert.deepEqual([done[1].tid, done[1].finishDate], [2, -1]);
  assert.equal(ctx.ws.game.player.starsData[1].tid, 2, 'pushed to the client');
  assert.deepEqual([ctx.server.ledger.starBegins, ctx.server.ledger.starFinishes, ctx.server.ledger.starSilverSpent], [1, 1, 1200]);
  const poor = await enterWorld({ stars: '1:1,3:7', charLevel: 90, money: 100 });
  await call(poor, 'beginStarLvUp', [2]);
  assert.equal(poor.server.ledger.starRefusals.silver, 1);
  const lag = await enterWorld({ stars: '1:1,3:7', charLevel: 90, starFinishLagMs: 5000 });
  await call(lag, 'beginStarLvUp', [2]);
  await lag.clock.advance(121_000);
  assert.equal((await call(lag, 'finishStarLvUp', [1]))[1].tid, 1, 'the server is behind');
});

test('aptitude: flowers and fee taken, the odds, the push; refusals; flowers bought for silver or gold', async () => {
  const ctx = await enterWorld({ stars: '1:1', starFlowers: 40, money: 1_000_000 });
  const pushes = [];
  ctx.ws.game.net.onPush('onAddStarAddition', ([p]) => pushes.push(p));
  const sid = () => ctx.ch.bag.find((s) => s.tid === 3315)?.sid ?? 0;
  ctx.ws.game.net.notify('addStarAddition', [1, 1, sid()]);
  await ctx.clock.advance(500);
  assert.deepEqual(pushes[0], { f: true, n: 1, t: 1, d: { tid: 1, finishDate: -1, addition: 1.2 } }, '1.00 → 100 % with one flower');
  assert.equal(ctx.server.ledger.starFeeSilver, 6000);
  ctx.ws.game.net.notify('addStarAddition', [1, 50, sid()]);
  await ctx.clock.advance(500);
  assert.equal(ctx.server.ledger.starRefusals.flowers, 1);
  ctx.ch.starsData[1].addition = 5;
  ctx.ws.game.net.notify('addStarAddition', [1, 1, sid()]);
  await ctx.clock.advance(500);
  assert.equal(ctx.server.ledger.starRefusals.max, 1);
  // Many attempts at 50 %: the success rate follows the odds.
  ctx.ch.starsData[1].addition = 1.2;
  let tries = 0, wins = 0;
  for (let i = 0; i < 200; i++) {
    ctx.ch.starsData[1].addition = 1.2;
    server_add(ctx, 11);
    ctx.ws.game.net.notify('addStarAddition', [1, 11, sid()]);
    await ctx.clock.advance(200);
    tries++;
    if (pushes.at(-1).f) wins++;
  }
  assert.ok(wins / tries > 0.35 && wins / tries < 0.65, `rate ${wins / tries}`);

  const shop = await enterWorld({ stars: '1:1', gold: 10, money: 2000, starBagLagMs: 3000, starFlowers: 0 });
  assert.deepEqual(await call(shop, 'buyAmountItemClient', [21, 3]), { f: true, n: 3 });
  assert.deepEqual([shop.ch.money, shop.server.itemCount(shop.ch, 3315)], [500, 3]);
  assert.equal(shop.ws.game.itemNum(29, 3315), 0, 'the bag push lags');
  await shop.clock.advance(3500);
  assert.equal(shop.ws.game.itemNum(29, 3315), 3);
  assert.equal((await call(shop, 'buyAmountItemClient', [22, 1])).code, 'locked');
  shop.ch.goldLocked = false;
  assert.equal((await call(shop, 'buyAmountItemClient', [22, 6])).code, 'short');
  assert.equal((await call(shop, 'buyAmountItemClient', [22, 5])).f, true);
  assert.equal(shop.server.ledger.goldSpent, 10);
});

function server_add(ctx, n) { ctx.server.addItem(ctx.ch, 3315, n); }
