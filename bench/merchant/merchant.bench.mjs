// The travelling merchant and the VIP shop on the practice world, one run on virtual time: a
// merchant cycle over every channel, then the VIP shop, on the same character. Game commands are
// counted where the world receives them and set beside the least the rules allow.
//   Merchant, per book: one radar, one click, one buy row, one spin, one take; per channel one
//   radar that finds it sold out, a drop and a change for each channel change (the return too)
//   and one channel list per cycle; a teleport whenever the merchant stands on another map; a gold
//   unlock in each world entry where gold is spent (every entry locks it again).
//   VIP shop, per wanted item: one shop read per rotation, one buy per item, the redraws made,
//   and the unlock when the gold is locked.
// Aim: at most 1.3x the least.
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';

const TARGET_RATIO = 1.3;
const MERCHANT_COMMANDS = ['lineList', 'dropLine', 'changeLine', 'useRadar', 'clickNpc', 'npcScript', 'treasureRun',
  'treasureTake', 'treasureHide', 'transport', 'buyTransport', 'unlockMoney', 'decoyPress'];
const VIP_COMMANDS = ['getVipShopConfig', 'buyVipShopItem', 'getVipShopCharConfig', 'unlockMoney'];
const STEP_PAUSE_MS = 850;

async function settle(clock, p) {
  let done = false, value;
  p.then((v) => { done = true; value = v; });
  await clock.runUntil(() => done, { maxMs: 120_000, sliceMs: 50 });
  return value;
}

const clock = createVirtualClock();
const world = createPracticeWorld({ clock, scenario: 'quick', seed: 3, params: { merchantBuyLimit: 2, radars: '1397:30' } });
const server = world.server;
const win = world.createWindow({ account: 'demo' });
await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
const bot = createBot(win, { clock });

// Every request the world answers, by name; and, for the least count, each world entry in which
// gold was spent (a channel change enters the world again and locks the gold).
const sent = new Map();
let entry = 0, spendingEntries = 0, entryMarked = -1;
for (const [name, h] of server.handlers) {
  const fn = h.fn;
  h.fn = (ctx) => {
    sent.set(name, (sent.get(name) || 0) + 1);
    const before = server.ledger.goldSpent;
    const out = fn(ctx);
    const after = () => {
      if (name === 'changeLine') entry += 1;
      if (server.ledger.goldSpent > before && entryMarked !== entry) { entryMarked = entry; spendingEntries += 1; }
    };
    if (out && typeof out.then === 'function') out.then(after, () => {});
    else after();
    return out;
  };
}
const countOf = (names) => names.reduce((n, k) => n + (sent.get(k) || 0), 0);

async function run(cfg, done, maxSteps) {
  for (let i = 0; i < maxSteps; i++) {
    const r = await settle(clock, bot.step(cfg));
    if (done(r)) return { r, steps: i + 1 };
    await clock.advance(STEP_PAUSE_MS);
  }
  return { r: null, steps: maxSteps };
}

const base = { running: true, autoReconnect: true, goldPassword: '1234', autoSpendGold: true };
const ws = () => win.__mc.screens.active;

// The merchant cycle.
const startMap = ws().templateId;
const t0 = clock.now();
const m = await run({ ...base, runMode: 'merchant_only', merchantWaitTask: 'stop', merchantRecheckMinutes: 0 },
  (r) => !!r.stats?.merchant?.stopReason || String(r.phase).includes('⛔'), 4000);
const led = server.ledger;
const books = led.merchantBuys;
const linesVisited = new Set([...server.merchants.values()].filter((x) => x.buysLeft < server.cfg.merchantBuyLimit || x.goneUntil).map((x) => x.lineId));
let map = startMap, teleportsLeast = 0;
for (const x of [...server.merchants.values()].sort((a, b) => a.lineId - b.lineId)) {
  if (!linesVisited.has(x.lineId)) continue;
  if (x.mapId !== map) { teleportsLeast += 1; map = x.mapId; }
}
const channels = server.lines.length;
const merchantUnlocks = sent.get('unlockMoney') || 0;
const merchantSpendingEntries = spendingEntries;
const merchantLeast = 5 * books + linesVisited.size + 2 * channels + 1 + teleportsLeast + merchantSpendingEntries;
const merchantSent = countOf(MERCHANT_COMMANDS);
const radarLeast = books + linesVisited.size;
const merchantRatio = merchantSent / Math.max(1, merchantLeast);
console.log(`merchant: ${books} books on ${linesVisited.size}/${channels} channels in ${((clock.now() - t0) / 1000).toFixed(0)} s virtual, ${m.steps} steps, ` +
  `stop "${m.r?.stats?.merchant?.stopReason || m.r?.phase || 'none'}"`);
console.log(`  radars ${led.radarsUsed} (${(led.radarsUsed / Math.max(1, books)).toFixed(2)}/book, least ${(radarLeast / Math.max(1, books)).toFixed(2)}), ` +
  `ratio ${(led.radarsUsed / Math.max(1, radarLeast)).toFixed(2)}`);
console.log(`  commands ${merchantSent} (${(merchantSent / Math.max(1, books)).toFixed(2)}/book, least ${(merchantLeast / Math.max(1, books)).toFixed(2)}), ` +
  `ratio ${merchantRatio.toFixed(2)}; by name ${MERCHANT_COMMANDS.filter((k) => sent.get(k)).map((k) => `${k} ${sent.get(k)}`).join(', ')}`);

// The VIP shop on the same character: the two wanted items of the quick shop, no redraws wanted.
for (const k of VIP_COMMANDS) sent.set(k, 0);
spendingEntries = 0; entryMarked = -1;
const lockedAtStart = !!server.characters.get(ws().player.id)?.goldLocked;
const v = await run({ ...base, runMode: 'vip_shop_only', vipShopItems: 'Tinh Hồn Linh Giáp, Thẻ Hối Cải', vipShopMaxRefreshes: 0 },
  (r) => /⛔|đã dừng|đã xong/iu.test(String(r.phase)), 300);
const items = led.vipBuys;
const vipLeast = 1 + items + led.vipRedraws + (lockedAtStart && items > 0 ? 1 : 0);
const vipSent = countOf(VIP_COMMANDS);
const vipRatio = vipSent / Math.max(1, vipLeast);
console.log(`vip shop: ${items} items bought, ${led.vipRedraws} redraws, phase "${v.r?.phase || 'none'}"`);
console.log(`  calls ${vipSent} (${(vipSent / Math.max(1, items)).toFixed(2)}/item, least ${(vipLeast / Math.max(1, items)).toFixed(2)}), ratio ${vipRatio.toFixed(2)}; ` +
  `by name ${VIP_COMMANDS.filter((k) => sent.get(k)).map((k) => `${k} ${sent.get(k)}`).join(', ')}`);
console.log(`worst command ratio ${Math.max(merchantRatio, vipRatio).toFixed(2)} (target ≤ ${TARGET_RATIO})`);
if (!books || !items) process.exitCode = 1;
