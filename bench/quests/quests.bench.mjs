// Practice-world main and side lines on virtual time: game commands per completed quest beside
// the least the quest rules allow (one take, one finish, one click per NPC visited and one
// teleport per map change that cannot be avoided: start NPC map → hunt map → finish map, less
// the map already stood on). Aim: at most 1.3x the least.
import { createPracticeWorld } from '../../practice/index.js';
import { createVirtualClock } from '../../practice/clock.js';
import { createBot } from '../../assets/bot/index.js';
import { bookQuestById } from '../../practice/server/quest_book_data.js';
import { npcById, creatureById } from '../../practice/server/data.js';
import { figure } from '../lib/figures.mjs';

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

const led_ok = (world) => world.server.ledger.bookTurnedIn > 0;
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
  figure({ name: `${line.mode}: commands for the quests`, value: led_ok(world) ? commands : NaN, reference: min, max: TARGET_RATIO });
  console.log(`${line.mode}: ${led.bookTurnedIn} quests, ${(commands / Math.max(1, led.bookTurnedIn)).toFixed(2)} commands/quest ` +
    `(least ${(min / Math.max(1, led.bookTurnedIn)).toFixed(2)}), ratio ${ratio.toFixed(2)}, ${led.battles} battles, ${steps} steps`);
}

// The designated board: redraws per designated quest taken beside the board's odds. At each
// redraw the odds are those of a fresh board (the scenario's size and weights, the held quests
// left out) holding a quest of a missing kind; the expectation is the mean of 1 / P redraws over
// the takes (the board left after a take seldom holds another missing kind).
{
  const { QUEST_TEMPLATES } = await import('../../practice/server/data.js');
  const { parseFilterEntries, filterMatch } = await import('../../assets/bot/modes/bounty/bounty_filter.js');
  const LIST = 'Thần Thạch x2; Trí Thạch';
  const entries = parseFilterEntries(LIST, 1);
  const params = { designatedWeight: 0.5, stones: '5101:400,5102:200', flags: '1335:500' };
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario: 'quick', seed: 5, params });
  const win = world.createWindow({ account: 'demo' });
  await clock.runUntil(() => win.__mc.flow.inWorld === true, { maxMs: 60_000 });
  const bot = createBot(win, { clock });
  const cfg = world.server.cfg;
  const pool = [
    ...QUEST_TEMPLATES.filter((t) => cfg.questIds.includes(t.id)),
    ...QUEST_TEMPLATES.filter((t) => t.designated && !cfg.questIds.includes(t.id)).map((t) => ({ ...t, weight: (t.weight || 1) * cfg.designatedWeight })),
  ];
  let seed = 12345;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const oddsCache = new Map();
  // P(a board of `boardSize` weighted draws without replacement holds a missing kind).
  const odds = (missing, heldIds) => {
    const key = `${missing.join(',')}|${[...heldIds].sort().join(',')}`;
    if (oddsCache.has(key)) return oddsCache.get(key);
    const left0 = pool.filter((t) => !heldIds.has(t.id));
    let hits = 0;
    const N = 4000;
    for (let i = 0; i < N; i++) {
      const left = left0.slice();
      let hit = false;
      for (let k = 0; k < cfg.boardSize && left.length; k++) {
        let r = rnd() * left.reduce((n, t) => n + (t.weight || 1), 0);
        let idx = 0;
        while (idx < left.length - 1 && (r -= left[idx].weight || 1) >= 0) idx++;
        const t = left.splice(idx, 1)[0];
        const e = filterMatch(entries, t.name);
        if (e && missing.includes(e.norm)) hit = true;
      }
      if (hit) hits += 1;
    }
    const p = hits / N;
    oddsCache.set(key, p);
    return p;
  };
  const run = { running: true, runMode: 'bounty_only', autoReconnect: true, bountyFilterEnabled: true, bountyFilterList: LIST, bountyFilterImmediateTurnin: false };
  let takes = 0, expected = 0, finishes = 0, pendingOdds = null;
  const ws = win.__mc.screens.active;
  const real = ws.net.call;
  ws.net.call = (cmd, args) => { if (cmd === 'finishQuest') finishes += 1; return real(cmd, args); };
  for (let steps = 0; steps < 20000; steps++) {
    const r = await settle(clock, bot.step(run));
    for (const l of r.logs) {
      if (l.startsWith('📜 [Treo Thưởng chỉ định] Đã nhận NV [')) {
        takes += 1;
        if (pendingOdds !== null) expected += pendingOdds;
        pendingOdds = null;
      }
      const m = /làm mới bằng Lệnh Kỳ lần/.test(l) && /còn thiếu (.*?); bảng hiện có/.exec(l);
      if (m && pendingOdds === null) {
        const missing = m[1].split(', ').map((s) => filterMatch(entries, s.replace(/ \d+\/\d+$/, ''))?.norm).filter(Boolean);
        const held = new Set(bot.bookQuests(ws).map((q) => Number(q?.data?.id ?? q?.id)));
        const p = odds(missing, held);
        pendingOdds = p > 0 ? 1 / p : 0;
      }
    }
    if (/hết lệnh kỳ tìm nhiệm vụ|hết lượt làm mới bảng|chạm trần/.test(r.phase.toLowerCase())) break;
    await clock.advance(850);
  }
  const led = world.server.ledger;
  const perTake = led.redraws / Math.max(1, takes);
  console.log(`bounty designated: ${takes} designated takes, ${led.redraws} redraws (${perTake.toFixed(2)} per take, board odds expect ${(expected / Math.max(1, takes)).toFixed(2)}), ` +
    `flags spent ${led.flagsSpent[1335] || 0} = redraws ${led.redraws}, ${led.questsTurnedIn} returned with ${finishes} finish commands (${(finishes / Math.max(1, led.questsTurnedIn)).toFixed(2)} per quest)`);
  figure({ name: 'bounty designated: redraws per take / the board odds', value: takes ? perTake : NaN, reference: expected / Math.max(1, takes), max: TARGET_RATIO });
  figure({ name: 'bounty designated: finish commands per quest returned', value: led.questsTurnedIn ? finishes / led.questsTurnedIn : NaN, max: 2 });
  figure({ name: 'bounty designated: flags spent beyond the redraws', value: (led.flagsSpent[1335] || 0) - led.redraws, max: 0 });
}
