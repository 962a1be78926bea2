// The client side of channels, the travelling merchant, its spin board and the VIP shop's
// red notices: the game's channel host, live merchants in view, the NPC dialog pushes, the
// view manager's panels with the treasure board controller, and the notice functions.

import { BUY_FUNC } from '../server/merchant.js';
import { groupDigits } from './ui_nodes.js';

export const TREASURE_PANEL = 'PANEL_TREASURE';
export const DECOY_PANEL = 'PANEL_LOTTERY';

export function installMerchantClient(ws, { clock, server, cfg, flow, conn, panels, changed }) {
  const { game, vm, notice, alert } = ws;
  const net = game.net;

  game.lineHost = {
    lines: () => net.call('lineList', []),
    drop: () => flow.dropLine(),
    change: (line) => flow.changeLine(line),
  };

  // Live NPCs: the fixed ones plus the merchant of this channel when it stands on this map.
  const fixedValues = ws.npcs.values.bind(ws.npcs);
  const fixedGet = ws.npcs.get.bind(ws.npcs);
  const merchant = () => (conn.open ? server.merchantInView(ws.mapCtx.lineId, ws.templateId) : null);
  const bosses = () => (conn.open && server.bossesInView ? server.bossesInView(ws.mapCtx.lineId, ws.templateId, ws.player.posX, ws.player.posY, ws.player.id) : []);
  ws.npcs.values = () => { const m = merchant(); return [...fixedValues(), ...(m ? [m] : []), ...bosses()]; };
  ws.npcs.all = () => ws.npcs.values();
  ws.npcs.get = (id) => {
    const m = merchant();
    if (m && m.id === Number(id)) return m;
    return bosses().find((b) => b.id === Number(id)) || fixedGet(id);
  };
  ws.npcs.has = (id) => !!ws.npcs.get(id);

  game.npcScript = (func) => {
    if (String(func) === BUY_FUNC && cfg.merchantConfirm) {
      alert.confirmHtml(`Tiêu <font color="#ffd200">${groupDigits(cfg.bookPrice)} vàng</font> mua sách của thương nhân?`,
        () => net.notify('npcScript', [String(func)]), () => {});
      return true;
    }
    net.notify('npcScript', [String(func)]);
    return true;
  };

  ws.hud = { chat: { lines: [], showBlueMsg(text) { ws.hud.chat.lines.push(String(text)); changed(); } } };
  net.onPush('merchantNotice', ([text]) => notice.addText(text));
  net.onPush('onRedMsg', ([text]) => ws.hud.chat.showBlueMsg(text));

  // The view manager as the game exposes it: controllers by view id, their view objects, and
  // show/hide by id.
  Object.defineProperty(vm, 'uis', { get: () => Object.fromEntries([...panels.entries()]) });
  Object.defineProperty(vm, 'vo', { get: () => Object.fromEntries([...panels.entries()].map(([id, p]) => [id, { name: p.name, visible: !!p.visible }])) });
  vm.created = (vid) => panels.has(Number(vid));
  vm.show = (vid) => { const p = panels.get(Number(vid)); if (!p) return false; p.visible = true; changed(); return true; };
  vm.hide = (vid) => {
    const p = panels.get(Number(vid));
    if (!p) return false;
    if (typeof p.onHide === 'function') p.onHide();
    p.visible = false;
    changed();
    return true;
  };

  // The treasure board: 16 seats and the centre seat 17, "Quay lại" runs, "Nhận" takes, closing takes.
  let board = null;
  const openBoard = (data) => {
    const panel = vm.open(TREASURE_PANEL);
    board = panel;
    Object.assign(panel, {
      tData: data,
      spinning: false,
      seat17: null,
      checks: { 'Tự động mở tiếp': false, 'Mở tự động': false, 'Mở nhanh': false },
      runButton: { name: 'Quay lại', click: () => panel.run() },
      takeButton: { name: 'Nhận', click: () => panel.take() },
      useFlag: () => !!panel.tData && !panel.spinning,
      run() {
        if (!panel.tData || panel.spinning || ws.inBattle) return false;
        panel.spinning = true;
        panel.seat17 = null;
        net.call('treasureRun', []).then((r) => { if (!r?.ok) panel.spinning = false; changed(); }, () => { panel.spinning = false; });
        changed();
        return true;
      },
      take() {
        if (!panel.seat17) return false;
        net.call('treasureTake', []).catch(() => {});
        return true;
      },
      onHide() { if (panel.seat17) net.call('treasureHide', []).catch(() => {}); },
    });
    changed();
  };
  net.onPush('onTurnTable', ([data]) => openBoard(data));
  net.onPush('treasureLanded', ([seat]) => { if (board) { board.spinning = false; board.seat17 = seat; board.tData = { ...board.tData, landed: seat }; changed(); } });
  net.onPush('treasureClosed', () => { if (board) { panels.delete(board.id); board.tData = null; board = null; changed(); } });
  // A battle hides the board; its data stays so it can be shown again.
  net.onPush('battleStart', () => { if (board) { board.visible = false; changed(); } });

  if (cfg.decoyPanel) {
    const decoy = vm.open(DECOY_PANEL);
    decoy.onNormalClick = () => net.call('decoyPress', []).catch(() => {});
  }

  // Item templates by table and id, as the game's data layer answers them.
  const tpl = game.data.templates;
  if (tpl && typeof tpl.get !== 'function') {
    Object.defineProperty(tpl, 'get', { enumerable: false, value: (type, id) => tpl.item.get(id) });
  }
  game.data.templateOf = (type, inst) => (inst && tpl.item.get(inst.tid)) || null;
  game.itemNumAll = (id) => game.itemNum(29, id);
  void clock;
}
