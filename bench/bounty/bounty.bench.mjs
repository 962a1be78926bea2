// Practice-world bounty runs on virtual time: game commands per completed quest beside the least
// the boards the world dealt allow. The least is read from the world's side of the run: one
// first board read, one take and one finish for each quest turned in, and one redraw for each
// redraw that replaced a board with no kill quest left on it while the book was short of its
// target. Everything else the bot sent is over the least; the waste count names the part of it
// that bought nothing: requests the world refused, redraws of a board that still held a kill
// quest (or with the book already full), and quests taken but never turned in.
// Target: at most 1.5x the least commands, and no waste.
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';
import { questTemplateById } from '../../practice/server/data.js';
import { figure } from '../lib/figures.mjs';
import { logWorld } from '../lib/world_log.mjs';

const TARGET_RATIO = 1.5;
const TARGET_QUESTS = 3;
const SEEDS = [1, 2, 3, 4, 5];
// Requests that move the run on; movement, flight and auto-combat toggles are not counted.
const COUNTED = ['initCB', 'initCBByItem', 'takeCBQuest', 'finishQuest', 'clickNpc', 'questList'];

async function settle(clock, p) {
  let done = false, value;
  p.then((v) => { done = true; value = v; });
  await clock.runUntil(() => done, { maxMs: 120_000, sliceMs: 50 });
  return value;
}

// A board entry the plain board takes: a quest made only of kills, not held yet.
const isKillQuest = (raw, ch) => {
  const t = raw && questTemplateById.get(raw.id);
  return !!t && !t.item && (t.kills || []).length > 0 && !ch.quests.has(raw.id);
};

async function run(seed, params) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed, params });
  const win = world.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  const bot = createBot(win, { clock });
  let neededRedraws = 0, extraRedraws = 0;
  const log = logWorld(world.server, {
    before: (name, { ch }) => {
      if (name !== 'initCBByItem' || !ch) return;
      const left = Object.values(ch.board?.entries || {}).some((raw) => isKillQuest(raw, ch));
      if (!left && ch.quests.size < TARGET_QUESTS) neededRedraws += 1;
      else extraRedraws += 1;
    },
  });
  const cfg = { running: true, runMode: 'bounty_only', autoReconnect: true, targetQuestNum: TARGET_QUESTS };
  let steps = 0;
  for (; steps < 2000; steps++) {
    const r = await settle(clock, bot.step(cfg));
    if (/Hết Lệnh Kỳ làm mới!|chạm trần làm mới bảng/.test(r.phase) && !/làm nốt/i.test(r.phase)) break;
    await clock.advance(850);
  }
  const led = world.server.ledger;
  const quests = led.questsTurnedIn;
  // Redraws the world refused are counted with the refusals, not as extra redraws.
  const refusals = log.refusals(COUNTED);
  extraRedraws -= log.refused.get('initCBByItem') || 0;
  const least = 1 + 2 * quests + neededRedraws;
  const waste = refusals + Math.max(0, extraRedraws) + (led.questsTaken - led.questsTurnedIn);
  return { seed, steps, quests, commands: log.count(COUNTED), least, waste, neededRedraws, extraRedraws, refusals, byName: log.byName(COUNTED), led };
}

let commands = 0, least = 0, waste = 0, quests = 0;
for (const seed of SEEDS) {
  const r = await run(seed, { flags: '1335:6', quests: '9101,9102,9103,9104,9107,9108' });
  commands += r.commands; least += r.least; waste += r.waste; quests += r.quests;
  console.log(`seed ${r.seed}: ${r.quests} quests in ${r.steps} steps, ${r.commands} commands (least ${r.least}: ${r.neededRedraws} needed redraws), ` +
    `ratio ${(r.commands / r.least).toFixed(2)}; waste ${r.waste} (${r.refusals} refused, ${Math.max(0, r.extraRedraws)} redraws beyond need, ` +
    `${r.led.questsTaken - r.led.questsTurnedIn} taken not returned); ${r.byName}`);
}
if (!quests) console.log('no quest was turned in');
figure({ name: 'bounty: commands per quest', value: quests ? commands / quests : NaN, reference: least / Math.max(1, quests), max: TARGET_RATIO });
figure({ name: 'bounty: wasted commands', value: waste, max: 0 });
