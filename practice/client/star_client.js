// The client side of the star palaces: the palace table among the templates, and the
// character's `starsData` as the game keeps it on the player, refreshed by the server's pushes.

import { STAR_ROWS } from '../server/star_data.js';

export function installStarClient(ws, { server, cfg }) {
  const { player, net } = ws.game;
  const tpl = ws.game.data?.templates;
  if (tpl && !cfg.starNoTable) tpl.star = STAR_ROWS.map((r) => ({ ...r }));
  const own = server.characters.get(player.id);
  player.starsData = own ? structuredClone(own.starsData || {}) : {};
  net.onPush('starsData', ([data]) => { player.starsData = structuredClone(data || {}); });
}
