// The client side of loop quests: the loop rows in the quest tables and the character's loop
// states in the book, kept current from the server's pushes.

import { ANSWER_BANK } from '../server/loop_data.js';

export function installLoopClient(ws, { server, snapshot, changed, cfg }) {
  const { game } = ws;
  const rows = server.loopRows();
  const states = new Map((snapshot.loops || []).filter(([, s]) => s).map(([id, s]) => [id, { ...s }]));
  Object.assign(game.quests.tables, {
    loopIds: () => rows.map((r) => r.id),
    loop: (id) => rows.find((r) => r.id === Number(id)) || null,
  });
  // The answer table, unless a scenario hides it (arithmetic questions only then).
  if (!cfg.hideAnswers && ws.ui?.templatesShared) ws.ui.templatesShared.answer = ANSWER_BANK.map((r) => ({ ...r }));
  const book = game.quests.book;
  book.myLoop = (id) => (states.has(Number(id)) ? { ...states.get(Number(id)) } : null);
  book.isTakeLoop = (id) => states.has(Number(id));
  Object.defineProperty(book, 'loopList', { get: () => [...states.values()].map((s) => ({ ...s })), configurable: true });
  game.net.onPush('loopState', ([id, s]) => {
    if (s) states.set(Number(id), { ...s }); else states.delete(Number(id));
    changed();
  });
}
