// The client's static tables, handed out in the several shapes the game uses: a packed
// {cols, rows} table, an ids()/get() table, byId maps, arrays and keyed objects.

import {
  MAPS, NPCS, CREATURES, ITEMS, QUEST_TEMPLATES, AWARDS, GRADE_NAMES, mapById, npcById, creatureById, itemById,
  questTemplateById, QUEST_TYPE_CALLBOARD, ST_CAN_FINISH, CALLBOARD_NPC_ID,
} from '../server/data.js';
import { bookTables, heldBookQuest } from './quest_book_tables.js';
import { MERCHANT_NPC_ROWS } from '../server/merchant_data.js';

/** NPC table, packed: `cols` names the fields of each row array. */
export function npcTable() {
  return {
    cols: ['id', 'posMapId', 'posX', 'posY', 'name', 'type', 'subType', 'shopId', 'fd', 'level', 'layer'],
    rows: [
      ...NPCS.map((n) => [n.id, n.mapId, n.x, n.y, n.name, n.type, n.subType, n.shopId, 0, n.level || 0, n.layer || 1]),
      ...MERCHANT_NPC_ROWS.map((r) => [r.id, 0, 0, 0, r.name, 1, 'merchant', 0, r.fd, 0, 1]),
    ],
  };
}

/** Map-creature table, packed under `packed`. */
export function mapCreatureTable() {
  const rows = [];
  for (const c of CREATURES) for (const m of c.maps) rows.push([m, c.id]);
  return { packed: { cols: ['map_id', 'creature_id'], rows } };
}

/** Creature table with ids() and get(id). */
export function creatureTable() {
  const byId = new Map(CREATURES.map((c) => [c.id, { id: c.id, name: c.name, level: c.level, fly: c.flying }]));
  return { ids: () => [...byId.keys()], get: (id) => byId.get(Number(id)) || null, size: byId.size };
}

/** Item templates as a byId map; equipment as an array; creatures as a keyed object. */
export function templates() {
  const item = { byId: new Map(ITEMS.map((i) => [i.id, { id: i.id, name: i.name, stack: i.stack }])) };
  item.get = (id) => item.byId.get(Number(id)) || null;
  const equipt = [{ id: 5001, name: 'Kiếm Gỗ', part: 1 }, { id: 5002, name: 'Áo Vải', part: 2 }];
  const creature = Object.fromEntries(CREATURES.map((c) => [c.id, { _key: c.id, n: c.name, level: c.level }]));
  return { item, equipt, creature };
}

/** Map rows as the world screen lists them (units; the game shows them divided by 10). */
export function mapRows() {
  return MAPS.map((m) => ({ id: m.id, name: m.name, flyable: m.flyable, airSafe: m.airSafe, width: m.width, height: m.height }));
}

function killRequire(t, counts) {
  return (t.kills || []).map(([cid], i) => {
    const cr = creatureById.get(cid);
    return { kind: 2, type: 0, itemId: cid, num: counts?.[i] ?? 1, q: 0, name: cr?.name || '', creature: { id: cid, name: cr?.name || '' } };
  });
}

/** The quest tables: full quest records from raw board entries and held-quest rows, and the quest book's. */
export function questTables(bookIds = []) {
  const book = bookTables(bookIds);
  const awardOf = (id) => {
    const t = questTemplateById.get(Number(id));
    if (!t) return [];
    return (t.awardChoice ? AWARDS.choice : AWARDS.normal).map((a) => ({ ...a, item: { name: a.name } }));
  };
  const chaFullData = (raw) => {
    if (!raw || typeof raw !== 'object') return null;
    const t = questTemplateById.get(Number(raw.id));
    if (!t) return null;
    const map = mapById.get(t.mapId);
    const finish = npcById.get(t.finishNpc);
    const require = t.item
      ? [{ kind: 1, type: 29, itemId: t.item[0], num: t.item[1], q: -1, name: itemById.get(t.item[0])?.name || '' }]
      : killRequire(t, raw.k);
    const grade = GRADE_NAMES[raw.c] || '';
    const what = require.map((r) => `${r.name} x${r.num}`).join(', ');
    return {
      id: t.id,
      data: {
        id: t.id, type: QUEST_TYPE_CALLBOARD, name: t.name, startNpc: CALLBOARD_NPC_ID, finishNpc: t.finishNpc,
        rt: 0, rn: 0, award: awardOf(t.id), at: t.awardChoice ? 2 : 0,
      },
      require,
      pos: { map: t.mapId, name: map?.name || '' },
      award: awardOf(t.id),
      fName: finish?.name || '', fMid: finish?.mapId || 0, sMid: 9,
      c: raw.c || 1,
      info: `[${grade}] ${t.item ? 'Thu thập' : 'Tiêu diệt'} ${what} ở ${map?.name || '?'}.`,
      startText: `Bảng treo thưởng cần người: ${what}.`,
      completeText: `Hãy về gặp ${finish?.name || 'NPC'} để nhận thưởng.`,
    };
  };
  return {
    chaFullData, templates: QUEST_TEMPLATES, book,
    awardOf: (id) => (book.has(id) ? book.awardOf(id) : awardOf(id)),
    idsOfType: (type) => (Number(type) === QUEST_TYPE_CALLBOARD ? QUEST_TEMPLATES.map((t) => t.id) : book.idsOfType(type)),
    fullData: (id) => (book.has(id) ? book.fullData(id) : chaFullData({ id, c: 1 })),
    pre: (id) => book.pre(id),
  };
}

/** A held quest from the server's row: the full record plus `questKill` and `state`. */
export function heldQuest(tables, row) {
  if (tables.book?.has(row.id)) return heldBookQuest(tables.book, row);
  const q = tables.chaFullData(row);
  if (!q) return null;
  q.questKill = (row.questKill || []).map((k) => ({ ...k }));
  q.state = row.state;
  q.canFinish = row.state === ST_CAN_FINISH;
  return q;
}
