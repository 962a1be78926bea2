// Turns a game-data export (the record the bot's full export writes: `tables` of packed
// {cols, rows}) into the bot's embedded tables, game_db.json and main_quest_fallbacks.json.
//
//   node assets/bot/data/convert_export.mjs <export.json> [out folder]
//   node assets/bot/data/convert_export.mjs --practice [out folder]   (the practice world's data)
//
// Column names are matched loosely (mapId, map_id, posMapId, ...) because servers differ.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ITEM_TYPE = 29;
const EQUIPT_TYPE = 19;

const num = (v) => (Number.isFinite(Number(v)) && v !== null && v !== '' ? Number(v) : 0);

function records(tbl) {
  if (!tbl) return [];
  const p = tbl.packed || tbl;
  if (!Array.isArray(p.cols) || !Array.isArray(p.rows)) return Array.isArray(tbl) ? tbl : [];
  return p.rows.map((row) => Object.fromEntries(p.cols.map((c, i) => [c, parseCell(row[i])])));
}

// Lists and objects arrive as their JSON text in an export.
function parseCell(v) {
  if (typeof v !== 'string' || !/^[[{]/.test(v)) return v;
  try {
    return JSON.parse(v);
  } catch {
    return v;
  }
}

function field(rec, ...names) {
  for (const n of names) {
    const key = Object.keys(rec).find((k) => k.toLowerCase().replace(/_/g, '') === n.toLowerCase());
    if (key !== undefined && rec[key] !== undefined && rec[key] !== null && rec[key] !== '') return rec[key];
  }
  return undefined;
}

const idOf = (r) => num(field(r, 'id', '_key', 'nid', 'cid', 'qid'));

export function convertExport(exp) {
  const t = exp.tables || exp;
  const db = {
    mapNames: {}, monsterMaps: [], cityMaps: [], npcs: {}, creatures: {}, npcCreatures: {}, questBosses: {},
    questLoot: {}, itemLoot: {}, shopItems: {}, questReqs: {}, questMeta: {}, itemNames: {},
  };
  const fb = { item: {}, boss: {}, npcMaps: {}, mapNames: {} };

  const cityMaps = new Set();
  for (const r of records(t.map)) {
    const id = idOf(r);
    if (id <= 0) continue;
    db.mapNames[id] = String(field(r, 'name') ?? `Map #${id}`);
    const kind = String(field(r, 'kind', 'mapKind') ?? '').toLowerCase();
    if (kind === 'city' || num(field(r, 'city', 'isCity')) > 0) cityMaps.add(id);
  }
  fb.mapNames = { ...db.mapNames };

  const creatureMaps = new Map();
  for (const r of records(t.map_creature)) {
    const m = num(field(r, 'mapId', 'map', 'mid', '_key'));
    const c = num(field(r, 'creatureId', 'creature', 'cid', 'value'));
    if (m <= 0 || c <= 0) continue;
    if (!creatureMaps.has(c)) creatureMaps.set(c, []);
    if (!creatureMaps.get(c).includes(m)) creatureMaps.get(c).push(m);
  }
  const monsterMaps = new Set();
  for (const r of records(t.creature)) {
    const id = idOf(r);
    if (id <= 0) continue;
    const maps = (Array.isArray(field(r, 'maps')) ? field(r, 'maps') : creatureMaps.get(id) || []).map(num).filter((m) => m > 0);
    db.creatures[id] = [String(field(r, 'name', 'n') ?? ''), num(field(r, 'fly', 'flying')), maps];
    for (const m of maps) if (!cityMaps.has(m)) monsterMaps.add(m);
  }
  db.monsterMaps = [...monsterMaps].sort((a, b) => a - b);
  db.cityMaps = [...cityMaps].sort((a, b) => a - b);

  for (const r of records(t.npc)) {
    const id = idOf(r);
    if (id <= 0) continue;
    const mapId = num(field(r, 'posMapId', 'mapId', 'map', 'mid'));
    const x = num(field(r, 'posX', 'x')), y = num(field(r, 'posY', 'y'));
    const name = String(field(r, 'name') ?? '');
    db.npcs[id] = [mapId, x, y, name, num(field(r, 'type')), String(field(r, 'subType') ?? ''), num(field(r, 'shopId'))];
    if (mapId > 0) fb.npcMaps[id] = mapId;
    const battle = field(r, 'battle', 'creatures');
    for (const c of Array.isArray(battle) ? battle : []) {
      (db.npcCreatures[num(c)] ||= []).push([id, mapId, x, y, name]);
    }
  }

  for (const r of records(t.item_template)) if (idOf(r) > 0) db.itemNames[`${ITEM_TYPE}:${idOf(r)}`] = String(field(r, 'name') ?? '');
  for (const r of records(t.equipt_template)) if (idOf(r) > 0) db.itemNames[`${EQUIPT_TYPE}:${idOf(r)}`] = String(field(r, 'name') ?? '');

  for (const r of records(t.quest)) {
    const id = idOf(r);
    if (id <= 0) continue;
    db.questMeta[id] = [
      num(field(r, 'type')), num(field(r, 'startNpc')), num(field(r, 'finishNpc')), num(field(r, 'level', 'minLevel')),
      num(field(r, 'rt')), num(field(r, 'rn')), num(field(r, 'mapId', 'map')), String(field(r, 'name') ?? ''),
    ];
  }
  for (const r of records(t.quest_require)) {
    const q = num(field(r, 'questId', 'quest', 'qid', '_key'));
    if (q <= 0) continue;
    (db.questReqs[q] ||= []).push([
      num(field(r, 'kind')), num(field(r, 'type')) || ITEM_TYPE, num(field(r, 'itemId', 'creatureId')), num(field(r, 'num')) || 1,
      num(field(r, 'q', 'quality')),
    ]);
  }
  for (const r of records(t.item_drop)) {
    const c = num(field(r, 'creatureId', 'creature', 'cid'));
    const item = num(field(r, 'itemId', 'item'));
    if (c <= 0 || item <= 0) continue;
    const type = num(field(r, 'type')) || ITEM_TYPE;
    const q = num(field(r, 'questId', 'quest'));
    const key = q > 0 ? `${q}:${item}` : `${type}:${item}`;
    const target = q > 0 ? db.questLoot : db.itemLoot;
    if (!(target[key] ||= []).includes(c)) target[key].push(c);
  }
  for (const r of records(t.shop)) {
    const item = num(field(r, 'itemId', 'i'));
    if (item <= 0) continue;
    const type = num(field(r, 'type')) || ITEM_TYPE;
    db.shopItems[`${type}:${item}`] = [idOf(r), num(field(r, 'shopId', 'sid')), num(field(r, 'money', 'price', 'm')), num(field(r, 'npcId', 'npc'))];
  }
  return { db, fallbacks: fb };
}

// The practice world's content, shaped as an export of its tables.
async function practiceExport() {
  const data = await import(path.join(HERE, '../../../practice/server/data.js'));
  const packed = (cols, rows) => ({ cols, rows });
  const json = (v) => JSON.stringify(v);
  return {
    tables: {
      map: packed(['id', 'name', 'kind'], data.MAPS.map((m) => [m.id, m.name, m.kind])),
      npc: packed(['id', 'posMapId', 'posX', 'posY', 'name', 'type', 'subType', 'shopId', 'battle'],
        data.NPCS.map((n) => [n.id, n.mapId, n.x, n.y, n.name, n.type, n.subType, n.shopId, json(n.battle || [])])),
      creature: packed(['id', 'name', 'fly', 'maps'], data.CREATURES.map((c) => [c.id, c.name, c.flying, json(c.maps)])),
      item_template: packed(['id', 'name'], data.ITEMS.map((i) => [i.id, i.name])),
      quest: packed(['id', 'type', 'startNpc', 'finishNpc', 'level', 'rt', 'rn', 'mapId', 'name'],
        data.QUEST_TEMPLATES.map((q) => [q.id, data.QUEST_TYPE_CALLBOARD, data.CALLBOARD_NPC_ID, q.finishNpc, 0, 0, 0, q.mapId, q.name])),
      quest_require: packed(['questId', 'kind', 'type', 'itemId', 'num', 'q'], data.QUEST_TEMPLATES.flatMap((q) => (q.item
        ? [[q.id, 1, data.TBL_ITEM_TEMPLATE, q.item[0], q.item[1], -1]]
        : (q.kills || []).map(([cid, lo]) => [q.id, 2, 0, cid, lo, 0])))),
    },
  };
}

async function main() {
  const [src, outArg] = process.argv.slice(2);
  if (!src) {
    console.error('usage: convert_export.mjs <export.json> | --practice [out folder]');
    process.exit(2);
  }
  const exp = src === '--practice' ? await practiceExport() : JSON.parse(fs.readFileSync(src, 'utf8'));
  const { db, fallbacks } = convertExport(exp);
  const out = outArg || HERE;
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, 'game_db.json'), JSON.stringify(db, null, 1) + '\n');
  fs.writeFileSync(path.join(out, 'main_quest_fallbacks.json'), JSON.stringify(fallbacks, null, 1) + '\n');
  console.log(`wrote ${Object.keys(db.mapNames).length} maps, ${Object.keys(db.npcs).length} NPCs, ${Object.keys(db.creatures).length} creatures to ${out}`);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) await main();
