// Mystery-treasure crafting ("Mật Bảo"): the learnt recipes, the daily crafting attempts and
// the attempts bought with gold at a price that rises through the day, the materials in the
// bag (template and colour) and the mystery bag that receives each craft. The client's own
// gates are enforced here: a craft less than 500 ms after the last one and a purchase less
// than 150 ms after the last try are not granted.

import { NetError } from './connection.js';
import { serverDayKey } from './rules.js';

export const MYS_CRAFT_GAP_MS = 500;
export const MYS_BUY_GAP_MS = 150;
export const MYS_DAY_BUY_LIMIT = 40;
const PRICE_STEPS = [[5, 20], [10, 30], [15, 40], [20, 50], [25, 60], [40, 70]];

/** Gold for the next attempt when `bought` were bought today. */
export function attemptPrice(bought) {
  for (const [below, price] of PRICE_STEPS) if (bought < below) return price;
  return PRICE_STEPS.at(-1)[1];
}

const RECIPE_NAMES = [
  'Thái Cổ Thần Binh', 'Thái Cổ Chiến Trang', 'Thái Cổ Pháp Sức', 'Cổ Tịch Vô Ưu', 'Di Vật Thánh Điện',
  'Mật Bảo Hang Động', 'Mật Bảo Đại Mạc', 'Mật Bảo Di Cảnh', 'Mật Bảo Liệt Diễm', 'Mật Bảo Lang Huyệt', 'Mật Bảo Lạc Viên',
];
const ODD_TEMPLATES = [7, 18, 22, 25, 27, 16];
const EVEN_TEMPLATES = [24, 21, 23, 26, 28, 16];
const LEVEL_MATERIALS = {
  1: [ODD_TEMPLATES, [2, 2, 2, 2, 2, 0], [1, 1, 1, 1, 1, 1]],
  2: [EVEN_TEMPLATES, [2, 2, 2, 2, 2, 1], [2, 2, 2, 2, 2, 1]],
  3: [ODD_TEMPLATES, [3, 3, 3, 3, 3, 2], [1, 1, 1, 1, 1, 1]],
  4: [EVEN_TEMPLATES, [3, 3, 3, 3, 3, 3], [2, 2, 2, 2, 2, 1]],
  5: [ODD_TEMPLATES, [4, 4, 4, 4, 4, 4], [1, 1, 1, 1, 1, 1]],
  6: [EVEN_TEMPLATES, [4, 4, 4, 4, 4, 4], [2, 2, 2, 2, 2, 1]],
};

/** The game's "mystre_recipe" table: 11 recipes for each level 1..6. */
export function mystreRecipeTable() {
  const rows = [];
  for (let level = 1; level <= 6; level++) {
    const [t, q, n] = LEVEL_MATERIALS[level];
    RECIPE_NAMES.forEach((name, i) => {
      const row = { id: (level - 1) * 11 + i + 1, name: `${name} Cấp ${level}`, level };
      for (let s = 0; s < 6; s++) { row[`t${s + 1}`] = t[s]; row[`q${s + 1}`] = q[s]; row[`n${s + 1}`] = n[s]; }
      rows.push(row);
    });
  }
  return rows;
}
const RECIPES = new Map(mystreRecipeTable().map((r) => [r.id, r]));

/** "24:2:6,16:1:3" → material rows [{ tid, color, num }] (one bag row each). */
export function parseMaterials(text) {
  return String(text || '').split(',').map((s) => s.trim()).filter(Boolean).map((part) => {
    const [tid, color, num] = part.split(':').map(Number);
    return { tid, color, num };
  }).filter((m) => m.tid > 0 && m.color >= 0 && m.num > 0);
}

/** The bag rows that hold every material of `recipeId` `crafts` times, one row per material. */
export function materialsFor(recipeId, crafts) {
  const r = RECIPES.get(Number(recipeId));
  if (!r) return '';
  const out = [];
  for (let s = 1; s <= 6; s++) if (r[`t${s}`] > 0 && r[`n${s}`] > 0) out.push(`${r[`t${s}`]}:${r[`q${s}`]}:${r[`n${s}`] * crafts}`);
  return out.join(',');
}

const dayStamp = (ms) => { const d = new Date(ms); return `${d.getMonth()}|${d.getDate()}`; };

export function installMysteryRules(server) {
  const { cfg, clock, scale } = server;
  Object.assign(server.ledger, {
    mysCrafts: 0, mysCraftSends: 0, mysCraftRefusals: {}, mysBuys: 0, mysBuyTries: 0, mysBuyRefusals: {},
    mysGoldSpent: 0, mysPrices: [], mysMaterialsUsed: 0, mysCraftedBy: {}, mysFirstCraftAt: 0, mysLastCraftAt: 0,
  });
  const led = server.ledger;
  const learned = String(cfg.mysLearned || '').split(',').map(Number).filter((n) => RECIPES.has(n));
  const dropAnswer = cfg.faultSet.has('dropAnswer');

  function stateOf(ch) {
    const day = serverDayKey(clock.now());
    if (!ch.mys) {
      ch.mys = {
        day, left: Math.max(0, Number(cfg.mysLeft) || 0), bought: Math.max(0, Number(cfg.mysBought) || 0),
        bag: {}, lastCraftAt: -1e12, lastBuyAt: -1e12,
      };
    }
    if (ch.mys.day !== day) { ch.mys.day = day; ch.mys.bought = 0; }
    return ch.mys;
  }
  server.mysteryState = stateOf;
  const bagCount = (st) => Object.values(st.bag).reduce((n, v) => n + v.num, 0);
  const refuseCraft = (reason) => {
    led.mysCraftRefusals[reason] = (led.mysCraftRefusals[reason] || 0) + 1;
    server.refuse('makeMysTre', reason);
    throw new NetError(reason, 'REFUSED');
  };
  const refuseBuy = (reason, extra = {}) => {
    led.mysBuyRefusals[reason] = (led.mysBuyRefusals[reason] || 0) + 1;
    server.refuse('addLimitMakeTimes', reason);
    return { msg: reason, ...extra };
  };

  // Materials are bag rows of their own per template and colour; the same template in another
  // colour is another row.
  for (const ch of server.characters.values()) {
    for (const m of parseMaterials(cfg.mysMaterials)) {
      ch.bag.push({ sid: ch.nextSid, itemId: ch.nextSid * 100 + m.tid, tid: m.tid, color: m.color, num: m.num });
      ch.nextSid++;
    }
  }

  server.on('onGetMysMakeData', ({ ch }) => {
    stateOf(ch);
    const learnedRec = Object.fromEntries(learned.map((id, i) => [i + 1, id]));
    return { learnedRec, skiLvl: Number(cfg.mysSkill) || 1, skiPt: 0 };
  });
  server.on('onGetMakeLimitTimes', ({ ch }) => ({ n: stateOf(ch).left }));
  server.on('onGetMysBagData', ({ ch }) => ({ ...stateOf(ch).bag }));
  server.on('onGetMysAddTimes', ({ ch }) => ({ n: stateOf(ch).bought, t: dayStamp(clock.now()) }));

  server.on('addLimitMakeTimes', ({ ch }) => {
    const st = stateOf(ch);
    const now = clock.now();
    led.mysBuyTries++;
    const tooFast = now - st.lastBuyAt < MYS_BUY_GAP_MS;
    st.lastBuyAt = now;
    if (tooFast) return refuseBuy('too fast');
    if (st.bought >= MYS_DAY_BUY_LIMIT) return refuseBuy('day limit');
    const price = attemptPrice(st.bought);
    const paid = server.spendGold(ch, price);
    if (paid !== 'ok') return refuseBuy(paid === 'locked' ? 'gold locked' : 'gold short');
    st.bought++;
    st.left++;
    led.mysBuys++;
    led.mysGoldSpent += price;
    led.mysPrices.push(price);
    if (dropAnswer) return new Promise(() => {});
    const answer = { n: st.left };
    const delay = scale(Number(cfg.mysBuyDelayMs) || 0);
    return delay > 0 ? new Promise((res) => clock.setTimeout(() => res(answer), delay)) : answer;
  });

  // makeMysTre [recipe id, {slot: {idx: bag row id}}, {slot: count}]
  server.on('makeMysTre', ({ ch, args }) => {
    const st = stateOf(ch);
    const now = clock.now();
    led.mysCraftSends++;
    const [recipeId, slots, counts] = args;
    if (now - st.lastCraftAt < MYS_CRAFT_GAP_MS) refuseCraft('too fast');
    const r = RECIPES.get(Number(recipeId));
    if (!r || !learned.includes(r.id)) refuseCraft('not learnt');
    if (st.left <= 0) refuseCraft('no attempts');
    if (bagCount(st) >= Math.max(0, Number(cfg.mysBagCap) || 0)) refuseCraft('mystery bag full');
    const takes = [];
    const taken = new Map();
    for (let s = 1; s <= 6; s++) {
      const need = r[`n${s}`];
      if (!(r[`t${s}`] > 0 && need > 0)) continue;
      const pick = slots?.[s] ?? slots?.[String(s)];
      const row = ch.bag.find((b) => b.sid === Number(pick?.idx));
      if (!row || row.tid !== r[`t${s}`] || row.color !== r[`q${s}`]) refuseCraft('wrong material row');
      if (Number(counts?.[s] ?? counts?.[String(s)]) !== need) refuseCraft('wrong count');
      const sum = (taken.get(row) || 0) + need;
      if (row.num < sum) refuseCraft('stack short');
      taken.set(row, sum);
      takes.push([row, need]);
    }
    st.lastCraftAt = now;
    for (const [row, n] of takes) { row.num -= n; led.mysMaterialsUsed += n; }
    ch.bag = ch.bag.filter((b) => b.num > 0);
    st.left--;
    const slot = String(r.id);
    st.bag[slot] = { num: (st.bag[slot]?.num || 0) + 1 };
    led.mysCrafts++;
    if (!led.mysFirstCraftAt) led.mysFirstCraftAt = now;
    led.mysLastCraftAt = now;
    led.mysCraftedBy[r.id] = (led.mysCraftedBy[r.id] || 0) + 1;
    server.pushBag(ch);
    return { f: true, id: r.id };
  });
}
