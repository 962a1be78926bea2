// The client side of the star palaces: the palace table among the templates (or, by the knob
// `starNoTable`, shown only when asked for, or only late), and the character's `starsData` as
// the game keeps it on the player, refreshed by the server's pushes.

import { STAR_ROWS } from '../server/star_data.js';

export const STAR_TABLE_LATE_MS = 9_000;
export const STAR_TABLE_ASK_MS = 150;

export function installStarClient(ws, { server, cfg, clock }) {
  const { player, net } = ws.game;
  const tpl = ws.game.data?.templates;
  const rows = () => STAR_ROWS.map((r) => ({ ...r }));
  const mode = Number(cfg.starNoTable) || 0;
  if (tpl && mode === 0) tpl.star = rows();
  if (mode === 2 || mode === 3) {
    // The table loads on request: at once-ish, or (3) later than a patient client waits, in
    // which case loading all templates brings it in.
    const ask = mode === 2 ? STAR_TABLE_ASK_MS : STAR_TABLE_LATE_MS;
    const table = ws.ui.table;
    ws.ui.table = (name) => (name === 'star' ? new Promise((res) => clock.setTimeout(() => res(rows()), ask)) : table(name));
    if (mode === 3) {
      const load = ws.ui.loadTemplates;
      ws.ui.loadTemplates = () => load().then((t) => { if (t) t.star = rows(); if (tpl) tpl.star = rows(); return t; });
    }
  }
  const own = server.characters.get(player.id);
  player.starsData = own ? structuredClone(own.starsData || {}) : {};
  net.onPush('starsData', ([data]) => { player.starsData = structuredClone(data || {}); });
}
