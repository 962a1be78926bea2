// The statistics record that travels with every in-world step result.
import { isObj, numOf, safeGet } from './util.js';
import { collectionValues } from './table_shapes.js';
import { TBL_ITEM_TEMPLATE } from './tables.js';
import { installTally } from './tally.js';

export const MAX_QUEST_COUNT = 25;
export const BOUNTY_QUEST_TYPE = 9;
export const BOUNTY_FLAG_ITEMS = { any: 731, white: 1330, green: 1331, blue: 1332, purple: 1333, orange: 1335 };

function guarded(fn, fallback) {
  try {
    const v = fn();
    return v === undefined ? fallback : v;
  } catch {
    return fallback;
  }
}

const modeStats = (fn, ws) => (typeof fn === 'function' ? guarded(() => fn(ws), {}) : {});

export function install(bot) {
  installTally(bot);

  bot.syncRealQuestCount = (ws) => {
    const book = safeGet(safeGet(safeGet(ws, 'game'), 'quests'), 'book');
    const n = collectionValues(safeGet(book, 'questList')).length;
    if (isObj(book) && numOf(book.qn) !== n) {
      try {
        book.qn = n;
      } catch {
        // A read-only counter is only reported.
      }
    }
    return n;
  };

  bot.collectStats = (ws) => {
    const game = safeGet(ws, 'game') || {};
    const player = safeGet(game, 'player') || {};
    const qn = bot.syncRealQuestCount(ws);
    const flags = {};
    for (const [k, id] of Object.entries(BOUNTY_FLAG_ITEMS)) {
      flags[k] = guarded(() => numOf(game.itemNum(TBL_ITEM_TEMPLATE, id)), 0);
    }
    const quests = [];
    const list = collectionValues(safeGet(safeGet(safeGet(game, 'quests'), 'book'), 'questList'));
    for (const q of list) {
      const data = safeGet(q, 'data') || {};
      if (numOf(data.type) !== BOUNTY_QUEST_TYPE) continue;
      const p = guarded(() => bot.getQuestProgress(q, ws), { rows: [], done: false });
      quests.push({
        id: numOf(data.id ?? q.id),
        name: String(data.name ?? ''),
        grade: numOf(data.c ?? q.c),
        finishNpc: numOf(data.finishNpc),
        finishNpcName: String(data.fName ?? q.fName ?? ''),
        finishMapId: numOf(data.fMid ?? q.fMid),
        done: !!p.done,
        reqs: p.rows,
      });
    }
    const mapId = numOf(safeGet(ws, 'templateId'));
    return {
      playerName: String(player.name ?? ''),
      level: numOf(player.level),
      gold: numOf(player.gold),
      goldBind: numOf(player.goldBind),
      mapId,
      mapName: guarded(() => bot.mapNameOf(ws, mapId), `Map #${mapId}`),
      lineId: numOf(safeGet(safeGet(ws, 'mapCtx'), 'lineId')) + 1,
      inBattle: !!safeGet(ws, 'inBattle'),
      autoOn: !!safeGet(safeGet(game, 'auto'), 'auto'),
      qn,
      maxQn: MAX_QUEST_COUNT,
      cbCount: quests.length,
      cbDoneCount: quests.filter((q) => q.done).length,
      flags,
      quests,
      xcds: guarded(() => bot.collectXcdsStats(ws), {}),
      otherQuests: guarded(() => bot.collectOtherQuestStats(ws), {}),
      merchant: guarded(() => bot.collectMerchantStats(ws), {}),
      petFusion: guarded(() => bot.collectFusionStats(ws), {}),
      parallelSoul: guarded(() => bot.parallelSoulResultFields(), {}),
      tally: guarded(() => bot.collectTally(ws), {}),
      // The long jobs' own counters: a value never seen before is what tells the worker's stuck
      // watch that such a job still gets on, since the figures in a phase do not.
      hmtTower: modeStats(bot.collectHmtStats, ws),
      trainMap: modeStats(bot.collectTrainMapStats, ws),
      fieldBoss: modeStats(bot.fieldBossStats, ws),
      starPalace: modeStats(bot.collectStarPalaceStats, ws),
      life: modeStats(bot.collectLifeStats, ws),
    };
  };
}
