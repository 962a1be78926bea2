// Merchant and VIP shop runs: a bot on a practice world, stepped as the runner steps it, with
// the worker's job-end tests for these modes.
import { botInWorld, runStep } from '../bot/practice_fixture.mjs';

export const MERCHANT_RUN = {
  running: true, runMode: 'merchant_only', autoReconnect: true, goldPassword: '1234', autoSpendGold: true,
  merchantWaitTask: 'stop', merchantRecheckMinutes: 0,
};
export const VIP_RUN = {
  running: true, runMode: 'vip_shop_only', autoReconnect: true, goldPassword: '1234', autoSpendGold: true,
  vipShopItems: 'Tinh Hồn Linh Giáp',
};

// The worker's job-end tests (merchant: a stop reason or a stop mark; VIP shop: the stop words).
export const merchantDone = (r) => !!(r.stats && r.stats.merchant && r.stats.merchant.stopReason) || String(r.phase).includes('⛔');
export const vipDone = (r) => {
  const p = String(r.phase);
  const lower = p.toLowerCase();
  return p.includes('⛔') || lower.includes('đã dừng') || lower.includes('đã xong');
};

export async function world(params = {}, opts = {}) {
  return botInWorld({ scenario: 'quick', seed: opts.seed ?? 7, params: { radars: '1397:20', merchantBuyLimit: 2, ...params } });
}

// Steps 850 ms apart until `done` holds; answers the phases, logs and the last result.
export async function runUntil(ctx, cfg, done, { maxSteps = 1500, onStep } = {}) {
  const phases = [];
  const logs = [];
  for (let i = 0; i < maxSteps; i++) {
    const r = await runStep(ctx, cfg);
    phases.push(r.phase);
    logs.push(...r.logs);
    if (onStep) await onStep(r, i);
    if (done(r)) return { phases, logs, last: r };
    await ctx.clock.advance(850);
  }
  return { phases, logs, last: null };
}
