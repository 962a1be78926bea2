// The signal the worker waits for before it reloads a window that uses too much memory.
import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';

const CFG = { running: true, runMode: 'bounty_only', autoReconnect: false };

test('a step in the world between fights says a reload is safe', async () => {
  const ctx = await botInWorld();
  const res = await runStep(ctx, CFG);
  assert.equal(res.inWorld, true);
  assert.equal(res.reloadSafe, true);
});

test('off the login screen a step never says a reload is safe', async () => {
  const ctx = await botInWorld({ inWorld: false });
  const res = await runStep(ctx, { ...CFG, running: false });
  assert.equal(res.reloadSafe, false);
});

const unsafe = [
  { name: 'in a battle', set: (bot, ws) => { ws.inBattle = true; } },
  { name: 'while a gold spend is under way', set: (bot) => { bot.__goldCfg = CFG; bot.setGoldSpendContext('mua', 20000); } },
  { name: 'while a gold unlock is in flight', set: (bot) => { bot.goldState.unlockPromise = new Promise(() => {}); } },
  { name: 'during a channel switch', set: (bot) => { bot.merchantState.switching = { owner: 'merchant', target: 2 }; } },
];
for (const c of unsafe) {
  test(`no reload ${c.name}`, async () => {
    const ctx = await botInWorld();
    await runStep(ctx, CFG);
    const ws = ctx.ws();
    assert.equal(ctx.bot.reloadSafe(ws), true);
    c.set(ctx.bot, ws);
    assert.equal(ctx.bot.reloadSafe(ws), false);
  });
}
