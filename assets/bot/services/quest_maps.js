// Where a quest's creatures are hunted: the ordered hunting-map candidates of a kill row and the
// map names a quest's texts mention. Each candidate is { mapId, source }; the source texts are
// shown in logs and the hunt reads some of them, so they are spelled exactly.
import { foldText, numOf, safeGet } from './util.js';
import { FLYING_BOSS_MAPS, TRU_MA_FLYING_BOSS_MAPS } from './movement.js';

export const SRC_LOOP_POS = 'vị trí nhiệm vụ vòng';
export const SRC_QUEST_BOSS = 'boss NPC dữ liệu chuẩn server';
export const SRC_MAP_CREATURE = 'map_creature chuẩn server';
export const SRC_NPC_BATTLE = 'NPC boss trận nhiệm vụ chuẩn server';
export const SRC_QUEST_FALLBACK = 'ánh xạ quái nhiệm vụ dự phòng';
export const SRC_TRU_MA_FALLBACK = 'ánh xạ quái Trừ Ma dự phòng';
export const SRC_QUEST_TEXT = 'tên map trong mô tả nhiệm vụ';
export const SRC_FIELD_POS = 'vị trí nhiệm vụ (bãi quái)';
export const SRC_NPC_MAPS = 'map NPC kích hoạt trận nhiệm vụ';
export const familySource = (name) => `quái cùng họ ${name}`;

// Folded text as white-space-separated tokens, so that doubled spaces never break a name match.
export function foldedTokens(text) {
  return foldText(text).split(/\s+/u).filter(Boolean);
}

// The folded name without its [...] and (...) parts.
export const bareName = (name) => foldedTokens(String(name ?? '').replace(/\[[^\]]*\]|\([^)]*\)/gu, ' ')).join(' ');

const isLoopQuest = (q) => {
  const data = safeGet(q, 'data') || {};
  return numOf(data.type) === 7 || /^7-/u.test(String(data.subType ?? safeGet(q, 'subType') ?? ''));
};

export function install(bot) {
  bot.foldedTokens = foldedTokens;
  bot.isLoopQuestRecord = isLoopQuest;

  bot.questBossOf = (questId) => {
    const id = numOf(questId);
    const db = (bot.AUTHORITATIVE_GAME_DB.questBosses || {})[id];
    const fb = (bot.MAIN_QUEST_FALLBACKS.boss || {})[id];
    const row = Array.isArray(db) ? db : Array.isArray(fb) ? fb : null;
    return row ? { npcId: numOf(row[0]), name: String(row[1] ?? ''), mapId: numOf(row[2]), x: numOf(row[3]), y: numOf(row[4]) } : null;
  };
  bot.npcCreatureEntries = (creatureId) => {
    const list = (bot.AUTHORITATIVE_GAME_DB.npcCreatures || {})[numOf(creatureId)];
    return Array.isArray(list) ? list.filter(Array.isArray).map(([npcId, mapId, x, y, name]) => ({
      npcId: numOf(npcId), mapId: numOf(mapId), x: numOf(x), y: numOf(y), name: String(name ?? ''),
    })) : [];
  };

  // Names are matched as whole token runs; a hit that lies inside a longer hit is dropped, so
  // "Cổ Đạo" is not found inside "Quân Cổ Đạo".
  bot.questTextMapCandidates = (ws, q) => {
    const data = safeGet(q, 'data') || {};
    const text = [data.info ?? safeGet(q, 'info'), data.startText ?? safeGet(q, 'startText'), data.completeText ?? safeGet(q, 'completeText')]
      .filter((s) => s !== undefined && s !== null).join(' ');
    const tokens = foldedTokens(text);
    if (!tokens.length) return [];
    const names = [];
    const addName = (id, name) => {
      const t = foldedTokens(name);
      if (numOf(id) > 0 && t.join(' ').length >= 4) names.push({ id: numOf(id), tokens: t });
    };
    const maps = safeGet(safeGet(ws, 'ui'), 'maps');
    if (Array.isArray(maps)) for (const m of maps) addName(safeGet(m, 'id'), safeGet(m, 'name'));
    else if (maps && typeof maps === 'object') for (const [k, m] of Object.entries(maps)) addName(safeGet(m, 'id') ?? k, safeGet(m, 'name'));
    for (const [id, name] of Object.entries(bot.MAIN_QUEST_FALLBACKS.mapNames || {})) addName(id, name);
    for (const row of [...FLYING_BOSS_MAPS, ...TRU_MA_FLYING_BOSS_MAPS]) {
      addName(row.id, row.name);
      for (const a of row.aliases || []) addName(row.id, a);
    }
    const hits = [];
    for (const n of names) {
      for (let i = 0; i + n.tokens.length <= tokens.length; i++) {
        if (n.tokens.every((t, j) => tokens[i + j] === t)) { hits.push({ id: n.id, start: i, end: i + n.tokens.length }); break; }
      }
    }
    const kept = hits.filter((h) => !hits.some((o) => o !== h && o.end - o.start > h.end - h.start && o.start <= h.start && o.end >= h.end));
    kept.sort((a, b) => a.start - b.start || (b.end - b.start) - (a.end - a.start));
    return [...new Set(kept.map((h) => h.id))];
  };

  bot.killMapCandidates = (ws, q, row, label) => {
    const out = [];
    const seen = new Set();
    const add = (ids, source) => {
      for (const raw of ids) {
        const id = numOf(raw);
        if (id <= 0 || seen.has(id)) continue;
        seen.add(id);
        out.push({ mapId: id, source });
      }
    };
    const data = safeGet(q, 'data') || {};
    const qid = numOf(data.id ?? safeGet(q, 'id'));
    const cid = numOf(safeGet(row, 'creatureId') ?? safeGet(row, 'itemId'));
    const need = numOf(safeGet(row, 'need')) || 1;
    const loop = isLoopQuest(q);
    const posMap = numOf(safeGet(safeGet(q, 'pos'), 'map'));
    if (loop && posMap > 0) add([posMap], SRC_LOOP_POS);
    const boss = bot.questBossOf(qid);
    if (boss && boss.mapId > 0) add([boss.mapId], SRC_QUEST_BOSS);
    const own = bot.findMapsForCreature(cid);
    add(own, SRC_MAP_CREATURE);
    if (!own.length) add(bot.npcCreatureEntries(cid).map((e) => e.mapId), SRC_NPC_BATTLE);
    add(bot.questCreatureFallbackMaps(row), SRC_QUEST_FALLBACK);
    if (String(label ?? '').includes('Trừ Ma')) add(bot.truMaCreatureFallbackMaps(row), SRC_TRU_MA_FALLBACK);
    const textMaps = bot.questTextMapCandidates(ws, q);
    add(need === 1 ? textMaps : textMaps.filter((m) => bot.isFieldMonsterMap(ws, m)), SRC_QUEST_TEXT);
    const finishMap = bot.npcMapId(data.finishNpc);
    if (!loop && posMap > 0 && posMap !== finishMap && bot.isFieldMonsterMap(ws, posMap)) add([posMap], SRC_FIELD_POS);
    // Same family: both names at least 4 characters, so a short "Sói" never stands for "Sói Xám Đầu Đàn".
    const base = bareName(safeGet(row, 'name'));
    if (base.length >= 4) {
      for (const c of bot.creatureRows(ws)) {
        const other = bareName(c.name);
        if (numOf(c.id) === cid || other.length < 4) continue;
        if (other.startsWith(base) || base.startsWith(other)) add(bot.findMapsForCreature(c.id), familySource(c.name));
      }
    }
    if (!out.length && need === 1) {
      const maps = [bot.npcMapId(data.startNpc), finishMap].filter((m) => m >= 1 && m <= 199);
      add(maps, SRC_NPC_MAPS);
    }
    return out;
  };
}
