// The client side of the star palaces: the character's `starsData` as the game keeps it on the
// player, refreshed by the server's pushes.

export function installStarClient(ws, { server }) {
  const { player, net } = ws.game;
  const own = server.characters.get(player.id);
  player.starsData = own ? structuredClone(own.starsData || {}) : {};
  net.onPush('starsData', ([data]) => { player.starsData = structuredClone(data || {}); });
}
