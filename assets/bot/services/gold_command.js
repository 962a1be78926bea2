// One rule for a command that costs gold: spending allowed, then a reservation in the shared
// ledger for the price, then the command, then the reservation reconciled with what the
// wallet actually lost.
import { numOf } from './util.js';

export function install(bot) {
  // A ticket for one gold command, or null (with the ledger's line logged) when it may not go out.
  bot.goldCommandBegin = (ws, cfg, label, price, logs) => {
    if (!bot.goldSpendAllowed(cfg)) {
      logs.push(`⛔ [Vàng chung] Không gửi lệnh ${label}: tự động tiêu vàng đang tắt hoặc sổ vàng chung profile đã đủ giới hạn.`);
      return null;
    }
    const amount = Math.max(0, numOf(price));
    if (!bot.reserveSharedGold(cfg, amount, label, logs)) return null;
    return { label, reserved: amount, before: bot.getAvailableGold(ws).total, settled: false };
  };
  // Keeps what the wallet lost (reserving past the first guess when it lost more) and gives
  // the rest back; answers the drop.
  bot.goldCommandSettle = (ws, ticket, cfg) => {
    if (!ticket || ticket.settled) return 0;
    ticket.settled = true;
    const drop = Math.max(0, ticket.before - bot.getAvailableGold(ws).total);
    if (drop > ticket.reserved) bot.reserveSharedGold(cfg, drop - ticket.reserved, ticket.label, []);
    else bot.releaseSharedGold(ticket.reserved - drop);
    return drop;
  };
  // Closes the spend context early, so that no later box of the game is confirmed under it.
  bot.clearGoldSpendContext = () => {
    bot.goldState.contextUntil = 0;
    bot.goldState.contextLabel = '';
  };
}
