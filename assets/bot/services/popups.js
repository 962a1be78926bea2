// Closing the tower event popup, which would otherwise stop every mode while the bot runs.
// Only that popup is closed: boxes about gold, passwords or rewards are left to the gold and
// reward logic or to the user.
import { foldText, isFn, isObj, safeGet } from './util.js';
import { claimHost, markHost, wrapFunction } from './hooks.js';

const OWNER = '__bountyEventPopupOwner';
const MARKER = '__bountyEventPopupHooked';
const REPEAT_LOG_GAP_MS = 3_000;
const MAX_TEXT_DEPTH = 8;
const MAX_TEXTS = 80;
const CLOSE_FUNCTIONS = ['hide', 'close', 'dismiss', 'hideAlert'];
const TOWER_ANY = ['moi ngay', 'choi den', 'choi lai', 'den tang 20'];
const TOWER_NONE = ['vang', 'gold', 'mat khau', 'password', 'phan thuong', 'chon thuong', 'mat do', 'xoa', 'ban pet', 'tha pet'];

export function foldPopupText(text) {
  return foldText(String(text ?? '').replace(/<[^>]*>/g, ' ')).replace(/\s+/g, ' ');
}

export function isTowerText(text) {
  const t = foldPopupText(text);
  return /20\s*tang/.test(t) && TOWER_ANY.some((w) => t.includes(w)) && !TOWER_NONE.some((w) => t.includes(w));
}

export function isClosedStageText(text) {
  const t = foldPopupText(text);
  return t.includes('tang nay da dong') && (t.includes('chien lai') || t.includes('choi lai'));
}

// Texts of a node tree: each component's `string`, the node's own, then its children.
export function collectUiText(root, depth = 0, seen = new Set(), out = []) {
  if (!isObj(root) || depth > MAX_TEXT_DEPTH || out.length > MAX_TEXTS || seen.has(root)) return out;
  seen.add(root);
  const comps = safeGet(root, '_components') || safeGet(root, 'components');
  if (Array.isArray(comps)) {
    for (const c of comps) {
      const s = safeGet(c, 'string');
      if (typeof s === 'string' && s) out.push(s);
    }
  }
  const own = safeGet(root, 'string');
  if (typeof own === 'string' && own) out.push(own);
  const children = safeGet(root, 'children');
  if (Array.isArray(children)) for (const ch of children) collectUiText(ch, depth + 1, seen, out);
  return out;
}

const popupKindOf = (texts) => {
  const joined = texts.join(' ');
  if (isClosedStageText(joined)) return 'closed';
  if (isTowerText(joined)) return 'tower';
  return '';
};

function setInactive(node) {
  try {
    node.active = false;
  } catch {
    // A node that refuses stays as it is.
  }
}

// Hides the recognised popup itself. Under a root, each child is one popup (or one box); only
// the child that carries the event text is deactivated, so a gold confirmation left open for
// the user beside it stays visible. The root goes only when it holds nothing else.
function deactivateRecognised(roots) {
  let hidden = false;
  for (const root of roots) {
    const children = safeGet(root, 'children');
    const kids = Array.isArray(children) ? children.filter(isObj) : [];
    let matched = false;
    for (const child of kids) {
      if (safeGet(child, 'active') === false) continue;
      if (popupKindOf(collectUiText(child))) {
        setInactive(child);
        matched = true;
        hidden = true;
      }
    }
    if (matched) continue;
    const ownTexts = collectUiText({ _components: safeGet(root, '_components') || safeGet(root, 'components'), string: safeGet(root, 'string') });
    const others = kids.some((k) => safeGet(k, 'active') !== false && collectUiText(k).length > 0);
    if (popupKindOf(ownTexts) && !others) {
      setInactive(root);
      hidden = true;
    }
  }
  return hidden;
}

export function install(bot) {
  bot.eventPopupState = { count: 0, lastAt: 0, contextLabel: 'bước đang chạy', pendingLogs: [] };
  bot.eventPopupHookedWs = null;

  bot.setEventPopupContext = (label) => {
    if (label) bot.eventPopupState.contextLabel = String(label);
  };

  bot.collectUiText = collectUiText;
  bot.isTowerEventText = isTowerText;
  bot.isClosedStageText = isClosedStageText;

  const countPopup = () => {
    const st = bot.eventPopupState;
    const t = bot.clock.now();
    const gap = t - st.lastAt;
    st.count += 1;
    const first = st.count === 1;
    st.lastAt = t;
    return first || gap >= REPEAT_LOG_GAP_MS || st.count % 10 === 0;
  };

  bot.handleTowerEventPopup = (text, cb) => {
    if (!(bot.__goldCfg && bot.__goldCfg.running)) return false;
    const closed = isClosedStageText(text);
    if (!closed && !isTowerText(text)) return false;
    if (closed) {
      try {
        bot.noteXcdsClosedStage();
      } catch {
        // The match board learns of it again from its own pushes.
      }
    }
    if (countPopup()) {
      bot.eventPopupState.pendingLogs.push(
        `🗼 [Popup Sự Kiện] Đã tự đóng popup sự kiện tháp 20 tầng (lần ${bot.eventPopupState.count}), tiếp tục ${bot.eventPopupState.contextLabel}.`,
      );
    }
    try {
      if (isFn(cb)) cb();
    } catch {
      // The popup is gone either way.
    }
    return true;
  };

  bot.ensureEventPopupHooks = (ws) => {
    if (!claimHost(bot, ws, OWNER, MARKER)) return;
    const alert = safeGet(ws, 'alert');
    if (!isObj(alert)) return;
    wrapFunction(bot, alert, 'info', MARKER, ws, OWNER, (b, _this, args) => b.handleTowerEventPopup(args[0], args[1]));
    markHost(ws, MARKER);
    bot.eventPopupHookedWs = ws;
  };

  bot.closeExistingTowerPopup = (ws, flow, logs) => {
    const hosts = [];
    for (const h of [safeGet(ws, 'alert'), safeGet(flow, 'alert')]) if (isObj(h) && !hosts.includes(h)) hosts.push(h);
    for (const host of hosts) {
      const roots = ['layer', 'root', 'view'].map((k) => safeGet(host, k)).filter(isObj);
      const seen = new Set();
      const texts = [];
      for (const r of roots) collectUiText(r, 0, seen, texts);
      const kind = popupKindOf(texts);
      if (!kind) continue;
      if (kind === 'closed') {
        try {
          bot.noteXcdsClosedStage();
        } catch {
          // See handleTowerEventPopup.
        }
      }
      let closed = false;
      for (const name of CLOSE_FUNCTIONS) {
        const f = safeGet(host, name);
        if (!isFn(f)) continue;
        try {
          f.call(host);
          closed = true;
          break;
        } catch {
          // Try the next way of closing.
        }
      }
      if (!closed) closed = deactivateRecognised(roots);
      if (!closed) continue;
      countPopup();
      logs.push(
        `🗼 [Popup Sự Kiện] Đã đóng popup sự kiện tháp 20 tầng đang hiện sẵn (lần ${bot.eventPopupState.count}), tiếp tục ${bot.eventPopupState.contextLabel}.`,
      );
      return true;
    }
    return false;
  };
}
