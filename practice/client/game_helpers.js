// The game client's own helpers beside the raw network messages: the loop repair and take,
// the request and one-way forms of a command, and the NPC click by NPC id. Each does what the
// game's helper does, with its own checks: a repair only for a loop the book holds, a take and
// a click only with the NPC in view (a notice says why otherwise). `counts` tells which route
// a client used. The knob `gameHelpers` 0 leaves them all out of the client.

export function installGameHelpers(ws, { cfg }) {
  const counts = { repairLoop: 0, takeLoop: 0, ask: 0, send: 0, clickNpc: 0, refused: {} };
  if (!(Number(cfg.gameHelpers) > 0)) return counts;
  const { game, notice } = ws;
  const net = game.net;
  const refuse = (why, text) => { counts.refused[why] = (counts.refused[why] || 0) + 1; if (text) notice.addText(text); return false; };
  const idOf = (v) => Number(v?.id ?? v?.qid ?? v);
  // The NPC of that id standing in view: a template id names the live one of that template.
  const liveNpc = (nid) => {
    const id = Number(nid);
    return (ws.npcs.values() || []).find((n) => Number(n.id) === id || Number(n.nid ?? n.templateId) === id) || null;
  };

  /** Asks the server to hand the lost child of a loop again; answers { f }. */
  game.quests.repairLoop = (loop) => {
    const id = idOf(loop);
    if (!game.quests.book.isTakeLoop?.(id)) return Promise.resolve(refuse('repair: loop not held') || { f: false });
    counts.repairLoop++;
    return net.call('loopRepaire', [id]);
  };
  /** Takes a loop from its NPC, who must stand in view. */
  game.takeLoop = (loop, npcId) => {
    const id = idOf(loop);
    if (!liveNpc(npcId)) return refuse('take: npc not in view', 'Hãy tới gặp NPC nhận vòng.');
    counts.takeLoop++;
    net.notify('takeLoop', [id, Number(npcId)]);
    return true;
  };
  /** A command as a request: the answer comes back as a promise. */
  game.ask = (name, args = []) => { counts.ask++; return net.call(String(name), Array.isArray(args) ? args : [args]); };
  /** A command one way. */
  game.send = (name, args = []) => { counts.send++; net.notify(String(name), Array.isArray(args) ? args : [args]); return true; };
  /** Clicks the live NPC of that id; nothing happens for one out of view. */
  game.clickNpc = (nid) => {
    const n = liveNpc(nid);
    if (!n) return refuse('click: npc not in view');
    counts.clickNpc++;
    net.notify('clickNpc', [Number(n.id)]);
    return true;
  };
  return counts;
}
