// Practice-world main and side lines on virtual time: game commands per completed quest beside
// the least the quest rules allow (one take, one finish, one click per NPC visited and one
// teleport per map change that cannot be avoided: start NPC map → hunt map → finish map, less
// the map already stood on). Aim: at most 1.3x the least.
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';
import { bookQuestById } from '../../practice/server/quest_book_data.js';
import { npcById, creatureById } from '../../practice/server/data.js';

const TARGET_RATIO = 1.3;
const COUNTED = new Set(['takeQuest', 'finishQuest', 'transport', 'buyTransport', 'clickNpc']);
const LINES = [
  { mode: 'main_only', types: [2, 1], label: 'Nhiệm Vụ Chính', book: '1001,2001,2002,2003,1298' },
  { mode: 'side_only', types: [4, 10], label: 'Nhiệm Vụ Phụ', book: '4001,4002,4003,4006,4008,4011' },
];

async function settle(clock, p) {
  let done = false, value;
  p.then((v) => { done = true; value = v; });
  await clock.runUntil(() => done, { maxMs: 120_000, sliceMs: 50 });
  return value;
}

// The least commands for the quests in the order they were turned in.
function least(order, startMap) {
  let map = startMap, n = 0;
  for (const id of order) {
    const t = bookQuestById.get(id);
    const stops = [];
    const sm = npcById.get(t.startNpc)?.mapId;
    if (sm) stops.push(sm);
    const hunt = (t.kills || [])[0] ? creatureById.get(t.kills[0][0])?.maps?.[0] : 0;
    if (hunt) stops.push(hunt);
    const fm = npcById.get(t.finishNpc)?.mapId;
    if (fm) stops.push(fm);
    for (const m of stops) { if (m !== map) { n += 1; map = m; } }
    n += 2 + (t.startNpc > 0 ? 1 : 0) + (t.finishNpc > 0 ? 1 : 0);
  }
  return n;
}

let worst = 0;
for (const line of LINES) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed: 5, params: { book: line.book, encounterRate: 1 } });
  const win = world.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  const bot = createBot(win, { clock });
  const ws = win.__mc.screens.active;
  const startMap = ws.templateId;
  let commands = 0;
  for (const name of ['call', 'notify']) {
    const real = ws.net[name];
    ws.net[name] = (cmd, args) => { if (COUNTED.has(cmd)) commands += 1; return real(cmd, args); };
  }
  const order = [];
  const cfg = { running: true, runMode: line.mode, autoReconnect: true, questAllowItemSubmit: true, questAwardChoice: 'first' };
  let steps = 0;
  for (; steps < 4000; steps++) {
    const r = await settle(clock, bot.step(cfg));
    for (const l of r.logs) {
      const m = /^✅ \[[^\]]+\] Đã trả nhiệm vụ "([^"]+)"/u.exec(l);
      if (m) order.push([...bookQuestById.values()].find((t) => t.name === m[1]).id);
    }
    const low = r.phase.toLowerCase();
    if ((low.includes('tạm bị chặn') && low.includes('đã dừng')) || (low.includes('không còn nhiệm vụ') && low.includes('dừng chế độ'))) break;
    await clock.advance(850);
  }
  const led = world.server.ledger;
  const min = least(order, startMap);
  const ratio = commands / Math.max(1, min);
  worst = Math.max(worst, ratio);
  console.log(`${line.mode}: ${led.bookTurnedIn} quests, ${(commands / Math.max(1, led.bookTurnedIn)).toFixed(2)} commands/quest ` +
    `(least ${(min / Math.max(1, led.bookTurnedIn)).toFixed(2)}), ratio ${ratio.toFixed(2)}, ${led.battles} battles, ${steps} steps`);
}
console.log(`worst command ratio ${worst.toFixed(2)} (target ≤ ${TARGET_RATIO})`);
