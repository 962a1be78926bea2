// The practice world: a playable simulated game (server model and client surface) that runs
// the same in Node, for tests, and in the browser page.

import { createRealClock } from './clock.js';
import { createRng } from './server/rng.js';
import { createServer } from './server/server.js';
import { resolveScenario } from './scenarios/index.js';
import { createGameWindow, createMemoryStorage } from './client/window.js';
import { md5Hex } from './server/md5.js';

export { md5Hex, createMemoryStorage };

/**
 * Creates a world: `scenario` names a preset, `seed` fixes the dice, `params` (URLSearchParams
 * or a plain object) sets any scenario parameter.
 */
export function createPracticeWorld({ clock = createRealClock(), scenario, seed, params } = {}) {
  const cfg = resolveScenario({ scenario, seed, params });
  const rng = createRng(cfg.seed);
  const server = createServer({ clock, cfg, rng });
  const world = {
    clock,
    cfg,
    server,
    windows: [],
    /** Opens a game window; with `account` it starts from that account's saved session. */
    createWindow(opts = {}) {
      const win = createGameWindow(world, opts);
      world.windows.push(win);
      return win;
    },
    faults: {
      /** Drops the socket of a window as a network failure would. */
      dropSocket(win) {
        const conn = win.__mc.flow.session?.conn;
        if (conn?.open) server.dropConnection(conn);
        return !!conn;
      },
    },
  };
  return world;
}
