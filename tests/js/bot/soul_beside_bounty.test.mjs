import test from 'node:test';
import assert from 'node:assert/strict';
import { botInWorld, runStep } from './practice_fixture.mjs';

// The gold unlock is the soul loop's own here: the bounty run alone spends no gold.
const SOUL_COMMANDS = new Set(['preySoul', 'transformExpInPanel', 'transformExp', 'putSoulToBag', 'soulBagData', 'unlockMoney']);
const jobDone = (phase) => /hết lệnh kỳ làm mới|đã chạm trần làm mới bảng|hết lệnh kỳ tìm nhiệm vụ|hết lượt làm mới bảng/.test(String(phase).toLowerCase())
  && !String(phase).toLowerCase().includes('đang làm nốt nv');

// A whole bounty run, with or without soul draws beside it; counts the world's non-soul commands.
async function bountyRun(parallelSoul) {
  const ctx = await botInWorld({ params: { level: 85, pmLevel: 3, gold: 100000, flags: '1335:6' } });
  const counts = { main: 0, soul: 0 };
  for (const [name, h] of ctx.world.server.handlers) {
    const fn = h.fn;
    h.fn = (a) => { counts[SOUL_COMMANDS.has(name) ? 'soul' : 'main'] += name === 'move' ? 0 : 1; counts[name] = (counts[name] || 0) + 1; return fn(a); };
  }
  const cfg = {
    running: true, runMode: 'bounty_only', autoReconnect: true, goldPassword: '1234', autoSpendGold: true,
    parallelSoul, soulStartToken: 1, soulPreyMode: 'vip_advanced', soulAutoResolve: true, soulMaxRuns: 500000,
  };
  let last = null;
  for (let i = 0; i < 800; i++) {
    last = await runStep(ctx, cfg);
    if (jobDone(last.foregroundPhase)) break;
    await ctx.clock.advance(850);
  }
  const led = ctx.world.server.ledger;
  return { last, counts, quests: led.questsTurnedIn, draws: led.soulDraws, preRun: led.soulDissolved.filter((d) => d.origin !== 'run').length };
}

test('soul draws beside a bounty run do not change the bounty run\'s commands per quest', async () => {
  const plain = await bountyRun(false);
  const beside = await bountyRun(true);
  assert.ok(jobDone(plain.last.foregroundPhase) && jobDone(beside.last.foregroundPhase), 'both bounty runs ended');
  assert.ok(beside.draws > 0, 'souls were drawn in the background');
  assert.equal(plain.draws, 0);
  assert.ok(plain.quests > 0);
  const per = (r) => r.counts.main / r.quests;
  const ratio = per(beside) / per(plain);
  assert.ok(ratio >= 0.95 && ratio <= 1.05, `${JSON.stringify(plain.counts)} ${JSON.stringify(beside.counts)} commands per quest ${per(plain).toFixed(2)} alone, ${per(beside).toFixed(2)} beside soul draws`);
  assert.equal(beside.preRun, 0);
});
