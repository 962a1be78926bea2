// Whether the page may be reloaded now without harm: the worker reloads a window that uses too
// much memory only at such a point between steps. A reload throws the character out of a fight,
// and one during a purchase or a channel switch loses what the bot was waiting for.
import { safeGet } from './util.js';

export function install(bot) {
  bot.reloadSafe = (ws = bot.__lastWs) => {
    if (!ws || safeGet(ws, 'inBattle')) return false;
    const gold = bot.goldState || {};
    if (gold.unlockPromise) return false;
    if (typeof bot.goldContextLive === 'function' && bot.goldContextLive()) return false;
    if (safeGet(bot.merchantState, 'switching')) return false;
    return true;
  };
}
