// Practice-world battles on virtual time, in one run:
// - catch orders per pet caught beside 1 / capture odds (the expected orders of a perfect catcher);
// - clicks per boss battle beside the minimum of 1;
// - game commands per field-boss kill (radar + teleport + click) beside the minimum of 3;
// - clicks per boss kill for the loop and quest bosses (Trừ Ma air boss, Ma Thần, the air boss of
//   map 88, the item boss) beside the minimum of 1.
// Aim: every figure at most 1.3x its reference.
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';
import { figure } from '../lib/figures.mjs';

const TARGET_RATIO = 1.3;

async function settle(clock, p) {
  let done = false, value;
  p.then((v) => { done = true; value = v; });
  await clock.runUntil(() => done, { maxMs: 120_000, sliceMs: 50 });
  return value;
}

async function run({ seed, params, cfg, done, maxSteps = 5000 }) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed, params });
  const win = world.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  const bot = createBot(win, { clock });
  let steps = 0;
  for (; steps < maxSteps; steps++) {
    const r = await settle(clock, bot.step(cfg));
    if (done(r.phase)) break;
    await clock.advance(850);
  }
  return { led: world.server.ledger, steps };
}

const lineDone = (p) => { const l = p.toLowerCase(); return (l.includes('tạm bị chặn') && l.includes('đã dừng')) || (l.includes('không còn nhiệm vụ') && l.includes('dừng chế độ')); };
const bossDone = (p) => p.includes('⛔') || p.toLowerCase().includes('đã dừng');

const report = (name, value, ref) => figure({ name: `battle: ${name}`, value, reference: ref, max: TARGET_RATIO });

// Pets: several seeds, two pets each.
const rate = 0.35;
let orders = 0, caught = 0, petBattles = 0, battles = 0;
for (const seed of [1, 2, 3, 4, 5, 6]) {
  const { led } = await run({
    seed, params: { book: '2010', encounterRate: 1, petShare: 0.5, petCatchRate: rate, petTurnMs: 1500 },
    cfg: { running: true, runMode: 'main_only', autoReconnect: true, questAllowPet: true, questAwardChoice: 'first' }, done: lineDone,
  });
  orders += led.catchOrders; caught += led.petsCaught; petBattles += led.petBattles; battles += led.battles;
}
console.log(`pets: ${caught} caught with ${orders} catch orders in ${petBattles} battles with a pet (${battles} battles in all)`);
report('catch orders per pet caught', orders / Math.max(1, caught), 1 / rate);

// Field bosses: the band holds only bosses the character beats, on two channels.
const { led } = await run({
  seed: 3, params: { lines: 2, guildLine: -1, auctionLine: -1, encounterRate: 0, radars: '1397:40' },
  cfg: { running: true, runMode: 'field_boss_only', autoReconnect: true, bossLevelDelta: 8, bossRecheckMinutes: 0 }, done: bossDone,
});
console.log(`field bosses: ${led.bossWins} kills, ${led.bossBattles} boss battles, ${led.bossClicks} clicks, ${led.bossRadars} radars, ${led.teleports} teleports`);
report('clicks per boss battle', led.bossClicks / Math.max(1, led.bossBattles), 1);
report('commands per field-boss kill', (led.bossRadars + led.teleports + led.bossClicks) / Math.max(1, led.bossWins), 3);
// Loop and quest bosses: one boss child per loop of three, and the side quests of map 88 and the item boss.
const BASE = { running: true, autoReconnect: true, goldPassword: '1234', questAllowItemSubmit: true, questAllowPet: true, questAwardChoice: 'first' };
const loopDone = (p) => p.includes('⛔') || p.toLowerCase().includes('đã xong vòng');
const kinds = [
  ['Trừ Ma air boss', { book: '1001', charLevel: 55, loopNum: 3 }, 'tru_ma_only', loopDone],
  ['Thần Tu Ma Thần', { book: '1001', charLevel: 55, loopNum: 3 }, 'than_tu_only', loopDone],
  ['map 88 air boss', { book: '4014', charLevel: 0 }, 'side_only', lineDone],
];
for (const [name, params, runMode, done] of kinds) {
  const { led: l } = await run({ seed: 3, params: { encounterRate: 1, ...params }, cfg: { ...BASE, runMode }, done });
  const clicks = l.loopBossClicks.clickBoss + l.loopBossClicks.clickNpc;
  console.log(`${name}: ${l.loopBossWins} kills, ${l.loopBossBattles} battles, ${clicks} clicks (${l.loopBossClicks.clickBoss} clickBoss), ${l.lineChanges} channel switches`);
  report(`clicks per ${name} kill`, clicks / Math.max(1, l.loopBossWins), 1);
}
{
  const { led: l } = await run({ seed: 3, params: { book: '4013', charLevel: 0, encounterRate: 1 }, cfg: { ...BASE, runMode: 'side_only' }, done: lineDone });
  console.log(`item boss: ${l.itemBossDrops} items from ${l.itemBossBattles} battles, ${l.bossClicks} clicks`);
  report('clicks per item-boss item', l.bossClicks / Math.max(1, l.itemBossDrops), 1);
}
