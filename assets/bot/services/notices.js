// The notice tap: the game's notice functions (`notice.addText`, `alert.info`,
// `game.sysMidNoteText`, `hud.chat.showBlueMsg`) wrapped once per world so that every text
// they show also reaches the bot's listeners; the game still shows it.
import { isObj, safeGet } from './util.js';
import { claimHost, markHost, wrapFunction } from './hooks.js';

const OWNER = '__bountyNoticeOwner';
const MARKER = '__bountyNoticeHooked';

export function install(bot) {
  bot.noticeListeners = new Map();
  // `fn(text)` hears every notice; a later call with the same key replaces it.
  bot.addNoticeListener = (key, fn) => bot.noticeListeners.set(key, fn);
  bot.deliverNotice = (text) => {
    for (const fn of bot.noticeListeners.values()) {
      try { fn(String(text ?? '')); } catch { /* one listener cannot stop the others */ }
    }
  };
  bot.ensureNoticeTap = (ws) => {
    if (!claimHost(bot, ws, OWNER, MARKER)) return;
    const hosts = [
      [safeGet(ws, 'notice'), 'addText'], [safeGet(ws, 'alert'), 'info'],
      [safeGet(ws, 'game'), 'sysMidNoteText'], [safeGet(safeGet(ws, 'hud'), 'chat'), 'showBlueMsg'],
    ];
    for (const [target, name] of hosts) {
      if (!isObj(target)) continue;
      wrapFunction(bot, target, name, MARKER, ws, OWNER, (b, _this, args) => { b.deliverNotice(args[0]); return false; });
    }
    markHost(ws, MARKER);
  };
}
