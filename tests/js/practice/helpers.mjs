// Shared set-up for the practice world's rule tests: a world on a virtual clock and a window
// already in the world.
import { createVirtualClock } from '../../../practice/clock.js';
import { createPracticeWorld } from '../../../practice/index.js';

export async function enterWorld(params = {}, { scenario = 'quick', account = 'demo' } = {}) {
  const clock = createVirtualClock();
  const world = createPracticeWorld({ clock, scenario, seed: 3, params });
  const win = world.createWindow({ account });
  const ok = await clock.runUntil(() => win.__mc.flow.session.state === 'world', { maxMs: 15000 });
  if (!ok) throw new Error('did not reach the world');
  const ws = win.__mc.screens.active;
  const ch = world.server.characters.get(ws.game.player.id);
  // Settles a promise while the clock runs.
  const settle = async (p, ms = 3000) => {
    let out;
    p.then((v) => { out = { v }; }, (e) => { out = { e }; });
    await clock.runUntil(() => out, { maxMs: ms, sliceMs: 10 });
    if (!out) throw new Error('no answer');
    if (out.e) throw out.e;
    return out.v;
  };
  return { clock, world, win, ws, ch, server: world.server, settle };
}
