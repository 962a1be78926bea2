// The VIP shop: six slots drawn from its goods for holders of a VIP card, rotating on a fixed
// schedule; redraws (the day's first free, later ones 20 gold, five a day). Errors arrive as
// the game's red notice.

import { VIP_GOODS } from './merchant_data.js';
import { createRng } from './rng.js';
import { serverDayKey } from './rules.js';

export const VIP_SLOTS = 6;
export const VIP_REDRAW_PRICE = 20;
export const VIP_REDRAWS_PER_DAY = 5;

export function installVipShopRules(server) {
  const { clock, cfg, ledger } = server;
  Object.assign(ledger, { vipBuys: 0, vipRedraws: 0, vipRedrawGold: 0, vipGold: 0, vipCommands: {} });
  const count = (name) => { ledger.vipCommands[name] = (ledger.vipCommands[name] || 0) + 1; };
  const rng = createRng((cfg.seed >>> 0) * 104729 + 7);
  const rotateMs = () => Math.max(1, cfg.vipRotateMs);
  const firstBoard = String(cfg.vipSlots || '').split(',').map(Number).filter((n) => n > 0);

  const draw = (rows) => {
    const picked = rows.length
      ? rows.map((id) => VIP_GOODS.find((g) => g.id === id)).filter(Boolean)
      : Array.from({ length: VIP_SLOTS }, () => VIP_GOODS[rng.int(0, VIP_GOODS.length - 1)]);
    return picked.slice(0, VIP_SLOTS).map((g, i) => ({ id: i + 1, type: g.type, itemId: g.itemId, gold: g.gold, flag: false }));
  };
  const shopOf = (ch) => {
    const round = Math.floor(clock.now() / rotateMs());
    const day = serverDayKey(clock.now());
    if (!ch.vip) ch.vip = { round: -1, board: [], day, redrawsToday: cfg.vipRedrawsUsedToday };
    if (ch.vip.day !== day) { ch.vip.day = day; ch.vip.redrawsToday = 0; }
    if (ch.vip.round !== round) { ch.vip.board = draw(ch.vip.round < 0 ? firstBoard : []); ch.vip.round = round; }
    return ch.vip;
  };
  const answer = (vip) => ({
    flag: true, vipShop: vip.board.map((s) => ({ ...s })), reflashTime: (vip.round + 1) * rotateMs(), refreshNum: vip.redrawsToday,
  });
  const red = (ch, text) => { ch.conn?.push('onRedMsg', [text]); server.refuse('vipShop', text); return { flag: false }; };

  server.on('getVipShopConfig', ({ ch }) => {
    count('getVipShopConfig');
    if (!cfg.vipCard) return red(ch, 'Bạn chưa có thẻ VIP');
    return answer(shopOf(ch));
  });

  server.on('buyVipShopItem', ({ ch, args }) => {
    count('buyVipShopItem');
    if (!cfg.vipCard) return red(ch, 'Bạn chưa có thẻ VIP');
    const slot = shopOf(ch).board.find((s) => s.id === Number(args[0]));
    if (!slot) return red(ch, 'Ô hàng không tồn tại');
    if (slot.flag) return red(ch, 'Món này đã mua rồi');
    if (cfg.bagFull) return red(ch, 'Túi đồ đã đầy');
    const paid = server.spendGold(ch, slot.gold);
    if (paid === 'locked') return red(ch, 'Vàng đang khóa, hãy mở khóa vàng');
    if (paid === 'short') return red(ch, 'Không đủ vàng');
    slot.flag = true;
    ledger.vipBuys++;
    ledger.vipGold += slot.gold;
    server.addItem(ch, slot.itemId, 1);
    server.pushBag(ch);
    return { flag: true };
  });

  server.on('getVipShopCharConfig', ({ ch }) => {
    count('getVipShopCharConfig');
    if (!cfg.vipCard) return red(ch, 'Bạn chưa có thẻ VIP');
    const vip = shopOf(ch);
    if (vip.redrawsToday >= VIP_REDRAWS_PER_DAY) return red(ch, 'Đã đủ số lần làm mới hôm nay');
    const cost = vip.redrawsToday === 0 ? 0 : VIP_REDRAW_PRICE;
    if (cost > 0) {
      const paid = server.spendGold(ch, cost);
      if (paid === 'locked') return red(ch, 'Vàng đang khóa, hãy mở khóa vàng');
      if (paid === 'short') return red(ch, 'Không đủ vàng để làm mới');
      ledger.vipRedrawGold += cost;
    }
    vip.redrawsToday++;
    ledger.vipRedraws++;
    vip.board = draw([]);
    return answer(vip);
  });
}
