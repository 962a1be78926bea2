// The game's mystery channel `game.mystery`: the client's own way of asking the crafting and
// palace commands. Questions are requests answered as promises; the client keeps its own
// pauses, so a craft less than 500 ms after the channel's last craft is refused on the spot
// (the promise rejects, nothing is sent) and a purchase less than 150 ms after the last one is
// answered without an attempt. The knob `mysChannel` 0 leaves the channel out of the client.

export const CHANNEL_CRAFT_GAP_MS = 500;
export const CHANNEL_BUY_GAP_MS = 150;
export const CHANNEL_TOO_FAST = 'Thao tác quá nhanh.';

export function installMysteryChannel(ws, { cfg, clock }) {
  const { game } = ws;
  if (!(Number(cfg.mysChannel) > 0)) { delete game.mystery; return null; }
  const net = game.net;
  const counts = { asks: 0, sends: 0, crafts: 0, craftsHeld: 0, buys: 0, buysHeld: 0 };
  let lastCraftAt = -1e12;
  let lastBuyAt = -1e12;
  const list = (args) => (Array.isArray(args) ? args : [args]);
  const request = (name, args) => {
    const now = clock.now();
    if (name === 'makeMysTre') {
      if (now - lastCraftAt < CHANNEL_CRAFT_GAP_MS) { counts.craftsHeld++; return Promise.reject(new Error(CHANNEL_TOO_FAST)); }
      lastCraftAt = now;
      counts.crafts++;
    } else if (name === 'addLimitMakeTimes') {
      if (now - lastBuyAt < CHANNEL_BUY_GAP_MS) { counts.buysHeld++; return Promise.resolve({}); }
      lastBuyAt = now;
      counts.buys++;
    }
    return net.call(name, list(args));
  };
  game.mystery = {
    counts,
    ask: (name, args = []) => { counts.asks++; return request(String(name), args); },
    send: (name, args = []) => { counts.sends++; return request(String(name), args); },
  };
  return game.mystery;
}
