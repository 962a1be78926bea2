// Pet fusion's bag slots and shops: the rows holding a bag, their diagnosis, opening shops the
// game's way, the gold shop's pet shelf panel and the purchase command of a shop row.
import { isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { collectionValues } from '../../services/table_shapes.js';
import { GOLD_SHOP_ID } from './pet_fusion_data.js';

export const FUSION_CALL_TIMEOUT_MS = 10_000;
const TAG = '[Dung Hợp Pet]';
const SYSTEM_SHOP_PANEL = 'PANEL_SYSTEM_SHOP';

export function install(bot) {
  const net = (ws) => safeGet(safeGet(ws, 'game'), 'net');
  // One bounded game call for the whole fusion job: undefined on time-out or error.
  const call = async (ws, name, args) => {
    try {
      return await bot.raceTimeout(Promise.resolve(net(ws).call(name, args)), FUSION_CALL_TIMEOUT_MS);
    } catch {
      return undefined;
    }
  };
  bot.fusionCall = call;

  // Every bag row holding the item, and the game's own lookup first.
  bot.fusionAllBagSlots = (ws, itemId) => bot.merchantBagRows(ws).filter((r) => bot.bagRowTemplateId(ws, r) === numOf(itemId));
  bot.fusionFindBagSlot = (ws, itemId) => {
    const game = safeGet(ws, 'game');
    try {
      const row = isFn(safeGet(game, 'slotOfTemplate')) ? game.slotOfTemplate(numOf(itemId)) : null;
      if (isObj(row)) return row;
    } catch { /* the scan below */ }
    return bot.fusionAllBagSlots(ws, itemId)[0] || null;
  };
  bot.fusionSlotDiag = (ws, row) => {
    const sid = numOf(row.sid ?? row.id);
    const page = sid >= 2101 && sid <= 2700 ? Math.ceil((sid - 2100) / 30) : '-';
    const locked = bot.getAvailableGold(ws).locked;
    return `ô ${sid} (trang ${page}), loại ${numOf(row.type) || '?'}, item ${numOf(row.itemId ?? row.id)}, template ${bot.bagRowTemplateId(ws, row)}, số lượng ${bot.bagRowStack(row)}, khóa vàng ${locked ? 'có' : 'không'}, khóa ${row.bind || row.binded ? 'có' : 'không'}`;
  };
  // Opens a shop the game's way; Jery's answers only near her.
  bot.fusionOpenShop = (ws, sid, logs) => {
    try {
      if (isFn(safeGet(safeGet(ws, 'npcHost'), 'openShop'))) ws.npcHost.openShop(sid);
      else if (isFn(safeGet(safeGet(ws, 'game'), 'openShop'))) ws.game.openShop(sid);
      else net(ws).notify('openShopDirect', [sid]);
      return true;
    } catch (err) {
      if (Array.isArray(logs)) logs.push(`⚠️ ${TAG} Không mở được shop sid ${sid}: ${String(err && err.message || err)}`);
      return false;
    }
  };
  // Shop, dialog, NPC and treasure panels would swallow the item use: hidden first.
  bot.fusionCloseShopPanels = (ws) => {
    let n = 0;
    for (const p of bot.visiblePanelsOf ? bot.visiblePanelsOf(ws) : []) {
      if (/shop|npc|dialog|treasure/i.test(p.name) && bot.hidePanel(ws, p.vid)) n += 1;
    }
    return n;
  };
  // The gold shop's panel on its pet tab; null when the client has none.
  bot.fusionOpenGoldShopPet = (ws) => {
    const find = () => bot.viewPanels(ws).find((p) => p.name === SYSTEM_SHOP_PANEL) || null;
    let panel = find();
    if (!panel && isFn(safeGet(safeGet(ws, 'game'), 'openShop'))) {
      try { ws.game.openShop(GOLD_SHOP_ID); } catch { /* no panel then */ }
      panel = find();
    }
    if (!panel || !isObj(panel.ctrl)) return null;
    if (!panel.visible) bot.showPanel(ws, panel.vid);
    try {
      if (isFn(panel.ctrl.setTab)) panel.ctrl.setTab('Pet');
      if (isFn(safeGet(panel.ctrl.touch, 'markCategory'))) panel.ctrl.touch.markCategory('Pet');
    } catch { /* the rows tell */ }
    return panel.ctrl;
  };
  // Selects the bag's row on the pet shelf (the same slot and item, else the item on a row for
  // sale); answers the row's runtime slot id and price, or null.
  bot.fusionSelectGoldShopPet = (ws, cand) => {
    const ctrl = bot.fusionOpenGoldShopPet(ws);
    if (!ctrl) return null;
    const rows = collectionValues(safeGet(ctrl, 'rows'));
    let i = rows.findIndex((r) => numOf(r.id) === cand.id && numOf(r.itemId ?? r.i) === cand.itemId);
    if (i < 0) i = rows.findIndex((r) => numOf(r.itemId ?? r.i) === cand.itemId && numOf(r.st) !== 5);
    if (i < 0 || !isFn(safeGet(ctrl.touch, 'select'))) return null;
    try { ctrl.touch.select(i); } catch { return null; }
    return { ctrl, slot: numOf(rows[i].id), gold: numOf(rows[i].gold ?? rows[i].g) || cand.gold };
  };

  // The purchase command of a shop row: the gold shop's system purchase (through its panel when
  // the row is selected there), else the NPC shop's.
  bot.fusionBuyCommand = async (ws, cand, qty) => {
    if (cand.sid === GOLD_SHOP_ID && cand.ctrl && isFn(cand.ctrl.buySelected)) {
      let result;
      try { result = await bot.raceTimeout(Promise.resolve(cand.ctrl.buySelected(cand.id, qty)), FUSION_CALL_TIMEOUT_MS); } catch { result = undefined; }
      return { name: 'buySystemItemClient', args: [cand.id, qty], result };
    }
    if (cand.sid === GOLD_SHOP_ID) return { name: 'buySystemItemClient', args: [cand.id, qty], result: await call(ws, 'buySystemItemClient', [cand.id, qty]) };
    const args = [cand.id, qty];
    if (isFn(safeGet(safeGet(ws, 'game'), 'buyShopItem'))) {
      let result;
      try { result = await bot.raceTimeout(Promise.resolve(ws.game.buyShopItem(cand.id, qty)), FUSION_CALL_TIMEOUT_MS); } catch { result = undefined; }
      return { name: 'buyAmountItemClient', args, result };
    }
    return { name: 'buyAmountItemClient', args, result: await call(ws, 'buyAmountItemClient', args) };
  };
}
