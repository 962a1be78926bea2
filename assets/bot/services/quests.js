// Progress of a held quest: requirement rows for kills, items and pets, and the condition rows
// (resources, level, pet count) that stand in when a quest lists no requirement.
import { foldText, isFn, isObj, numOf, safeGet } from './util.js';
import { collectionValues, tableEntries } from './table_shapes.js';
import { TBL_ITEM_TEMPLATE } from './tables.js';

export const QUEST_REQ_ITEM = 1;
export const QUEST_REQ_CREATURE = 2;
export const QUEST_REQ_PET = 3;
export const ST_CAN_FINISH = 104;

const RESOURCE_NAMES = { 1: 'Bạc khóa/Bạc', 2: 'Bạc', 3: 'Kim phiếu', 4: 'Vàng', 10: 'Chiến tích' };

const cutName = (s) => String(s).split('【')[0];

function callGame(game, name, ...args) {
  const f = safeGet(game, name);
  if (!isFn(f)) return undefined;
  try {
    return f.apply(game, args);
  } catch {
    return undefined;
  }
}

function petList(ws) {
  const pets = safeGet(safeGet(ws, 'game'), 'pets');
  if (!isObj(pets)) return null;
  const list = safeGet(pets, 'list');
  if (Array.isArray(pets)) return pets;
  if (pets instanceof Map) return Array.from(pets.values());
  if (isFn(pets[Symbol.iterator])) return Array.from(pets);
  if (isFn(list)) {
    try {
      return Array.from(list.call(pets) || []);
    } catch {
      return null;
    }
  }
  if (Array.isArray(list)) return list;
  return null;
}

export function install(bot) {
  // The game's grade of a growth rate; without the game's own table a rate counts as its integer.
  bot.colorByGrowRate = (ws, rate) => {
    const game = safeGet(ws, 'game');
    for (const host of [game, safeGet(game, 'pets')]) {
      const v = callGame(host, 'colorByGrowRate', rate);
      if (v !== undefined) return Math.trunc(numOf(v));
    }
    return Math.max(0, Math.min(5, Math.trunc(numOf(rate))));
  };

  // Bag rows whose template is the item: the sum of their stacks.
  bot.bagStackSum = (ws, itemId) => {
    const id = numOf(itemId);
    let sum = 0;
    for (const row of bot.merchantBagRows(ws)) if (bot.bagRowTemplateId(ws, row) === id) sum += bot.bagRowStack(row);
    return sum;
  };

  bot.getQuestProgress = (q, ws) => {
    const game = safeGet(ws, 'game');
    const data = safeGet(q, 'data') || {};
    const qid = numOf(data.id ?? safeGet(q, 'id'));
    const state = numOf(safeGet(q, 'state'));
    const finished = state === ST_CAN_FINISH;
    let reqs = safeGet(q, 'require');
    if (!Array.isArray(reqs) || !reqs.length) {
      const emb = (bot.AUTHORITATIVE_GAME_DB.questReqs || {})[qid];
      reqs = Array.isArray(emb)
        ? emb.map(([kind, type, itemId, num, quality]) => ({
          kind, type, itemId, num, q: quality,
          name: numOf(kind) === QUEST_REQ_ITEM ? bot.authItemName(type, itemId) : bot.authCreatureName(itemId),
        }))
        : [];
    }
    const killCount = reqs.filter((r) => numOf(r && r.kind) === QUEST_REQ_CREATURE).length;
    const rows = [];
    for (const r of reqs) {
      if (!isObj(r)) continue;
      const kind = numOf(r.kind);
      const itemId = numOf(r.itemId);
      const need = numOf(r.num) || 1;
      if (kind === QUEST_REQ_CREATURE) {
        const creatureId = numOf(safeGet(r.creature, 'id')) || itemId;
        // The quest's map name stands in for a creature with no name, unless it is only the
        // hand-in map; worked out only then, since the folding is the dearest read of a step.
        const posName = () => {
          const pos = safeGet(q, 'pos');
          if (killCount !== 1 || !safeGet(pos, 'name')) return '';
          const finishMap = bot.npcMapId(data.finishNpc);
          const handInMap = finishMap > 0 ? bot.mapNameOf(ws, finishMap) : '';
          return foldText(pos.name) !== foldText(handInMap) ? pos.name : '';
        };
        const name = cutName(safeGet(r.creature, 'name') || r.name || bot.authCreatureName(creatureId) || posName() ||
          `Quái #${creatureId}`);
        let have = 0;
        for (const k of collectionValues(safeGet(q, 'questKill'))) {
          if (!isObj(k) || numOf(k.creatureId) !== itemId) continue;
          const left = numOf(k.num);
          have = left <= 0 ? need : Math.max(0, need - left);
        }
        rows.push({ kind: 'kill', itemId, creatureId, name, have, need, done: have >= need || finished });
      } else if (kind === QUEST_REQ_ITEM) {
        const type = numOf(r.type) || TBL_ITEM_TEMPLATE;
        let have;
        if (numOf(r.q) < 0 || r.q === undefined || r.q === null || !isFn(safeGet(game, 'itemNumByColor'))) {
          have = numOf(callGame(game, 'itemNum', type, itemId));
          if (type === TBL_ITEM_TEMPLATE) have = Math.max(have, bot.bagStackSum(ws, itemId));
        } else {
          const color = Math.max(0, Math.min(5, Math.ceil(numOf(r.q) / 5)));
          have = numOf(callGame(game, 'itemNumByColor', type, itemId, color));
        }
        const name = r.name || bot.authItemName(type, itemId) || `Vật phẩm #${itemId}`;
        rows.push({ kind: 'item', itemId, reqType: type, name, have, need, done: have >= need || finished });
      } else if (kind === QUEST_REQ_PET) {
        const name = r.name || bot.authCreatureName(itemId) || `Pet #${itemId}`;
        const tier = numOf(r.q) <= 0 ? 0 : Math.trunc(bot.colorByGrowRate(ws, numOf(r.q) / 10));
        const list = petList(ws);
        let have;
        if (list) {
          have = list.filter((p) => isObj(p) &&
            numOf(p.templateId ?? p.tid ?? p.itemId) === itemId &&
            Math.trunc(bot.colorByGrowRate(ws, numOf(p.growRate))) >= tier &&
            (!p.petName || p.petName === name)).length;
        } else {
          const pets = safeGet(game, 'pets');
          const byColor = callGame(pets, 'petNumByColor', itemId, name, tier) ?? callGame(game, 'petNumByColor', itemId, name, tier);
          have = numOf(byColor !== undefined ? byColor : callGame(pets, 'petNum', itemId) ?? callGame(game, 'petNum', itemId));
        }
        if (finished && have < need) have = need;
        rows.push({ kind: 'pet', itemId, name, have, need, done: have >= need || finished });
      } else {
        const name = r.name || `Yêu cầu kind=${kind}`;
        const have = finished ? need : 0;
        rows.push({ kind: 'unknown', itemId, rawKind: r.kind, name, have, need, done: have >= need || finished });
      }
    }
    if (!rows.length && !finished) questConditionRows(bot, q, ws, qid, rows);
    const done = finished || rows.every((r) => r.done);
    return { rows, done };
  };

  bot.isPureKillQuest = (full) => {
    const req = safeGet(full, 'require');
    return Array.isArray(req) && req.length > 0 && req.every((r) => numOf(r && r.kind) === QUEST_REQ_CREATURE);
  };

  bot.awardChoiceText = (q, ws) => {
    const qid = numOf(safeGet(safeGet(q, 'data'), 'id') ?? safeGet(q, 'id'));
    let awards = safeGet(q, 'award');
    if (!Array.isArray(awards) || !awards.length) awards = safeGet(safeGet(q, 'data'), 'award');
    if (!Array.isArray(awards) || !awards.length) {
      const tables = safeGet(safeGet(safeGet(ws, 'game'), 'quests'), 'tables');
      const a = callGame(tables, 'awardOf', qid);
      awards = Array.isArray(a) ? a : a ? collectionValues(a) : [];
    }
    const first = awards && awards[0];
    if (!first) return 'phần thưởng đầu tiên (awardSel=1)';
    let text = 'phần thưởng đầu tiên';
    const name = safeGet(first, 'name') || safeGet(safeGet(first, 'item'), 'name');
    if (name) text += ` "${name}"`;
    const id = safeGet(first, 'itemId') ?? safeGet(first, 'id');
    if (id !== undefined && id !== null && id !== '') text += ` (ID ${id})`;
    return text;
  };
}

function questConditionRows(bot, q, ws, qid, rows) {
  const data = safeGet(q, 'data') || {};
  const meta = (bot.AUTHORITATIVE_GAME_DB.questMeta || {})[qid];
  let rt = numOf(data.rt), rn = numOf(data.rn);
  if (!rt && !rn && Array.isArray(meta)) {
    rt = numOf(meta[4]);
    rn = numOf(meta[5]);
  }
  const player = safeGet(safeGet(ws, 'game'), 'player') || {};
  if (rn > 0) {
    let have = 0;
    if (rt === 1) have = numOf(player.moneyBind) + numOf(player.money);
    else if (rt === 2) have = numOf(player.money);
    else if (rt === 3) have = numOf(player.goldBind);
    else if (rt === 4) have = numOf(player.gold);
    else if (rt === 10) have = numOf(player.expBattle ?? player.battleExp);
    if (have < rn) {
      const label = RESOURCE_NAMES[rt] || 'Tài nguyên yêu cầu';
      rows.push({ kind: 'condition', itemId: rt, name: `${label} (${have}/${rn})`, have, need: rn, done: false });
    }
  }
  const qname = String(data.name || (Array.isArray(meta) ? meta[7] : '') || '');
  const lv = /cấp độ lên đến\s*(\d+)/iu.exec(qname);
  if (lv) {
    const n = Number(lv[1]);
    const level = numOf(player.level);
    if (level < n) rows.push({ kind: 'condition', itemId: 0, name: `Đạt cấp ${n}`, have: level, need: n, done: false });
  }
  const pc = /tăng số lượng pet lên\s*(\d+)/iu.exec(qname);
  if (pc) {
    const n = Number(pc[1]);
    const pets = safeGet(safeGet(ws, 'game'), 'pets');
    let have = 0;
    if (Array.isArray(pets)) have = pets.length;
    else if (pets instanceof Map) have = pets.size;
    else if (isObj(pets)) have = numOf(safeGet(pets, 'size') ?? safeGet(pets, 'count')) || (petList(ws) || tableEntries(pets)).length;
    if (have < n) rows.push({ kind: 'condition', itemId: 0, name: `Số lượng Pet (${have}/${n})`, have, need: n, done: false });
  }
}
