// Pet fusion readers: quality tiers, the pet store, divine pets, which pets may be fed as
// material, and the shop data and bag tables the mode looks bags up in.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { collectionValues } from '../../services/table_shapes.js';

export const CREATURE_TABLE = 12;
export const ITEM_TEMPLATE_TABLE = 28;
export const DIVINE_CLASS = 10;
export const JERY_NPC_ID = 2549;
export const JERY_SHOP_ID = 123;
export const GOLD_SHOP_ID = 67;
export const FUSION_RATES = [100, 80, 50, 30];
export const SOURCE_LABELS = { 123: 'Sứ Giả Thủ Hộ Jery (Đông Huyền Thành)', 67: 'Shop vàng' };

const TIER_NAMES = ['Trắng', 'Lục', 'Lam', 'Tím', 'Cam'];
const GOD_TIDS = new Set([9, 19, 20, 71, 87, 91, 367, 447, 486, 487, 488, 565, 721, 722, 728, 735, 776, 876, 902, 903, 921,
  953, 1088, 1151, 1177, 1254, 1270, 1672, 2071, 2145, 2221, 2246, 2249, 2273, 2277, 2279, 2281, 2290, 2292, 2331]);
const GOD_NAMES = new Set(['jery', 'kim ho', 'momo', 'tho baby', 'nhim xanh', 'ky ky', 'hoang tu thien su', 'cong chua ac ma',
  'hac nhan ma', 'dai thanh chi ton', 'vo si shiba', 'burin', 'chien duong', 'moltres', 'long tieu thanh', 'kim tuoc',
  'huyen minh linh vu', 'bach ho cuong no', 'loi lan anh', 'kim lan tinh trach', 'thien su mit uot', 'ac ma quay pha', 'y ta mm',
  'tieu luong tu', 'ho bi duong', 'kim nguu', 'tinh linh ho thu', 'dinh long', 'than long vien co', 'dua mat', 'de con',
  'de con ii', 'linh long', 'tieu linh long', 'nam dien', 'camy', 'loni', 'pony', 'ac long so sinh', 'chim ung']);

// Gold-shop bags to fall back on when the shelf is not loaded: [slot id, bag item id, gold, name].
// Only the rows whose shop data is known are listed.
export const FUSION_KNOWN_GOLD_SHOP_BAGS = {
  'dai thanh chi ton': [4819, 5937, 1788, 'Túi Quà Đại Thánh'],
  'thieu nu rong': [3738, 2788, 18888, 'Thiếu Nữ Rồng'],
};
export const FUSION_PET_ALIASES = {
  'dai thanh chi ton': ['dai thanh chi ton', 'dai thanh'],
  'hoang tu thien su': ['hoang tu thien su', 'thien su'],
  'cong chua ac ma': ['cong chua ac ma', 'ac ma'],
  'than long vien co': ['than long vien co', 'than long'],
  'dua mat': ['dua mat', 'pet dua'],
  'tinh linh ho thu': ['tinh linh ho thu', 'tui qua tinh linh'],
  momo: ['cong chua momo', 'momo'],
  'tieu luong tu': ['tieu luong tu', 'thanh luong nu ty'],
  'thieu nu rong': ['thieu nu rong'],
};
const range = (a, b) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
export const FUSION_KNOWN_BAG_IDS = {
  'dai thanh chi ton': [5937, 6048, 2842, 3691, 4817, ...range(6081, 6089)],
  'kim ho': [2128, 4651, 2964, 2842, 3691, 4817],
  jery: [6582],
  'huyen minh linh vu': [6861, 6860, 6882, 3691, 4817],
};
// Bag ids listed under more than one pet hold one of several species: opened only when named.
const SHARED_BAG_IDS = (() => {
  const seen = new Map();
  for (const ids of Object.values(FUSION_KNOWN_BAG_IDS)) for (const id of ids) seen.set(id, (seen.get(id) || 0) + 1);
  return new Set([...seen].filter(([, n]) => n > 1).map(([id]) => id));
})();
const CHOICE_WORDS = ['chon nhan', 'chon 1', 'lua chon'];
const MULTI_WORDS = ['ngau nhien', 'chon'];

/** Quality tier of a growth rate: 0 Trắng .. 4 Cam; -1 when it is not a number. */
export function petQualityTier(grow) {
  if (grow === null || grow === undefined || grow === '' || !Number.isFinite(Number(grow))) return -1;
  const g = Number(grow);
  if (g <= 1.1) return 0;
  if (g <= 1.3) return 1;
  if (g <= 1.6) return 2;
  if (g <= 2.0) return 3;
  return 4;
}
export const petQualityName = (tier) => TIER_NAMES[tier] ?? `bậc ${tier}`;

/** Bags needed for the next opening batch. */
export function fusionOpenBatchTarget(cfg, byTier, targetTier, bagInfo) {
  const set = Math.trunc(numOf(safeGet(cfg, 'fusionOpenBatch')));
  let size;
  if (set > 0) size = Math.min(999, set);
  else {
    const need = 5 ** Math.max(0, targetTier - 2);
    let have = 0;
    for (let t = 0; t < targetTier; t++) {
      const v = safeGet(byTier, t);
      have += Array.isArray(v) ? v.length : numOf(v);
    }
    size = Math.min(25, Math.max(1, need - have));
  }
  const max = numOf(safeGet(bagInfo, 'max'));
  if (max > 0) size = Math.min(size, Math.max(1, max - numOf(safeGet(bagInfo, 'count'))));
  return size;
}

const skillCount = (p) => {
  for (const k of ['skills', 'skillList', 'petSkills']) {
    const v = safeGet(p, k);
    if (Array.isArray(v)) return v.length;
    if (isObj(v)) return collectionValues(v).length;
  }
  return 0;
};

export function install(bot) {
  // A target given as a record, or as a (folded) name with the settings' template id.
  const asTarget = (ws, t, cfg) => {
    if (isObj(t)) return t;
    const tid = Math.trunc(numOf(safeGet(cfg, 'fusionPetTid')));
    const norm = foldText(t ?? safeGet(cfg, 'fusionPetName'));
    return { tid, norm, god: bot.fusionIsGodPet(ws, tid, norm) };
  };
  bot.fusionTargetOf = asTarget;
  bot.petQualityTier = petQualityTier;
  bot.petQualityName = petQualityName;
  bot.fusionOpenBatchTarget = fusionOpenBatchTarget;

  // The pet store as plain records; null while the game has no store to read.
  bot.fusionPets = (ws) => {
    const pets = safeGet(safeGet(ws, 'game'), 'pets');
    if (!isObj(pets)) return null;
    let rows = null;
    try {
      const list = safeGet(pets, 'list');
      if (isFn(list)) rows = Array.from(list.call(pets) || []);
      else if (list !== undefined) rows = collectionValues(list);
      else if (safeGet(pets, 'rows') !== undefined) rows = collectionValues(pets.rows);
      else if (safeGet(pets, 'pets') !== undefined) rows = collectionValues(pets.pets);
    } catch {
      rows = null;
    }
    return rows ? rows.filter((p) => isObj(p) && numOf(p.id) > 0) : null;
  };

  bot.fusionPetName = (ws, pet) => {
    const tpl = bot.fusionTemplate(ws, CREATURE_TABLE, numOf(safeGet(pet, 'tid')));
    return String(safeGet(tpl, 'name') || safeGet(pet, 'petName') || safeGet(pet, 'name') || '');
  };

  // Divine by the creature template's class; without the field, by the known ids and names.
  bot.fusionIsGodPet = (ws, tid, name) => {
    const tpl = numOf(tid) > 0 ? bot.fusionTemplate(ws, CREATURE_TABLE, numOf(tid)) : null;
    const cls = safeGet(tpl, 'classIds');
    if (cls !== undefined && cls !== null) {
      const list = Array.isArray(cls) ? cls : String(cls).split(/[,|;\s]+/);
      return list.map(Number).includes(DIVINE_CLASS);
    }
    return GOD_TIDS.has(numOf(tid)) || GOD_NAMES.has(foldText(name || safeGet(tpl, 'name')));
  };

  // Stars, many skills, or any growth in level or experience: the player has put work into it.
  bot.fusionIsValuable = (pet) => numOf(pet.upgradeNum) > 0 || skillCount(pet) > 4 || numOf(pet.level) > 1 || numOf(pet.exp) > 0;

  bot.fusionMatchesTarget = (ws, pet, target, cfg) => {
    target = asTarget(ws, target, cfg);
    if (target.tid > 0) return numOf(pet.tid) === target.tid;
    return foldText(bot.fusionPetName(ws, pet)) === target.norm;
  };

  // Material the mode may feed: the target species and nothing the player uses or worked on.
  // A divine target keeps its bound and valuable pets whatever the switches say.
  bot.fusionEligible = (ws, pet, target, cfg = {}) => {
    target = asTarget(ws, target, cfg);
    if (!isObj(pet) || !bot.fusionMatchesTarget(ws, pet, target)) return false;
    if (numOf(pet.state) === 1) return false;
    if (numOf(pet.binded) === 1 && (target.god || !cfg.fusionAllowBound)) return false;
    for (let i = 1; i <= 8; i++) if (numOf(safeGet(pet, `equ${i}`)) > 0) return false;
    const souls = safeGet(safeGet(pet, 'soulInfo'), 'data');
    if (isObj(souls) && collectionValues(souls).length > 0) return false;
    if (bot.fusionIsValuable(pet) && (target.god || !cfg.fusionAllowValuable)) return false;
    return true;
  };

  const bagTemplate = (ws, itemId) => bot.fusionTemplate(ws, ITEM_TEMPLATE_TABLE, itemId) || null;
  bot.fusionBagName = (ws, itemId) => {
    const tpl = bagTemplate(ws, itemId);
    const known = Object.values(FUSION_KNOWN_GOLD_SHOP_BAGS).find((r) => r[1] === numOf(itemId));
    return String(safeGet(tpl, 'name') || (known && known[3]) || bot.authItemName?.(29, itemId) || `item ${itemId}`);
  };
  const bagText = (ws, itemId) => {
    const tpl = bagTemplate(ws, itemId);
    return { name: foldText(bot.fusionBagName(ws, itemId)), desc: foldText(safeGet(tpl, 'desc') || safeGet(tpl, 'description') || '') };
  };
  bot.fusionIsChoiceBag = (ws, itemId) => CHOICE_WORDS.some((w) => bagText(ws, itemId).desc.includes(w));

  // Whether a bag's name names the target; "de con" never matches "de con ii".
  bot.fusionBagMatches = (ws, itemId, target) => {
    target = asTarget(ws, target);
    const { name } = bagText(ws, itemId);
    const aliases = FUSION_PET_ALIASES[target.norm] || [target.norm];
    return aliases.some((a) => a && new RegExp(`(^|\\s)${a.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(?!\\s*i)(\\s|$)`).test(name));
  };

  // A bag that holds the target alone: its name names it, its text promises no other pet and
  // it is no shared bag of the known lists.
  bot.fusionSingleTargetBag = (ws, itemId, target) => {
    target = asTarget(ws, target);
    if (SHARED_BAG_IDS.has(numOf(itemId))) return false;
    const { desc } = bagText(ws, itemId);
    if (MULTI_WORDS.some((w) => desc.includes(w))) return false;
    const knownForTarget = (FUSION_KNOWN_BAG_IDS[target.norm] || []).includes(numOf(itemId));
    return knownForTarget || bot.fusionBagMatches(ws, itemId, target);
  };

  // A choice bag whose own text offers the target among its pets.
  bot.fusionChoiceBagOffers = (ws, itemId, target) => {
    target = asTarget(ws, target);
    if (!bot.fusionIsChoiceBag(ws, itemId)) return false;
    const { name, desc } = bagText(ws, itemId);
    const aliases = FUSION_PET_ALIASES[target.norm] || [target.norm];
    return aliases.some((a) => a && `${name} ${desc}`.includes(a));
  };

  // Picks the target in an open choice panel: "clicked", "nomatch" (a panel of pets without
  // it) or "none" (no such panel is shown).
  bot.fusionTryChoicePanel = (ws, target) => {
    target = asTarget(ws, target);
    const want = FUSION_PET_ALIASES[target.norm] || [target.norm];
    let seen = false;
    for (const p of bot.visiblePanelsOf ? bot.visiblePanelsOf(ws) : []) {
      const nodes = collectionValues(safeGet(p.ctrl, 'nodes') ?? safeGet(p.ctrl, 'items'));
      if (!nodes.length) continue;
      seen = true;
      const node = nodes.find((n) => {
        const text = foldText(safeGet(n, 'text') ?? safeGet(n, 'name') ?? safeGet(n, 'label'));
        return want.some((a) => a && (text === a || text.startsWith(`${a} `) || text.endsWith(` ${a}`)));
      });
      if (node && isFn(safeGet(node, 'click'))) {
        try { node.click(); return 'clicked'; } catch { return 'none'; }
      }
    }
    return seen ? 'nomatch' : 'none';
  };

  // Shop rows that sell a bag of the target, best first.
  // `anySource` looks in every shop (suggestions for the user).
  bot.fusionBagCandidates = (ws, cfg, target, anySource = false) => {
    cfg = cfg || {};
    target = asTarget(ws, target, cfg);
    const source = String(cfg.fusionSource || 'auto');
    const shops = anySource ? null : source === 'jery' ? [JERY_SHOP_ID] : source === 'gold' ? [GOLD_SHOP_ID] : [JERY_SHOP_ID, GOLD_SHOP_ID];
    const fixed = numOf(cfg.fusionBagItemId);
    const out = [];
    for (const slot of bot.fusionShopSlots(ws)) {
      if (shops && !shops.includes(slot.sid)) continue;
      if (fixed > 0 ? slot.itemId !== fixed : !bot.fusionSingleTargetBag(ws, slot.itemId, target)) continue;
      if (fixed <= 0) {
        const { name, desc } = bagText(ws, slot.itemId);
        const known = (FUSION_KNOWN_BAG_IDS[target.norm] || []).includes(slot.itemId);
        if (!known && !`${name} ${desc}`.includes('tui')) continue;
      }
      if (!(slot.gold > 0 || slot.money > 0 || slot.point > 0)) continue;
      if (slot.amount === 0 || numOf(slot.st) === 5) continue;
      const tpl = bagTemplate(ws, slot.itemId);
      out.push({ ...slot, name: bot.fusionBagName(ws, slot.itemId), stackMax: numOf(safeGet(tpl, 'stackMax') ?? safeGet(tpl, 'stack')) || 99, choice: bot.fusionIsChoiceBag(ws, slot.itemId) });
    }
    out.sort((a, b) => (a.choice - b.choice) || ((a.gold > 0 ? a.gold : Infinity) - (b.gold > 0 ? b.gold : Infinity)) ||
      (a.money - b.money) || ((a.sid === GOLD_SHOP_ID ? 0 : 1) - (b.sid === GOLD_SHOP_ID ? 0 : 1)));
    return out;
  };
}
