// The gold guard: the wallet, the gold lock opened with the user's gold password (its digest
// only, at most twice per password), the game's spend boxes and password prompt answered only
// inside a spend context the bot opened itself, and the shared per-profile gold ledger.
import { isFn, isObj, numOf, safeGet } from './util.js';
import { claimHost, markHost, wrapFunction } from './hooks.js';

export const GOLD_UNLOCK_MAX_ATTEMPTS = 2;
export const GOLD_UNLOCK_GAP_MS = 3_000;
export const GOLD_UNLOCK_TIMEOUT_MS = 8_000;
export const GOLD_WARN_GAP_MS = 60_000;
export const GOLD_CONTEXT_DEFAULT_MS = 20_000;
// A box reservation is settled against the wallet at the latest this long after its context ends.
export const GOLD_BOX_SETTLE_GRACE_MS = 10_000;
// How long a refusal for a missing gold password keeps the job waiting for the user.
export const GOLD_PASSWORD_WAIT_MS = 180_000;
// Where the user enters the gold password: the account dialog's box, saved with the account.
export const GOLD_PASSWORD_BOX = '"Mật khẩu mở khóa Vàng" trong hộp tài khoản (bấm ✎ ở tài khoản)';
const OWNER = '__bountyGoldHookOwner';
const MARKER = '__bountyGoldHooked';

const CURRENCY = '(?:vàng|gold|金币|元宝)';
const stripTags = (text) => String(text ?? '').replace(/<[^>]*>/g, '');
export const cleanBoxText = (text) => stripTags(text).replace(/\s+/g, ' ').trim().slice(0, 160);

export function isGoldSpendText(text) {
  const t = stripTags(text);
  return new RegExp(CURRENCY, 'i').test(t) && /\d/.test(t);
}

export function parseGoldAmount(text) {
  const t = stripTags(text);
  const read = (s) => parseInt(s.replace(/[.,]/g, ''), 10) || 0;
  let m = new RegExp(`(\\d[\\d.,]*)\\s*${CURRENCY}`, 'i').exec(t);
  if (m) return read(m[1]);
  m = new RegExp(`${CURRENCY}[^\\d]{0,12}?(\\d[\\d.,]*)`, 'i').exec(t);
  return m ? read(m[1]) : 0;
}

// The game's gold prompt is known by its label, or, when the label reads otherwise, by the
// name of the prompt window the game opens for its gold lock; any other password prompt is
// left alone.
export function isGoldPasswordLabel(label) {
  const t = String(label ?? '').toLowerCase();
  return /(khóa vàng|khoá vàng|khoa vang|mật khẩu vàng|gold|金币|元宝|二级密码)/.test(t);
}
export const GOLD_PROMPT_WINDOW = 'goldPassword';
export const isGoldPromptWindow = (win) => isObj(win) && safeGet(win, 'name') === GOLD_PROMPT_WINDOW;

const TELEPORT_BOX = /(dịch chuyển|chuyển map|phù|transport|传送|vàng|gold)/i;
const FUSION_BOX = /(khóa|bind|dung hợp|hợp pet)/i;

export function install(bot) {
  bot.goldState = {
    unlockAttempts: 0, unlockFingerprint: '', lastUnlockAt: 0, warnKey: '', warnAt: 0, warnAtByKey: {},
    contextLabel: '', contextUntil: 0, reservedKey: '', pendingLogs: [], sharedSpent: 0, sharedResetToken: -1, unlockPromise: null,
    boxHolds: [], passwordWaitAt: 0, passwordWaitKind: '',
  };
  bot.goldHookedWs = null;
  const now = () => bot.clock.now();
  const gs = () => bot.goldState;

  bot.getAvailableGold = (ws) => {
    const game = safeGet(ws, 'game');
    const p = safeGet(game, 'player');
    if (!isObj(p)) return { gold: 0, goldBind: 0, total: 0, locked: false };
    const gold = numOf(p.gold);
    const goldBind = numOf(p.goldBind);
    return { gold, goldBind, total: gold + goldBind, locked: safeGet(safeGet(game, 'locks'), 'gold') === true };
  };

  bot.syncSharedGoldCfg = (cfg) => {
    const token = numOf(safeGet(cfg, 'sharedGoldResetToken'));
    if (token !== gs().sharedResetToken) {
      // A page that was reloaded under the same ledger takes back what the worker kept of it.
      const fresh = gs().sharedResetToken === -1;
      gs().sharedResetToken = token;
      gs().sharedSpent = fresh ? Math.max(0, numOf(safeGet(cfg, 'sharedGoldSpentCarry'))) : 0;
      gs().boxHolds = [];
    }
  };

  // The wallet's total, or null when it cannot be read (no player yet).
  const walletTotal = (ws) => (isObj(safeGet(safeGet(ws, 'game'), 'player')) ? bot.getAvailableGold(ws).total : null);

  // Reservations taken when the bot pressed yes on a spend box are charged by what the wallet
  // lost: a box whose spend never happened (the gold prompt refused, a wrong password, the box
  // cancelled) gives its gold back. A refused hold still watches the wallet until it expires, so
  // a spend the user finishes by hand is charged after all.
  bot.settleGoldBoxHolds = (ws) => {
    const holds = gs().boxHolds;
    if (!holds.length) return;
    const total = walletTotal(ws || bot.goldHookedWs);
    if (total === null) return;
    const t = now();
    gs().boxHolds = holds.filter((h) => {
      const drop = Math.max(0, h.before - total);
      const spentAll = drop >= h.amount;
      const over = t >= h.until;
      const target = spentAll || over || h.refused ? Math.min(h.amount, drop) : h.amount;
      if (target > h.held) gs().sharedSpent += target - h.held;
      else if (target < h.held) bot.releaseSharedGold(h.held - target);
      h.held = target;
      return !(spentAll || over);
    });
  };
  const holdBoxSpend = (amount) => {
    const before = walletTotal(bot.goldHookedWs);
    if (before === null) return;
    gs().boxHolds.push({ amount, held: amount, before, refused: false, until: gs().contextUntil + GOLD_BOX_SETTLE_GRACE_MS });
  };
  // The gold prompt was refused: what the open holds reserved is given back now.
  const refuseBoxHolds = () => {
    for (const h of gs().boxHolds) h.refused = true;
    bot.settleGoldBoxHolds();
  };

  // The job now waits for the user to enter the gold password.
  bot.noteGoldPasswordWait = (kind) => {
    gs().passwordWaitAt = now();
    gs().passwordWaitKind = kind || 'prompt';
  };
  // The phase of a job that only waits for the gold password, or '' once the password is
  // there, the lock is open, or no refusal came for a while.
  bot.goldPasswordWaitPhase = () => {
    const at = gs().passwordWaitAt;
    if (!at || now() - at > GOLD_PASSWORD_WAIT_MS) return '';
    if (String(safeGet(bot.__goldCfg, 'goldPassword') || '')) return '';
    const locks = safeGet(safeGet(bot.goldHookedWs || bot.__lastWs, 'game'), 'locks');
    if (isObj(locks) && locks.gold === false) return '';
    const what = { teleport: 'hết phù dịch chuyển mà vàng đang khóa', prompt: 'game hỏi mật khẩu khóa vàng' }[gs().passwordWaitKind] ||
      'vàng đang khóa mà chưa có mật khẩu khóa vàng';
    return `⛔ Đang chờ bạn: ${what} — nhập "Mật khẩu mở khóa Vàng" trong hộp tài khoản (✎)`;
  };
  const limitOf = (cfg) => Math.max(0, numOf(safeGet(cfg, 'sharedGoldLimit')));

  bot.reserveSharedGold = (cfg, amount, label, logs) => {
    cfg = cfg || bot.__goldCfg || {};
    bot.syncSharedGoldCfg(cfg);
    bot.settleGoldBoxHolds();
    const limit = limitOf(cfg);
    const a = Math.max(0, numOf(amount));
    if (a === 0) return true;
    if (limit > 0 && gs().sharedSpent + a > limit) {
      const line = `⛔ [Vàng chung] Không gửi lệnh ${label} tốn ${a} vàng: sổ chung profile đã đặt chỗ/chi ${gs().sharedSpent}/${limit} vàng (Xủ Quẻ nền + việc chính cộng chung), gửi nữa sẽ vượt giới hạn.`;
      (Array.isArray(logs) ? logs : gs().pendingLogs).push(line);
      return false;
    }
    gs().sharedSpent += a;
    return true;
  };
  bot.releaseSharedGold = (amount) => {
    gs().sharedSpent = Math.max(0, gs().sharedSpent - Math.max(0, numOf(amount)));
  };

  // Whether a spend that costs gold may go out at all: gold spending is on and the shared
  // ledger still has room.
  bot.goldSpendAllowed = (cfg) => {
    cfg = cfg || bot.__goldCfg || {};
    if (cfg.autoSpendGold === false) return false;
    bot.syncSharedGoldCfg(cfg);
    bot.settleGoldBoxHolds();
    const limit = limitOf(cfg);
    return !(limit > 0 && gs().sharedSpent >= limit);
  };

  bot.setGoldSpendContext = (label, ms) => {
    gs().contextLabel = label || 'tiêu vàng';
    gs().contextUntil = now() + (numOf(ms) > 0 ? numOf(ms) : GOLD_CONTEXT_DEFAULT_MS);
  };
  // A caller that reserved the amount itself before its command: the confirm box of the same
  // context then presses yes without reserving it a second time.
  bot.markGoldContextReserved = (amount) => {
    gs().reservedKey = `${gs().contextLabel}|${gs().contextUntil}|${Math.max(0, numOf(amount))}`;
  };
  bot.goldContextLive = () => {
    const cfg = bot.__goldCfg;
    return !!(cfg && cfg.running && cfg.autoSpendGold !== false && now() <= gs().contextUntil);
  };

  bot.isGoldSpendText = isGoldSpendText;
  bot.parseGoldAmount = parseGoldAmount;

  bot.goldWarnThrottled = (key, message, logs) => {
    const t = now();
    const at = gs().warnAtByKey[key];
    if (at !== undefined && t - at < GOLD_WARN_GAP_MS) return false;
    gs().warnAtByKey[key] = t;
    gs().warnKey = key;
    gs().warnAt = t;
    (Array.isArray(logs) ? logs : gs().pendingLogs).push(message);
    return true;
  };

  bot.ensureGoldUnlocked = (ws, cfg, logs, reason) => {
    if (gs().unlockPromise) return gs().unlockPromise;
    const p = unlockOnce(ws, cfg, logs, reason).finally(() => { if (gs().unlockPromise === p) gs().unlockPromise = null; });
    gs().unlockPromise = p;
    return p;
  };

  async function unlockOnce(ws, cfg, logs, reason) {
    const game = safeGet(ws, 'game');
    const locks = safeGet(game, 'locks');
    if (!game || !isObj(locks) || locks.gold !== true) {
      gs().unlockAttempts = 0;
      return true;
    }
    const label = reason || 'tiêu vàng';
    if (!cfg || cfg.autoSpendGold === false) {
      bot.goldWarnThrottled(`off:${label}`, `🔒 [Vàng] Vàng đang khóa nhưng cấu hình Tự động tiêu vàng đang tắt, tool không tự mở khóa cho ${label}.`, logs);
      return false;
    }
    const password = String(cfg.goldPassword || '');
    if (!password) {
      bot.goldWarnThrottled(`nopw:${label}`, `🔒 [Vàng] Vàng đang khóa và cần ${label}. Hãy nhập mật khẩu khóa vàng vào ô ${GOLD_PASSWORD_BOX} rồi bật lại Auto; mật khẩu được lưu cùng tài khoản (có bảo vệ), chỉ cần nhập một lần.`, logs);
      return false;
    }
    const fp = bot.md5Hex(password);
    if (fp !== gs().unlockFingerprint) {
      gs().unlockFingerprint = fp;
      gs().unlockAttempts = 0;
    }
    if (gs().unlockAttempts >= GOLD_UNLOCK_MAX_ATTEMPTS) {
      bot.goldWarnThrottled(`failed:${label}`, '⛔ [Vàng] Mở khóa vàng thất bại, kiểm tra lại mật khẩu đã nhập trên giao diện tool. Tool dừng thử để tránh spam thử mật khẩu.', logs);
      return false;
    }
    if (now() - gs().lastUnlockAt < GOLD_UNLOCK_GAP_MS) return false;
    gs().lastUnlockAt = now();
    gs().unlockAttempts += 1;
    logs.push(`🔓 [Vàng] Vàng đang khóa, tự mở khóa để ${label} (lần thử ${gs().unlockAttempts}/2)...`);
    let answer;
    try {
      const req = isFn(game.unlockMoney) ? game.unlockMoney(fp) : safeGet(game, 'net').call('unlockMoney', [fp]);
      answer = await bot.raceTimeout(req, GOLD_UNLOCK_TIMEOUT_MS);
    } catch {
      answer = undefined;
    }
    if (answer === true || locks.gold === false) {
      try { locks.gold = false; } catch { /* read-only lock flag */ }
      gs().unlockAttempts = 0;
      gs().warnKey = '';
      logs.push('✅ [Vàng] Đã mở khóa vàng thành công.');
      return true;
    }
    logs.push('⛔ [Vàng] Mở khóa vàng thất bại, kiểm tra lại mật khẩu đã nhập trên giao diện tool.');
    return false;
  }

  // Spend-box decision shared by the teleport and spend rules: answers true when the bot
  // pressed yes; false leaves the box to the user.
  // A game may ask twice for one spend (the teleport box, then the purchase box): within one
  // context the same amount is reserved once.
  const confirmSpend = (b, clean, yes) => {
    const amount = parseGoldAmount(clean);
    const cfg = b.__goldCfg || {};
    const key = `${b.goldState.contextLabel}|${b.goldState.contextUntil}|${amount}`;
    const already = amount > 0 && b.goldState.reservedKey === key;
    if (amount > 0 && !already) {
      if (!b.reserveSharedGold(cfg, amount, b.goldState.contextLabel || 'tiêu vàng', b.goldState.pendingLogs)) return false;
      b.goldState.reservedKey = key;
      b.holdBoxSpend(amount);
    }
    const limit = limitOf(cfg);
    const ledger = amount > 0 && limit > 0 ? ` (sổ vàng chung ${b.goldState.sharedSpent}/${limit})` : '';
    b.goldState.pendingLogs.push(`💰 [Vàng] Tự xác nhận tiêu vàng (${b.goldState.contextLabel || 'tiêu vàng'}): "${clean}"${ledger}`);
    if (isFn(yes)) yes();
    return true;
  };

  bot.holdBoxSpend = holdBoxSpend;

  bot.handleGoldConfirm = (text, yes) => {
    const clean = cleanBoxText(text);
    const t = now();
    const ts = bot.transportState;
    if (ts && numOf(ts.confirmUntil) > t && TELEPORT_BOX.test(clean)) {
      // A box that asks for gold is a spend first: it needs the live context and the ledger.
      if (isGoldSpendText(clean) && parseGoldAmount(clean) > 0) {
        // Kept for movement: with less gold than this in the wallet no teleport is tried.
        ts.goldPrice = parseGoldAmount(clean);
        if (!bot.goldContextLive()) return false;
        ts.confirmUntil = 0;
        return confirmSpend(bot, clean, yes);
      }
      ts.confirmUntil = 0;
      bot.goldState.pendingLogs.push(`🚀 [Chuyển Map] Tự xác nhận hộp dịch chuyển tới map ID ${ts.targetMapId}: "${clean}"`);
      if (isFn(yes)) yes();
      return true;
    }
    const fusion = numOf(safeGet(bot.fusionState, 'confirmUntil')) > t && FUSION_BOX.test(clean);
    const soul = numOf(safeGet(bot.soulState, 'confirmUntil')) > t;
    if ((bot.goldContextLive() && isGoldSpendText(clean)) || fusion || soul) return confirmSpend(bot, clean, yes);
    return false;
  };

  // Answers the gold prompt with the password; false (the prompt stays for the user) when the
  // password field is empty. `answer` types it into the prompt.
  const answerGoldPrompt = (answer) => {
    const pw = String(safeGet(bot.__goldCfg, 'goldPassword') || '');
    if (!pw) {
      refuseBoxHolds();
      bot.noteGoldPasswordWait('prompt');
      bot.goldWarnThrottled('prompt:nopw', `🔒 [Vàng] Game hỏi mật khẩu khóa vàng nhưng ô ${GOLD_PASSWORD_BOX} đang trống. Hãy nhập mật khẩu vào ô đó (được lưu cùng tài khoản, có bảo vệ) rồi bật lại Auto.`, bot.goldState.pendingLogs);
      return false;
    }
    bot.goldState.pendingLogs.push(`🔓 [Vàng] Game hỏi mật khẩu khóa vàng (${bot.goldState.contextLabel || 'tiêu vàng'}) -> tự nhập mật khẩu đã điền trên giao diện tool.`);
    answer(pw);
    return true;
  };

  bot.handleGoldPasswordPrompt = (label, cb) => {
    if (!bot.goldContextLive() || !isGoldPasswordLabel(label)) return false;
    return answerGoldPrompt((pw) => { if (isFn(cb)) cb(pw); });
  };

  // A prompt whose label is not recognised is opened by the game first; the window it opened
  // tells whether it is the gold prompt. Answers the game's return value.
  const promptByWindow = (original, thisArg, args) => {
    const popups = safeGet(safeGet(safeGet(bot.win, '__mc'), 'screens'), 'popups');
    const before = Array.isArray(popups) ? popups.length : 0;
    const value = original.apply(thisArg, args);
    if (!bot.goldContextLive()) return value;
    let win = isObj(value) ? value : null;
    if (!win && Array.isArray(popups) && popups.length > before) win = popups[popups.length - 1];
    if (!isGoldPromptWindow(win)) return value;
    const cb = args[1];
    answerGoldPrompt((pw) => {
      if (isFn(safeGet(win, 'answer'))) win.answer(pw);
      else if (isFn(cb)) cb(pw);
    });
    return value;
  };

  bot.askPasswordByWindow = promptByWindow;

  // Runs every step with the world screen: the box holds are settled against its wallet here.
  bot.ensureGoldHooks = (ws) => {
    bot.settleGoldBoxHolds(ws);
    if (!claimHost(bot, ws, OWNER, MARKER)) return;
    const alert = safeGet(ws, 'alert');
    if (isObj(alert)) {
      for (const name of ['confirm', 'confirmHtml']) {
        wrapFunction(bot, alert, name, MARKER, ws, OWNER, (b, _this, args) => b.handleGoldConfirm(args[0], args[1]));
      }
    }
    const input = safeGet(ws, 'input');
    if (isObj(input)) {
      wrapFunction(bot, input, 'askPassword', MARKER, ws, OWNER, (b, _this, args) => {
        if (b.handleGoldPasswordPrompt(args[0], args[1])) return true;
        if (!b.goldContextLive() || isGoldPasswordLabel(args[0])) return false;
        const original = safeGet(safeGet(input, 'askPassword'), '__bountyOriginal');
        if (!isFn(original) || !isFn(b.askPasswordByWindow)) return false;
        return { handled: true, value: b.askPasswordByWindow(original, _this, args) };
      });
    }
    markHost(ws, MARKER);
    bot.goldHookedWs = ws;
  };
}
