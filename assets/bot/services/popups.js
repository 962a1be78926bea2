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

// The recognised popup nodes under the roots, and whether anything else is on screen there.
// Under a root each child is one box; when no single child carries the event text but the root
// does, the root itself is the popup.
function findRecognised(roots) {
  const recognised = [];
  let others = false;
  for (const root of roots) {
    const children = safeGet(root, 'children');
    const kids = Array.isArray(children) ? children.filter((k) => isObj(k) && safeGet(k, 'active') !== false) : [];
    let matched = false;
    for (const child of kids) {
      const texts = collectUiText(child);
      if (popupKindOf(texts)) {
        recognised.push(child);
        matched = true;
      } else if (texts.length) {
        others = true;
      }
    }
    if (!matched && !kids.length && popupKindOf(collectUiText(root))) recognised.push(root);
  }
  return { recognised, others };
}

// Closes the host's current alert with its own close function.
function closeWithHost(host) {
  for (const name of CLOSE_FUNCTIONS) {
    const f = safeGet(host, name);
    if (!isFn(f)) continue;
    try {
      f.call(host);
      return true;
    } catch {
      // Try the next way of closing.
    }
  }
  return false;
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
      const roots = [];
      for (const k of ['layer', 'root', 'view']) {
        const r = safeGet(host, k);
        if (isObj(r) && !roots.includes(r)) roots.push(r);
      }
      // Each box is judged on its own text, so a gold box beside the event popup neither hides
      // it from the test nor gets closed with it.
      const { recognised, others } = findRecognised(roots);
      let kind = '';
      for (const node of recognised) kind = kind === 'closed' ? kind : popupKindOf(collectUiText(node));
      if (!recognised.length && !others) {
        const texts = [];
        const seen = new Set();
        for (const r of roots) collectUiText(r, 0, seen, texts);
        kind = popupKindOf(texts);
      }
      if (!kind) continue;
      if (kind === 'closed') {
        try {
          bot.noteXcdsClosedStage();
        } catch {
          // See handleTowerEventPopup.
        }
      }
      // The host's close functions shut every box on the layer; they serve only when the event
      // popup is alone there. Beside another box (a gold confirmation left for the user) only
      // the recognised popup is hidden.
      let closed = false;
      if (!others) closed = closeWithHost(host);
      if (!closed && recognised.length) {
        for (const node of recognised) setInactive(node);
        closed = true;
      }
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
