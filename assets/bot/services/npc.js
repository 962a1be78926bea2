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

  // Live NPCs with their instance id (what a click names) and template id (what the table names).
  bot.liveNpcRows = (ws) => bot.liveNpcs(ws).map((n) => ({
    instance: numOf(n.instanceId ?? n.id), nid: numOf(n.nid ?? n.templateId ?? n.id), name: String(n.name || ''),
    x: numOf(n.x ?? n.posX), y: numOf(n.y ?? n.posY), raw: n,
  }));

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
