// The game's static tables: bounded loads of the live tables, the embedded tables that stand in
// when they are missing, and lookups by map, NPC, creature and item.
import GAME_DB from '../data/game_db.json' with { type: 'json' };
import FALLBACKS from '../data/main_quest_fallbacks.json' with { type: 'json' };
import { foldText, isFn, isObj, numOf, safeGet } from './util.js';
import { collectionValues, packedOf, packedRecord, tableEntries, tableGet } from './table_shapes.js';

export const AUTHORITATIVE_GAME_DB = GAME_DB;
export const MAIN_QUEST_FALLBACKS = FALLBACKS;
export const AUTH_MONSTER_MAPS = new Set((GAME_DB.monsterMaps || []).map(Number));
export const AUTH_CITY_MAPS = new Set((GAME_DB.cityMaps || []).map(Number));
export const TABLE_LOAD_TIMEOUT_MS = 8_000;
export const NPC_TABLE_RETRY_MS = 30_000;
export const NO_FIXED_MAP_ID = 200;
export const TBL_ITEM_TEMPLATE = 29;

const rowData = (row) => {
  const d = safeGet(row, 'data');
  if (isObj(d)) return d;
  const v = safeGet(row, 'value');
  if (isObj(v)) return v;
  return row;
};

// Map id of an NPC row, whichever name the table gives it.
export function npcRowMapId(row) {
  if (!isObj(row)) return 0;
  return numOf(row.posMapId ?? row.mapId ?? row.map ?? row.mid);
}

// Rows of an NPC table of any shape, each with its id set.
export function npcRowsOf(tbl) {
  if (!isObj(tbl)) return [];
  const byId = safeGet(tbl, 'byId');
  const src = isObj(byId) && !packedOf(tbl) ? byId : tbl;
  const out = [];
  for (const [key, raw] of tableEntries(src)) {
    if (!isObj(raw)) continue;
    const data = rowData(raw);
    if (!isObj(data)) continue;
    const id = numOf(data.id ?? data.nid ?? data._key ?? raw.id ?? raw.nid ?? raw._key ?? key);
    out.push(numOf(data.id) === id && data.id !== undefined ? data : { ...data, id });
  }
  return out;
}

// Map id → distinct creature ids (both above 0), from any shape of the map-creature table.
export function normalizeMapCreatures(tbl) {
  const out = new Map();
  const put = (mapId, cid) => {
    const m = numOf(mapId), c = numOf(cid);
    if (m <= 0 || c <= 0) return;
    let list = out.get(m);
    if (!list) out.set(m, (list = []));
    if (!list.includes(c)) list.push(c);
  };
  const putValue = (mapId, v) => {
    if (Array.isArray(v)) {
      for (const x of v) putValue(mapId, x);
    } else if (isObj(v)) {
      put(mapId, v.value ?? v.creatureId ?? v.creature ?? v.cid);
    } else {
      put(mapId, v);
    }
  };
  if (!isObj(tbl)) return out;
  try {
    const packed = packedOf(tbl);
    if (packed) {
      const cols = packed.cols.map((c) => String(c).toLowerCase());
      let mi = cols.findIndex((c) => c.includes('map'));
      let ci = cols.findIndex((c) => c.includes('creature') || c.includes('value'));
      if (mi < 0) mi = 0;
      if (ci < 0) ci = 1;
      for (const row of packed.rows) if (Array.isArray(row)) put(row[mi], row[ci]);
      return out;
    }
    if (Array.isArray(tbl)) {
      for (const row of tbl) {
        if (Array.isArray(row)) put(row[0], row[1]);
        else if (isObj(row)) put(row._key ?? row.mapId ?? row.map ?? row.mid, row.value ?? row.creatureId ?? row.creature ?? row.cid);
      }
      return out;
    }
    const byId = safeGet(tbl, 'byId');
    const src = tbl instanceof Map || isFn(safeGet(tbl, 'entries')) ? tbl : isObj(byId) ? byId : tbl;
    for (const [k, v] of tableEntries(src)) putValue(k, v);
  } catch {
    // A half-read table gives what was read.
  }
  return out;
}

// Folded names kept by bot.foldName before the store starts afresh.
export const FOLDED_NAMES_MAX = 4096;

export function install(bot) {
  // The same few hundred names (items in the bag, loops, maps) are compared folded in every
  // step; the folding is the dearest part of reading them, so each name is folded once.
  bot.foldedNames = new Map();
  bot.foldName = (text) => {
    const s = String(text ?? '');
    let folded = bot.foldedNames.get(s);
    if (folded === undefined) {
      if (bot.foldedNames.size >= FOLDED_NAMES_MAX) bot.foldedNames.clear();
      folded = foldText(s);
      bot.foldedNames.set(s, folded);
    }
    return folded;
  };
  bot.AUTHORITATIVE_GAME_DB = AUTHORITATIVE_GAME_DB;
  bot.MAIN_QUEST_FALLBACKS = MAIN_QUEST_FALLBACKS;
  bot.AUTH_MONSTER_MAPS = AUTH_MONSTER_MAPS;
  bot.AUTH_CITY_MAPS = AUTH_CITY_MAPS;
  bot.cachedNpcTable = null;
  bot.npcTableRetryAt = 0;
  bot.cachedMapCreatures = null;
  bot.cachedCreatures = null;

  const call = (obj, name, ...args) => {
    const f = safeGet(obj, name);
    if (!isFn(f)) return undefined;
    try {
      return bot.raceTimeout(f.apply(obj, args), TABLE_LOAD_TIMEOUT_MS);
    } catch {
      return undefined;
    }
  };

  bot.ensureTables = async (ws) => {
    const ui = safeGet(ws, 'ui');
    if (!bot.cachedNpcTable && ui && (isFn(safeGet(ui, 'loadNpcTable')) || isFn(safeGet(ui, 'table'))) &&
        bot.clock.now() >= bot.npcTableRetryAt) {
      bot.npcTableRetryAt = bot.clock.now() + NPC_TABLE_RETRY_MS;
      let tbl = await call(ui, 'loadNpcTable');
      if (!npcRowsOf(tbl).length) {
        tbl = await call(ui, 'table', 'npc');
        if (!npcRowsOf(tbl).length) tbl = null;
      }
      if (tbl) {
        bot.cachedNpcTable = tbl;
        bot.npcTableRetryAt = 0;
      }
    }
    if (!bot.cachedMapCreatures && ui) {
      let tbl = await call(ui, 'loadMapCreatures');
      if (tbl === undefined || tbl === null) tbl = await call(ui, 'table', 'map_creature');
      const norm = normalizeMapCreatures(tbl);
      if (norm.size) bot.cachedMapCreatures = norm;
    }
    if (!bot.cachedCreatures && ui) {
      let tbl = await call(ui, 'loadCreatures');
      if (tbl === undefined || tbl === null) tbl = await call(ui, 'table', 'creature');
      if (creatureRowsOf(tbl).length) bot.cachedCreatures = tbl;
    }
    const quests = safeGet(safeGet(ws, 'game'), 'quests');
    if (quests && !safeGet(quests, 'tables') && isFn(safeGet(ui, 'loadQuestTables'))) {
      const t = await call(ui, 'loadQuestTables');
      if (t) {
        try {
          quests.tables = t;
        } catch {
          // A frozen quest object keeps its own tables.
        }
      }
    }
  };

  // The rows are built once per loaded table: several modes and the statistics read them in every step.
  bot.npcTableRowsCache = { tbl: undefined, rows: [] };
  bot.npcTableRows = () => {
    const tbl = bot.cachedNpcTable;
    if (bot.npcTableRowsCache.tbl !== tbl) bot.npcTableRowsCache = { tbl, rows: npcRowsOf(tbl) };
    return bot.npcTableRowsCache.rows;
  };

  bot.npcTableRow = (npcId) => {
    const id = numOf(npcId);
    if (id <= 0) return null;
    const tbl = bot.cachedNpcTable;
    let mapless = null;
    const got = tableGet(tbl, id);
    if (got) {
      const d = rowData(got);
      if (npcRowMapId(d) > 0) return d;
      mapless = d;
    }
    const row = bot.npcTableRows().find((r) => numOf(r.id) === id);
    if (row && npcRowMapId(row) > 0) return row;
    return bot.authNpcRow(id) || row || mapless || null;
  };

  bot.creatureRows = (ws) => {
    const game = safeGet(ws, 'game');
    const sources = [
      bot.cachedCreatures,
      safeGet(safeGet(safeGet(game, 'data'), 'templates'), 'creature'),
      safeGet(safeGet(safeGet(ws, 'ui'), 'templatesShared'), 'creature'),
    ];
    const seen = new Set();
    const out = [];
    for (const src of sources) {
      for (const row of creatureRowsOf(src)) {
        if (seen.has(row.id)) continue;
        seen.add(row.id);
        out.push(row);
      }
    }
    return out;
  };

  bot.normalizeMapCreatures = normalizeMapCreatures;

  bot.mapInfoOf = (ws, mapId) => {
    const id = numOf(mapId);
    const maps = safeGet(safeGet(ws, 'ui'), 'maps');
    if (!isObj(maps)) return null;
    const found = tableGet(maps, id);
    if (found) return found;
    for (const [k, row] of tableEntries(maps)) {
      if (isObj(row) && numOf(row.id ?? k) === id) return row;
    }
    return null;
  };

  bot.mapNameOf = (ws, mapId) => {
    const id = numOf(mapId);
    const live = safeGet(bot.mapInfoOf(ws, id), 'name');
    if (live) return String(live);
    const emb = (GAME_DB.mapNames || {})[id] ?? (FALLBACKS.mapNames || {})[id];
    return emb ? String(emb) : `Map #${id}`;
  };

  bot.npcMapId = (npcId) => {
    const id = numOf(npcId);
    if (id <= 0) return 0;
    const fixed = (m) => m > 0 && m !== NO_FIXED_MAP_ID;
    const live = bot.npcTableRow(id);
    const liveMap = npcRowMapId(live);
    if (fixed(liveMap)) return liveMap;
    const emb = (GAME_DB.npcs || {})[id];
    const embMap = Array.isArray(emb) ? numOf(emb[0]) : 0;
    if (fixed(embMap)) return embMap;
    const fb = numOf((FALLBACKS.npcMaps || {})[id]);
    return fb > 0 ? fb : 0;
  };

  bot.authCreatureName = (cid) => {
    const c = (GAME_DB.creatures || {})[numOf(cid)];
    return Array.isArray(c) && c[0] ? String(c[0]) : '';
  };
  bot.authCreatureFly = (cid) => {
    const c = (GAME_DB.creatures || {})[numOf(cid)];
    return Array.isArray(c) && numOf(c[1]) > 0;
  };
  bot.authCreatureMaps = (cid) => {
    const c = (GAME_DB.creatures || {})[numOf(cid)];
    const maps = Array.isArray(c) && Array.isArray(c[2]) ? c[2] : [];
    return maps.map(numOf).filter((m) => m > 0 && !AUTH_CITY_MAPS.has(m));
  };
  bot.authItemName = (type, itemId) => {
    const names = GAME_DB.itemNames || {};
    const t = numOf(type) || TBL_ITEM_TEMPLATE;
    const id = numOf(itemId);
    return String(names[`${t}:${id}`] ?? names[`${TBL_ITEM_TEMPLATE}:${id}`] ?? '');
  };
  bot.authNpcRow = (npcId) => {
    const id = numOf(npcId);
    const r = (GAME_DB.npcs || {})[id];
    if (!Array.isArray(r)) return null;
    const [mapId, x, y, name, type, subType, shopId] = r;
    return {
      id, nid: id, posMapId: numOf(mapId), posX: numOf(x), posY: numOf(y), x: numOf(x), y: numOf(y),
      name: name ? String(name) : `NPC #${id}`, type: numOf(type), subType: subType ?? '', shopId: numOf(shopId),
    };
  };

  bot.findMapsForCreature = (cid) => {
    const id = numOf(cid);
    const set = new Set(bot.authCreatureMaps(id));
    if (bot.cachedMapCreatures) {
      for (const [mapId, list] of bot.cachedMapCreatures) if (list.includes(id)) set.add(mapId);
    }
    return [...set]
      .filter((m) => m > 0 && !AUTH_CITY_MAPS.has(m))
      .sort((a, b) => (a <= 200 ? 0 : 1) - (b <= 200 ? 0 : 1) || a - b);
  };

  bot.isFieldMonsterMap = (ws, mapId) => {
    const id = numOf(mapId);
    if (id <= 0 || AUTH_CITY_MAPS.has(id)) return false;
    if (AUTH_MONSTER_MAPS.has(id)) return true;
    const list = bot.cachedMapCreatures && bot.cachedMapCreatures.get(id);
    return !!(list && list.length);
  };

  bot.mapIdByName = (ws, name) => {
    const want = foldText(name);
    if (!want) return 0;
    for (const [k, row] of tableEntries(safeGet(safeGet(ws, 'ui'), 'maps'))) {
      if (isObj(row) && foldText(row.name) === want) return numOf(row.id ?? k);
    }
    for (const [k, v] of Object.entries(GAME_DB.mapNames || {})) if (foldText(v) === want) return numOf(k);
    return 0;
  };
}

// Creature rows of one table: `n` doubles as `name`, ids above 0, first row per id wins.
export function creatureRowsOf(tbl) {
  if (!isObj(tbl)) return [];
  const out = [];
  const seen = new Set();
  // Arrays and packed rows are found under a position, which is no id.
  const keyed = !Array.isArray(tbl) && !packedOf(tbl);
  for (const [key, raw] of tableEntries(tbl)) {
    if (!isObj(raw)) continue;
    const id = numOf(raw.id ?? raw._key ?? (keyed ? key : undefined));
    if (id <= 0 || seen.has(id)) continue;
    seen.add(id);
    let row = raw;
    if (row.name === undefined && row.n !== undefined) row = { ...row, name: row.n };
    if (numOf(row.id) !== id) row = { ...row, id };
    out.push(row);
  }
  return out;
}

export { collectionValues, packedRecord };
