// Live NPCs in view: by template id, instance id or (folded) name, with their busy flag.
import { foldText, isFn, isObj, numOf, safeGet } from './util.js';

export function install(bot) {
  bot.liveNpcs = (ws) => {
    const npcs = safeGet(ws, 'npcs');
    if (!isObj(npcs)) return [];
    for (const name of ['all', 'values']) {
      const fn = safeGet(npcs, name);
      if (!isFn(fn)) continue;
      try {
        const list = [...fn.call(npcs)];
        return list.filter(isObj);
      } catch {
        // Try the next reader.
      }
    }
    return [];
  };

  // The first live NPC that matches one template id, else the name; null when none is in view.
  bot.findLiveNpc = (ws, { templateIds = [], name = '' } = {}) => {
    const list = bot.liveNpcs(ws);
    const ids = templateIds.map(Number);
    const byTemplate = list.find((n) => ids.includes(numOf(n.nid ?? n.templateId)));
    if (byTemplate) return byTemplate;
    const want = foldText(name);
    return (want && list.find((n) => foldText(n.name) === want)) || null;
  };
}
