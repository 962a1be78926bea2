// The client side of the illusion tower: only the guardian of the character's floor stands on
// the tower map (and none once beaten), the HP pushes, and the dialog row runner.

import { TOWER_GUARDIANS } from '../server/tower_data.js';

export function installTowerClient(ws, { server }) {
  const { game } = ws;
  const { player, net } = game;
  const own = server.characters.get(player.id);
  player.currentHp = own?.hp ?? 1;
  player.maxHp = own?.maxHp ?? 1;
  net.onPush('hpChange', ([hp]) => { player.currentHp = hp.currentHp; player.maxHp = hp.maxHp; });

  const shown = (n) => !n || !TOWER_GUARDIANS.includes(Number(n.id)) || server.towerGuardianFor(player.id) === Number(n.id);
  const baseGet = ws.npcs.get.bind(ws.npcs);
  const baseValues = ws.npcs.values.bind(ws.npcs);
  ws.npcs.get = (id) => { const n = baseGet(id); return n && shown(n) ? n : undefined; };
  ws.npcs.values = () => baseValues().filter(shown);
  ws.npcs.has = (id) => !!ws.npcs.get(id);

  if (typeof game.npcScript !== 'function') {
    game.npcScript = (func) => { net.notify('npcScript', [String(func)]); return true; };
  }
}
