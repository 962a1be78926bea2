// The panel reader over the game's view manager: every created panel with its view id, name,
// controller and whether it is shown; show and hide by view id.
import { isFn, isObj, safeGet } from './util.js';

const entriesOf = (v) => {
  if (v instanceof Map) return [...v.entries()];
  if (Array.isArray(v)) return v.map((x, i) => [safeGet(x, 'id') ?? i, x]);
  return isObj(v) ? Object.entries(v) : [];
};

export function install(bot) {
  bot.viewPanels = (ws) => {
    const vm = safeGet(ws, 'vm');
    if (!isObj(vm)) return [];
    const vo = new Map(entriesOf(safeGet(vm, 'vo')).map(([k, v]) => [String(k), v]));
    const out = [];
    for (const [vid, ctrl] of entriesOf(safeGet(vm, 'uis'))) {
      if (!isObj(ctrl)) continue;
      const view = vo.get(String(vid));
      const visible = safeGet(view, 'visible') ?? safeGet(ctrl, 'visible');
      out.push({ vid: Number(vid), name: String(safeGet(ctrl, 'name') || safeGet(view, 'name') || ''), ctrl, visible: visible !== false });
    }
    return out;
  };
  bot.visiblePanelsOf = (ws) => bot.viewPanels(ws).filter((p) => p.visible);
  bot.showPanel = (ws, vid) => {
    const vm = safeGet(ws, 'vm');
    try { return isFn(safeGet(vm, 'show')) ? vm.show(vid) !== false : false; } catch { return false; }
  };
  bot.hidePanel = (ws, vid) => {
    const vm = safeGet(ws, 'vm');
    try { return isFn(safeGet(vm, 'hide')) ? vm.hide(vid) !== false : false; } catch { return false; }
  };
}
