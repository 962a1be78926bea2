// Read-only helpers that turn the game's bag, shop and table collections, whatever their
// shape, into plain rows and counts. Their names carry the mode that first needed them.
import { isFn, isObj, numOf, safeGet } from './util.js';
import { collectionValues, packedOf, packedRecord, tableGet } from './table_shapes.js';
import { TBL_ITEM_TEMPLATE } from './tables.js';

const BAG_COLLECTIONS = ['all', 'rows', 'bySid', 'list'];
const REFRESH_MAX_SLOTS = 60;
const REFRESH_WAIT_MS = 2_500;
const DEFAULT_REFRESH_TYPE = 28;

function pick(row, long, short) {
  const v = row[long];
  return v !== undefined && v !== null ? v : row[short];
}

// Rows of a table of any shape, each a copy with a positive `id` (the key stands in for a
// missing id). A failure while reading answers what was gathered.
export function mystreNormalizeRecipes(tbl) {
  const out = [];
  const take = (v, hint) => {
    if (!isObj(v)) return;
    const id = numOf(v.id);
    if (id > 0) out.push({ ...v });
    else if (numOf(hint) > 0) out.push({ ...v, id: numOf(hint) });
  };
  const entriesOf = (c) => {
    if (c instanceof Map) return Array.from(c.entries());
    if (isObj(c)) return Object.entries(c);
    return [];
  };
  try {
    if (!isObj(tbl)) return out;
    if (Array.isArray(tbl)) {
      tbl.forEach((v) => take(v));
      return out;
    }
    const packed = safeGet(tbl, 'packed');
    if (isObj(packed) && Array.isArray(packed.cols) && Array.isArray(packed.rows)) {
      for (const row of packed.rows) take(packedRecord(packed.cols, row));
      return out;
    }
    const rows = safeGet(tbl, 'rows');
    if (Array.isArray(rows)) {
      rows.forEach((v) => take(Array.isArray(v) && Array.isArray(safeGet(tbl, 'cols')) ? packedRecord(tbl.cols, v) : v));
      return out;
    }
    const ids = safeGet(tbl, 'ids');
    const get = safeGet(tbl, 'get');
    if (isFn(ids) && isFn(get)) {
      for (const id of Array.from(ids.call(tbl) || [])) take(get.call(tbl, id), id);
      return out;
    }
    const byId = safeGet(tbl, 'byId');
    if (isObj(byId)) {
      for (const [k, v] of entriesOf(byId)) take(v, k);
      if (out.length) return out;
    }
    const byType = safeGet(tbl, 'byType');
    if (isObj(byType)) {
      for (const [, list] of entriesOf(byType)) for (const v of collectionValues(list)) take(v);
      if (out.length) return out;
    }
    const values = safeGet(tbl, 'values');
    if (isFn(values) && !(tbl instanceof Map)) {
      for (const v of Array.from(values.call(tbl) || [])) take(v);
      return out;
    }
    for (const [k, v] of entriesOf(tbl)) take(v, k);
  } catch {
    // What was read so far serves.
  }
  return out;
}

export function install(bot) {
  bot.mystreNormalizeRecipes = mystreNormalizeRecipes;

  // The game's item instance for a bag row, when its data is loaded.
  bot.bagRowInstance = (ws, row) => {
    const data = safeGet(safeGet(ws, 'game'), 'data');
    const get = safeGet(data, 'get');
    if (!isFn(get) || !isObj(row)) return null;
    const id = row.itemId ?? row.id;
    try {
      const inst = get.call(data, numOf(row.type) || DEFAULT_REFRESH_TYPE, id);
      return isObj(inst) ? inst : null;
    } catch {
      return null;
    }
  };
  bot.bagRowTemplateId = (ws, row) => {
    if (!isObj(row)) return 0;
    const own = numOf(row.tid ?? row.templateId ?? row.itemTid);
    if (own > 0) return own;
    return numOf(safeGet(bot.bagRowInstance(ws, row), 'tid'));
  };
  bot.bagRowStack = (row) => numOf(pick(row, 'stackNum', 'num') ?? row.count);

  bot.merchantBagRows = (ws) => {
    const slots = safeGet(safeGet(ws, 'game'), 'slots');
    const out = [];
    const seen = new Set();
    if (!isObj(slots)) return out;
    for (const name of BAG_COLLECTIONS) {
      for (const row of collectionValues(safeGet(slots, name))) {
        if (!isObj(row)) continue;
        const key = row.id ?? row.sid;
        if (key === undefined || key === null) continue;
        if (seen.has(String(key))) continue;
        seen.add(String(key));
        out.push(row);
      }
    }
    return out;
  };

  bot.fusionBagScan = (ws, itemId) => {
    const id = numOf(itemId);
    let itemNum = 0;
    const game = safeGet(ws, 'game');
    try {
      if (isFn(safeGet(game, 'itemNum'))) itemNum = numOf(game.itemNum(TBL_ITEM_TEMPLATE, id));
    } catch {
      itemNum = 0;
    }
    let direct = 0, unresolved = 0;
    for (const row of bot.merchantBagRows(ws)) {
      const tid = bot.bagRowTemplateId(ws, row);
      if (tid <= 0) unresolved += 1;
      else if (tid === id) direct += bot.bagRowStack(row);
    }
    return { count: Math.max(itemNum, direct), itemNum, direct, unresolved };
  };

  // Asks the game to load the item instances of slots whose template is unknown, one
  // `data.request` per slot as the game's own bag does; answers whether any request went out.
  bot.fusionRefreshBag = async (ws, itemId, type = DEFAULT_REFRESH_TYPE) => {
    const data = safeGet(safeGet(ws, 'game'), 'data');
    const request = safeGet(data, 'request');
    if (!isFn(request)) return false;
    const pending = [];
    for (const row of bot.merchantBagRows(ws)) {
      if (pending.length >= REFRESH_MAX_SLOTS) break;
      if (bot.bagRowTemplateId(ws, row) > 0) continue;
      const id = row.itemId ?? row.id;
      try {
        pending.push(Promise.resolve(request.call(data, type, id)).catch(() => undefined));
      } catch {
        // One slot the game refuses does not stop the others.
      }
    }
    if (!pending.length) return false;
    await bot.raceTimeout(Promise.all(pending), REFRESH_WAIT_MS);
    return true;
  };

  bot.fusionShopSlots = (ws) => {
    const game = safeGet(ws, 'game');
    const shops = safeGet(game, 'shops') || safeGet(game, 'shop');
    const out = [];
    const seen = new Set();
    if (!isObj(shops)) return out;
    const sources = [];
    const slotsOf = safeGet(shops, 'slotsOf');
    if (isFn(slotsOf)) {
      for (const sid of [67, 123]) {
        try {
          sources.push(slotsOf.call(shops, sid));
        } catch {
          // One missing shop does not hide the others.
        }
      }
    }
    for (const k of ['slots', 'byShop', 'byId', 'rows']) sources.push(safeGet(shops, k));
    const read = (v) => {
      if (!isObj(v)) return;
      if (Array.isArray(v) || v instanceof Map || (!('id' in v) && !('i' in v) && !('itemId' in v))) {
        for (const x of collectionValues(v)) read(x);
        return;
      }
      const slot = {
        id: numOf(v.id),
        sid: numOf(v.sid ?? v._key),
        itemId: numOf(pick(v, 'itemId', 'i')),
        gold: numOf(pick(v, 'gold', 'g')),
        money: numOf(pick(v, 'money', 'm')),
        point: numOf(pick(v, 'point', 'p')),
        amount: v.amount !== undefined && v.amount !== null ? numOf(v.amount) : v.a !== undefined && v.a !== null ? numOf(v.a) : -1,
      };
      if (slot.id <= 0 || slot.itemId <= 0) return;
      const key = `${slot.sid}:${slot.id}`;
      if (seen.has(key)) return;
      seen.add(key);
      out.push(slot);
    };
    for (const s of sources) {
      try {
        const packed = packedOf(s);
        if (packed) packed.rows.forEach((r) => read(packedRecord(packed.cols, r)));
        else read(s);
      } catch {
        // Keep the slots read so far.
      }
    }
    return out;
  };

  bot.fusionTemplate = (ws, table, id) => {
    const game = safeGet(ws, 'game');
    const data = safeGet(game, 'data');
    const want = numOf(id);
    try {
      const get = safeGet(data, 'get');
      if (isFn(get)) {
        const inst = get.call(data, table, want);
        if (isObj(inst)) return safeGet(inst, 'template') || safeGet(inst, 'tpl') || inst;
      }
    } catch {
      // Fall back to the template table.
    }
    const templates = safeGet(data, 'templates');
    const tbl = isObj(templates) ? safeGet(templates, table) : null;
    if (!isObj(tbl)) return undefined;
    return tableGet(tbl, want) || mystreNormalizeRecipes(tbl).find((r) => numOf(r.id) === want);
  };

  bot.petBagInfo = (ws) => {
    const game = safeGet(ws, 'game');
    const pets = safeGet(game, 'pets');
    let count = null;
    const c = safeGet(pets, 'count');
    if (typeof c === 'number' || (typeof c === 'string' && c !== '')) count = numOf(c);
    else if (isFn(c)) {
      try {
        count = numOf(c.call(pets));
      } catch {
        count = null;
      }
    }
    if (count === null) {
      const list = safeGet(pets, 'list');
      try {
        if (isFn(list)) count = Array.from(list.call(pets) || []).length;
        else if (Array.isArray(list)) count = list.length;
      } catch {
        count = null;
      }
    }
    const player = safeGet(game, 'player');
    const rawMax = safeGet(player, 'petMaxNum') ?? safeGet(safeGet(player, 'data'), 'petMaxNum');
    const max = rawMax === undefined || rawMax === null ? null : numOf(rawMax);
    return { count: count ?? 0, max: max ?? 0, full: count !== null && max !== null && max > 0 && count >= max };
  };
}
