// The NPC dialog buffer: the game's dialog pushes ("onList", "npcFuncInit") and a shop opened
// instead ("onShop") kept with their time, and the row runner that sends a row's script.
import { isFn, isObj, numOf, safeGet } from './util.js';
import { claimHost, markHost } from './hooks.js';

const OWNER = '__bountyDialogOwner';
const MARKER = '__bountyDialogHooked';

export function install(bot) {
  bot.npcDialogState = { dialog: null, shopAt: 0 };
  const now = () => bot.clock.now();

  const readRows = (raw) => {
    const rows = safeGet(raw, 'rows') || safeGet(raw, 'list') || safeGet(raw, 'funcs') || [];
    return (Array.isArray(rows) ? rows : []).filter(isObj)
      .map((r) => ({ func: safeGet(r, 'func') ?? safeGet(r, 'script') ?? '', label: String(safeGet(r, 'label') ?? safeGet(r, 'name') ?? '') }));
  };

  bot.ensureNpcDialogHooks = (ws) => {
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!claimHost(bot, net, OWNER, MARKER) || !isFn(safeGet(net, 'onPush'))) return;
    const acting = () => safeGet(net, OWNER) || bot;
    const onDialog = ([raw]) => {
      if (!isObj(raw)) return;
      acting().npcDialogState.dialog = {
        at: acting().clock.now(), npcId: numOf(safeGet(raw, 'npcId')), title: String(safeGet(raw, 'title') || ''),
        info: String(safeGet(raw, 'info') || ''), rows: readRows(raw),
      };
    };
    try {
      net.onPush('onList', onDialog);
      net.onPush('npcFuncInit', onDialog);
      net.onPush('onShop', () => { acting().npcDialogState.shopAt = acting().clock.now(); });
    } catch {
      return;
    }
    markHost(net, MARKER);
  };

  // The dialog that arrived at or after `since`, or null.
  bot.npcDialogSince = (since) => {
    const d = bot.npcDialogState.dialog;
    return d && d.at >= since ? d : null;
  };
  bot.clearNpcDialog = () => { bot.npcDialogState.dialog = null; };

  // Sends a dialog row's script through the game's own runner, else as a message.
  bot.runNpcScript = (ws, func) => {
    const game = safeGet(ws, 'game');
    if (isFn(safeGet(game, 'npcScript'))) return game.npcScript(func);
    const net = safeGet(game, 'net');
    if (isFn(safeGet(net, 'notify'))) return net.notify('npcScript', [func]);
    throw new Error('game has no npcScript');
  };
  void now;
}
