import { FARM_PLOT_IDS } from '../server/life_data.js';

// The client side of the life trades: energy and trade skills on the player, pushed on change,
// and gathering points that leave the view while they are dry.

export function installLifeClient(ws, { server, snapshot, conn, changed }) {
  const { player, game } = ws;
  const net = game.net;
  const apply = (life) => {
    if (!life) return;
    player.energy = life.energy;
    player.skills = life.skills.map((s) => ({ ...s }));
    changed();
  };
  apply(snapshot.life);
  net.onPush('lifeState', ([life]) => apply(life));

  const baseValues = ws.npcs.values.bind(ws.npcs);
  const baseGet = ws.npcs.get.bind(ws.npcs);
  const visible = (n) => !n || !conn.open || server.lifePointVisible(n.id);
  // A plot shows what grows on it on this channel.
  const named = (n) => (n && FARM_PLOT_IDS.includes(n.id) ? { ...n, name: server.farmPlotName(ws.mapCtx.lineId, n.id) } : n);
  ws.npcs.get = (id) => { const n = baseGet(id); return n && visible(n) ? named(n) : undefined; };
  ws.npcs.values = () => baseValues().filter((n) => visible(n)).map(named);
  ws.npcs.all = () => ws.npcs.values();
  ws.npcs.has = (id) => !!ws.npcs.get(id);
}
