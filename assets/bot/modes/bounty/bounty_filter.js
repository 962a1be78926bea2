// The designated bounty board's name rules (the user's list with counts and aliases, matching a
// board quest name, stray stone quests) and the turn-in batch kept in the page's storage.
import { isObj, numOf, safeGet } from '../../services/util.js';
import { foldedTokens } from '../../services/quest_maps.js';

export const DEFAULT_FILTER_LIST = 'Toái Liệt Xảo Thạch, Thần Thạch, Trí Thạch, Nhẫn Thạch, Mệnh Thạch, Tìm Kiếm Thăng Tinh Thạch';
export const BATCH_STORAGE_KEY = 'bountyTurninBatch';
const MAX_BATCH = 25;

const ALIASES = {
  'than thach': ['toai liet than thach', 'than thach'],
  'tri thach': ['toai liet tri thach', 'tri thach'],
  'menh thach': ['toai liet menh thach', 'menh thach'],
  'tim kiem thang tinh thach': ['thang tinh thach', 'tim kiem thang tinh thach'],
  'nhan thach': ['toai liet luc thach', 'toai liet nhan thach', 'nhan thach', 'luc thach'],
  'luc thach': ['toai liet luc thach', 'luc thach'],
  'xao thach': ['toai liet xao thach', 'xao thach'],
};
const STRAY_WORDS = ['than thach', 'tri thach', 'menh thach', 'luc thach', 'xao thach', 'thang tinh thach'];

// Folded, with runs of white space collapsed, so a doubled space never breaks a match.
export const filterNorm = (text) => foldedTokens(String(text ?? '')).join(' ');

const COUNTED = /^(.*?)\s*(?:[xX]|:)\s*(\d+)$/u;

/** The user's list as entries { name, norm, count, match }. */
export function parseFilterEntries(list, perType) {
  const per = Math.max(1, Math.trunc(numOf(perType)) || 1);
  const text = typeof list === 'string' && list.trim() ? list : DEFAULT_FILTER_LIST;
  const out = [];
  for (const raw of text.split(/[,;\n\r]+/u)) {
    const part = raw.trim();
    if (!part) continue;
    const m = part.match(COUNTED);
    const name = (m && m[1].trim() ? m[1] : part).trim();
    const count = m && m[1].trim() ? Math.max(1, Math.trunc(Number(m[2]))) : per;
    const norm = filterNorm(name);
    if (!norm) continue;
    out.push({ name, norm, count, match: ALIASES[norm] ? ALIASES[norm].slice() : [norm] });
  }
  return out;
}

const aliasHits = (alias, name) => {
  if (alias === name) return true;
  if (alias.split(' ').length < 3) return false;
  return ` ${name} `.includes(` ${alias} `);
};

/** The entry a quest name counts for: the longest matching alias, earlier entries first on a tie. */
export function filterMatch(entries, questName) {
  const name = filterNorm(questName);
  if (!name) return null;
  let best = null, bestLen = -1;
  for (const e of entries || []) {
    for (const alias of e.match) {
      if (alias.length > bestLen && aliasHits(alias, name)) { best = e; bestLen = alias.length; }
    }
  }
  return best;
}

/** A board quest name that matches no entry but looks like a stone quest. */
export const isStrayName = (entries, questName) => {
  if (filterMatch(entries, questName)) return false;
  const name = filterNorm(questName);
  return STRAY_WORDS.some((w) => name.includes(w));
};

/** A stored batch when it is well formed: { ids, total, charId }, else null. */
export function validBatch(value) {
  if (!isObj(value) || !Array.isArray(value.ids)) return null;
  const ids = value.ids;
  if (ids.length > MAX_BATCH || !ids.every((n) => Number.isInteger(n) && n > 0) || new Set(ids).size !== ids.length) return null;
  const total = value.total;
  if (!Number.isInteger(total) || total < ids.length || total > MAX_BATCH) return null;
  return { ids: ids.slice(), total, charId: value.charId };
}

// Page storage that never throws: a blocked or missing storage reads as empty.
export function pageStorage(bot) {
  const store = () => safeGet(bot.win, 'localStorage');
  return {
    get(key) { try { return store().getItem(key); } catch { return null; } },
    set(key, value) { try { store().setItem(key, value); return true; } catch { return false; } },
    remove(key) { try { store().removeItem(key); } catch { /* nothing to remove */ } },
  };
}

/** Reads the saved batch of `charId`; a malformed one or another character's is removed. */
export function loadStoredBatch(bot, charId) {
  const st = pageStorage(bot);
  const raw = st.get(BATCH_STORAGE_KEY);
  if (raw === null || raw === undefined || raw === '') return null;
  let parsed = null;
  try { parsed = JSON.parse(raw); } catch { parsed = null; }
  const batch = validBatch(parsed);
  const owner = batch && batch.charId;
  if (!batch || (owner !== undefined && owner !== null && charId !== undefined && charId !== null && owner !== charId)) {
    st.remove(BATCH_STORAGE_KEY);
    return null;
  }
  return { ids: batch.ids, total: batch.total };
}

export function saveStoredBatch(bot, batch, charId) {
  const st = pageStorage(bot);
  if (!batch || !batch.ids.length) { st.remove(BATCH_STORAGE_KEY); return; }
  st.set(BATCH_STORAGE_KEY, JSON.stringify({ ids: batch.ids, total: batch.total, charId: charId ?? null }));
}

export function install(bot) {
  bot.bountyFilterEntries = (cfg) => parseFilterEntries(safeGet(cfg, 'bountyFilterList'), safeGet(cfg, 'bountyFilterPerType'));
  bot.bountyFilterMatch = filterMatch;
  bot.bountyMistakenQuests = (entries, held) =>
    (held || []).filter((q) => isStrayName(entries, safeGet(safeGet(q, 'data'), 'name') ?? ''));
}
