// Bag refresh: asks the game to load the item data of every bag slot whose template is not
// known yet, all at once and within a bounded wait.
import { isFn, safeGet } from './util.js';

export const BAG_REFRESH_WAIT_MS = 2_500;

export function install(bot) {
  bot.refreshBagSlots = async (ws, type = 29) => {
    const data = safeGet(safeGet(ws, 'game'), 'data');
    const request = safeGet(data, 'request');
    if (!isFn(request)) return false;
    const pending = [];
    for (const row of bot.merchantBagRows(ws)) {
      if (bot.bagRowTemplateId(ws, row) > 0) continue;
      try {
        pending.push(Promise.resolve(request.call(data, type, row.itemId ?? row.id)).catch(() => undefined));
      } catch {
        // One refused slot does not stop the others.
      }
    }
    if (!pending.length) return false;
    await bot.raceTimeout(Promise.all(pending), BAG_REFRESH_WAIT_MS);
    return true;
  };
}
