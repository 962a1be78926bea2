// The game's gathering bar, shared by the life trades and the Thần Tu herb children:
// "onGathering" announces how long the animation runs, "quitGathering" ends it early. Both
// land in the life state, which every step that clicks a gathering point reads.
import { isFn, numOf, safeGet } from './util.js';
import { claimHost, markHost } from './hooks.js';

const MARKER = '__bountyLifeHooked';
const OWNER = '__bountyLifeOwner';
const DEFAULT_DELAY_MS = 3000;

export function install(bot) {
  const net = (ws) => safeGet(safeGet(ws, 'game'), 'net') || safeGet(ws, 'net');

  // Installed once per game connection; a newer bot on the same page takes the pushes over.
  bot.lifeHook = (ws) => {
    const n = net(ws);
    if (!claimHost(bot, n, OWNER, MARKER) || !isFn(safeGet(n, 'onPush'))) return;
    const acting = () => safeGet(n, OWNER) || bot;
    try {
      n.onPush('onGathering', ([raw]) => {
        const b = acting();
        const s = b.lifeState;
        if (!s) return;
        const at = b.clock.now();
        s.gatheringUntil = at + (numOf(safeGet(raw, 'delay')) || DEFAULT_DELAY_MS);
        s.clicksSinceGather = 0;
        s.lastGatherAt = at;
      });
      n.onPush('quitGathering', () => { const s = acting().lifeState; if (s) s.gatheringUntil = 0; });
    } catch {
      return;
    }
    markHost(n, MARKER);
  };

  // Milliseconds the announced gathering still runs (0 when none).
  bot.gatheringLeftMs = () => Math.max(0, numOf(safeGet(bot.lifeState, 'gatheringUntil')) - bot.clock.now());
}
