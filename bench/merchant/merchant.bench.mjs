// The travelling merchant and the VIP shop on the practice world, one run on virtual time: a
// merchant cycle over every channel, then the VIP shop, on the same character. Game commands are
// counted where the world receives them and set beside the sequence the rules fix for what the
// world offered, worked out from the world's placement before the run (never from the run):
//   Merchant, per book on offer: one radar, one click, one buy row, one spin, one take; per
//   channel holding a merchant one radar that finds it sold out; a drop and a change for each
//   channel change (the return too) and one channel list per cycle; a teleport whenever the next
//   merchant stands on another map; a gold unlock on entering each channel whose merchant sells
//   (every entry locks the gold again).
//   VIP shop, no redraws allowed: one shop read, one buy per wanted item the shop shows, and the
//   unlock when the gold is locked.
// Waste, printed apart: requests the world refused, books paid for and not taken, radars beyond
// the sequence, VIP redraws and buys of items not wanted.
// Targets: at most 1.3x the rules' sequence, every book on offer bought, no waste.
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';
import { VIP_GOODS } from '../../practice/server/merchant_data.js';
import { figure } from '../lib/figures.mjs';
import { logWorld } from '../lib/world_log.mjs';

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

const fold = (t) => String(t).normalize('NFD').replace(/[\u0300-\u036f]/g, '').replace(/đ/g, 'd').replace(/Đ/g, 'D').trim().toLowerCase();
const log = logWorld(server);
let waste = 0;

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
const me = () => server.characters.get(ws().player.id);

// The merchant cycle. What the world offers is read before the bot moves.
const startMap = ws().templateId;
const startLine = server.lineOf(me());
const placed = [...server.merchants.values()].map((x) => ({ lineId: x.lineId, mapId: x.mapId, books: x.goneUntil ? 0 : x.buysLeft }));
const lockedAtStart = !!me().goldLocked;
const channels = server.lines.length;
const order = [...placed].sort((a, b) => ((a.lineId - startLine + channels) % channels) - ((b.lineId - startLine + channels) % channels));
let map = startMap, teleports = 0;
for (const x of order) if (x.mapId !== map) { teleports += 1; map = x.mapId; }
const offered = placed.reduce((n, x) => n + x.books, 0);
const unlocks = placed.filter((x) => x.books > 0 && (x.lineId !== startLine || lockedAtStart)).length;
const merchantSequence = 5 * offered + placed.length + 2 * channels + 1 + teleports + unlocks;
const radarSequence = offered + placed.length;

const t0 = clock.now();
const m = await run({ ...base, runMode: 'merchant_only', merchantWaitTask: 'stop', merchantRecheckMinutes: 0 },
  (r) => !!r.stats?.merchant?.stopReason || String(r.phase).includes('⛔'), 4000);
const led = server.ledger;
const books = led.merchantBuys;
const merchantSent = log.count(MERCHANT_COMMANDS);
const merchantRefused = log.refusals(MERCHANT_COMMANDS);
const merchantWaste = merchantRefused + Math.max(0, books - led.booksTaken) + Math.max(0, led.radarsUsed - radarSequence);
waste += merchantWaste;
console.log(`merchant: ${books} books bought of ${offered} on offer, ${placed.length} merchants on ${channels} channels, ` +
  `${((clock.now() - t0) / 1000).toFixed(0)} s virtual, ${m.steps} steps, stop "${m.r?.stats?.merchant?.stopReason || m.r?.phase || 'none'}"`);
console.log(`  radars ${led.radarsUsed} (sequence ${radarSequence}); commands ${merchantSent} beside the rules' sequence ${merchantSequence} ` +
  `(${teleports} teleports, ${unlocks} unlocks); waste ${merchantWaste} (${merchantRefused} refused, ${books - led.booksTaken} books not taken)`);
console.log(`  by name ${log.byName(MERCHANT_COMMANDS)}`);

// The VIP shop on the same character: the two wanted items of the quick shop, no redraws allowed.
const WANTED = ['Tinh Hồn Linh Giáp', 'Thẻ Hối Cải'];
log.reset();
const vipLocked = !!me().goldLocked;
const buysBefore = led.vipBuys;
const shown = server.handlers.get('getVipShopConfig').fn({ ch: me(), args: [] });
log.reset();
const wantedIds = new Set(VIP_GOODS.filter((g) => WANTED.some((w) => fold(w) === fold(g.name))).map((g) => g.itemId));
const wantedShown = (shown.vipShop || []).filter((s) => !s.flag && wantedIds.has(s.itemId)).length;
const vipSequence = 1 + wantedShown + (vipLocked && wantedShown > 0 ? 1 : 0);
const boughtIds = [];
const addItem = server.addItem;
server.addItem = (ch, itemId, n) => { boughtIds.push(itemId); return addItem(ch, itemId, n); };
const v = await run({ ...base, runMode: 'vip_shop_only', vipShopItems: WANTED.join(', '), vipShopMaxRefreshes: 0 },
  (r) => /⛔|đã dừng|đã xong/iu.test(String(r.phase)), 300);
server.addItem = addItem;
const items = led.vipBuys - buysBefore;
const unwanted = boughtIds.filter((id) => VIP_GOODS.some((g) => g.itemId === id) && !wantedIds.has(id)).length;
const vipSent = log.count(VIP_COMMANDS);
const vipWaste = log.refusals(VIP_COMMANDS) + (log.sent.get('getVipShopCharConfig') || 0) + unwanted;
waste += vipWaste;
console.log(`vip shop: ${items} items bought of ${wantedShown} wanted on the shelf, phase "${v.r?.phase || 'none'}"`);
console.log(`  calls ${vipSent} beside the rules' sequence ${vipSequence}; waste ${vipWaste}; by name ${log.byName(VIP_COMMANDS)}`);

figure({ name: "merchant: commands (= the rules' sequence)", value: merchantSent, reference: merchantSequence, max: TARGET_RATIO });
figure({ name: 'merchant: books bought of those on offer', value: books, reference: Math.max(1, offered), min: 1 });
figure({ name: "vip shop: calls (= the rules' sequence)", value: vipSent, reference: vipSequence, max: TARGET_RATIO });
figure({ name: 'vip shop: wanted items bought of those shown', value: items, reference: Math.max(1, wantedShown), min: 1 });
figure({ name: 'merchant + vip shop: wasted commands', value: waste, max: 0 });
