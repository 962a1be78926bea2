// The quest book as the client's tables show it: ids per type, full records with `data`,
// `require`, `pos` and awards, prerequisite rows, and the item drop table.

import { bookQuestById, BOOK_QUESTS, DROP_TABLE, QUEST_LOOT } from '../server/quest_book_data.js';
import { creatureById, itemById, npcById, mapById, ST_CAN_FINISH } from '../server/data.js';

const itemName = (id) => itemById.get(id)?.name || '';
const awardRows = (t) => (t.award || []).map(([id, num]) => ({ kind: 1, itemId: id, id, num, name: itemName(id), item: { name: itemName(id) } }));

function requireRows(t) {
  const kills = (t.kills || []).map(([cid, num]) => {
    const cr = creatureById.get(cid);
    return { kind: 2, type: 0, itemId: cid, num, q: 0, name: cr?.name || '', creature: { id: cid, name: cr?.name || '' } };
  });
  const items = (t.items || []).map(([id, num]) => ({ kind: 1, type: 29, itemId: id, num, q: -1, name: itemName(id) }));
  const pets = (t.pets || []).map(([id, num]) => ({ kind: 3, type: 0, itemId: id, num, q: 0, name: creatureById.get(id)?.name || '' }));
  return [...kills, ...items, ...pets];
}

/** Book tables for the quest ids the scenario allows (all when the list is empty). */
export function bookTables(allowedIds = []) {
  const allowed = allowedIds.length ? new Set(allowedIds) : null;
  // Loop children come from their loop NPC, whatever quests a scenario lists.
  const list = BOOK_QUESTS.filter((t) => !allowed || allowed.has(t.id) || t.type === 7);
  const byId = new Map(list.map((t) => [t.id, t]));
  const fullData = (id) => {
    const t = byId.get(Number(id));
    if (!t) return null;
    const start = npcById.get(t.startNpc);
    const fin = npcById.get(t.finishNpc);
    const firstKill = (t.kills || [])[0];
    const firstPet = (t.pets || [])[0];
    const huntOf = (row) => (row ? creatureById.get(row[0])?.maps?.[0] || 0 : 0);
    const huntMap = huntOf(firstKill) || huntOf(firstPet);
    return {
      id: t.id,
      data: {
        id: t.id, type: t.type, name: t.name, minLevel: t.minLevel || 0, maxLevel: t.maxLevel || 0, isRebirth: t.isRebirth || 0,
        gender: t.gender ?? 2, reqClass: t.reqClass || 'all', preQuestType: t.preQuestType || 1,
        startNpc: t.startNpc, finishNpc: t.finishNpc, at: t.at || 0, rt: 0, rn: 0,
        info: t.info || '', startText: t.startText || '', completeText: '',
        sName: start?.name || '', sMid: start?.mapId || 0, fName: fin?.name || '', fMid: fin?.mapId || 0,
        subType: t.subType || String(t.type), award: awardRows(t),
      },
      require: requireRows(t),
      pos: t.pos ? { ...t.pos } : { map: huntMap, name: mapById.get(huntMap)?.name || '' },
      award: awardRows(t),
      pre: (t.pre || []).map((p) => ({ kind: p.kind, type: p.type || 29, itemId: p.itemId, num: p.num || 1 })),
      info: t.info || '', startText: t.startText || '', completeText: '',
    };
  };
  return {
    has: (id) => byId.has(Number(id)),
    template: (id) => byId.get(Number(id)) || null,
    idsOfType: (type) => list.filter((t) => t.type === Number(type)).map((t) => t.id),
    fullData,
    pre: (id) => fullData(id)?.pre || [],
    awardOf: (id) => { const t = byId.get(Number(id)); return t ? awardRows(t) : []; },
  };
}

/**
 * The drop table the game ships: "{29}:{item}" → creatures that drop it, quest-only loot
 * included (the table names who drops an item, not while which quest).
 */
export function itemDropTable() {
  const out = {};
  const add = (itemId, cid) => {
    const rows = (out[`29:${itemId}`] ||= []);
    if (!rows.some((r) => r.c === cid)) rows.push({ c: cid, n: creatureById.get(cid)?.name || '' });
  };
  for (const [cid, drops] of Object.entries(DROP_TABLE)) for (const d of drops) add(d.itemId, Number(cid));
  for (const [key, loot] of Object.entries(QUEST_LOOT)) for (const cid of loot.creatures) add(Number(key.split(':')[1]), cid);
  return out;
}

/** A held book quest from the server's row. */
export function heldBookQuest(tables, row) {
  const q = tables.fullData(row.id);
  if (!q) return null;
  q.questKill = (row.questKill || []).map((k) => ({ ...k }));
  q.state = row.state;
  q.canFinish = row.state === ST_CAN_FINISH;
  q.valuable = !!bookQuestById.get(row.id)?.valuable;
  return q;
}

export { QUEST_LOOT, bookQuestById };
