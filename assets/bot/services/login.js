// Login and reconnect: keeps the account in the game without clicks. It captures the login
// credential (memory only, never logged), notices dropped connections, restarts the game's
// login flow, logs in normally or by force, picks a line and a character, counts failed
// entries and backs off. One decision per call of handleReconnect.
import { errText, isFn, isObj, numOf, safeGet } from './util.js';
import { claimHost, markHost, wrapFunction } from './hooks.js';

export const FORCE_MAX_ATTEMPTS = 3;
export const FORCE_CYCLE_WAIT_MS = 12_000;
export const FORCE_COOLDOWN_MS = 300_000;
export const NORMAL_LOGIN_MAX_ATTEMPTS = 5;
export const RECONNECT_WAIT_TIMEOUT_MS = { master: 30_000, line: 45_000, entering: 50_000 };
export const RECONNECT_STUCK_TIMEOUT_MS = 30_000;
export const RECONNECT_RESTART_BACKOFF_MS = 15_000;
export const RECONNECT_DIAG_LOG_MS = 30_000;
export const CREDENTIAL_RESOLVE_TIMEOUT_MS = 15_000;
export const CREDENTIAL_RESOLVE_GAP_MS = 30_000;
export const PASSWORD_SESSION_TIMEOUT_MS = 12_000;
export const ENTER_ATTEMPT_GAP_MS = 10_000;
export const PICK_LINE_ATTEMPT_GAP_MS = 10_000;
export const WORLD_STABLE_MS = 60_000;
export const ENTER_FAIL_FORCE_AT = 2;
export const ENTER_FAIL_BACKOFF_MS = [0, 0, 0, 30_000, 60_000, 120_000, 300_000];
export const DECISION_GAP_MS = 2_500;
export const IP_LIMIT_WAIT_MS = 35_000;
export const IP_LIMIT_REST_MS = 90_000;
// A window that lands in another account's remembered session is logged out at most this often,
// and this many times for one account before the login counts as failed.
export const ACCOUNT_LOGOUT_GAP_MS = 15_000;
export const ACCOUNT_LOGOUT_MAX = 3;
const OWNER = '__bountyLoginHookOwner';
const MARKER = '__bountyLoginHooked';
const CONNECT_FAIL_TEXT = 'Liên kết máy chủ thất bại, vui lòng thiết lập lại mạng và thử lại.';

// "a followed within 40 by b": at most 40 characters other than a full stop between them.
const near = (a, b) => new RegExp(`${a}[^.]{0,40}?${b}`, 'i');
const DISCONNECT_PATTERNS = [
  /ngắt kết nối/i, /mất kết nối/i, near('kết nối', '(gián đoạn|bị ngắt|đã ngắt|không ổn định)'),
  near('connection', '(interrupted|lost|closed|dropped)'), /disconnected/i, /与服务器的连接已中断/, /账号在其他地方登录/,
  /đăng nhập ở nơi khác/i, /bị đăng xuất/i, /kicked/i,
];
const CONNECT_FAIL_PATTERNS = [
  /liên kết máy chủ thất bại/i, /thiết lập lại mạng/i, /không kết nối được máy chủ/i, /đăng nhập quá hạn/i,
  /kết nối máy chủ thất bại/i, /server connection (failed|lost)/i, /connection to (the )?server (failed|lost)/i,
  /与服务器连接失败/, /连接服务器失败/,
];
const LOGGED_IN_PATTERNS = [/tài khoản này đã đăng nhập/i, /tai khoan nay da dang nhap/i, /already logged in/i, /该账号已登录/, /账号已登录/];

export const isDisconnectText = (t) => DISCONNECT_PATTERNS.some((re) => re.test(String(t ?? '')));
export const isConnectFailText = (t) => {
  const s = String(t ?? '');
  if (/thông báo thất bại/i.test(s)) return false;
  return CONNECT_FAIL_PATTERNS.some((re) => re.test(s));
};
export const isAlreadyLoggedInText = (t) => LOGGED_IN_PATTERNS.some((re) => re.test(String(t ?? '')));

const secs = (ms) => Math.max(0, Math.ceil(ms / 1000));
const foldUser = (u) => String(u ?? '').trim().toLowerCase();
const hasBoth = (c) => isObj(c) && !!c.email && !!c.token;

export function install(bot) {
  const now = () => bot.clock.now();
  const fresh = () => ({
    savedCredential: null, tokenStale: false, needForceLogin: false, lastLoginErrorCode: '', lastLoginErrorAt: 0,
    lastLoginAttemptAt: 0, lastLoginAttemptMode: '', normalLoginAttempts: 0, nextNormalLoginAt: 0,
    forceAttempts: 0, forcePhase: '', forcePendingUntil: 0, nextForceAt: 0, forceCooldownUntil: 0,
    lastFlowStartAt: 0, disconnectedAt: 0, reconnectWaitKey: '', reconnectWaitSince: 0,
    reconnectProgressKey: '', reconnectProgressSince: 0, lastReconnectDiagAt: 0, lastReconnectRestartAt: 0,
    reconnectRestartCount: 0, lastEnterAttemptAt: 0, lastPickLineAttemptAt: 0, nextCredentialResolveAt: 0,
    enterFailures: 0, lastEnterFailureEpisode: 0, worldStableSince: 0, stage: '', lastTriedLineId: null,
    lastTriedLineLabel: '', fallbackExcludeLineId: null, fixedLineWarnedKey: '', reconnectBackoffUntil: 0,
    lastConnectPopupText: '', lastReconnectTs: 0, lastIpLimitWaitAt: 0, forceCooldownLogged: false,
    lastAccountLogoutAt: 0, wrongAccountLogouts: 0,
  });
  // The reconnect fields live in one record; the frame reads `stage` and `disconnectedAt`.
  bot.reconnectState = fresh();
  const rs = () => bot.reconnectState;
  const queue = (line) => bot.pendingReconnectLogs.push(line);
  const stageText = () => rs().stage || 'đăng nhập';
  const anyCounter = () => rs().enterFailures > 0 || rs().forceAttempts > 0 || rs().normalLoginAttempts > 0 || rs().needForceLogin;

  bot.isDisconnectText = isDisconnectText;
  bot.isConnectFailText = isConnectFailText;
  bot.isAlreadyLoggedInText = isAlreadyLoggedInText;

  const uiTexts = (node) => {
    try { return bot.collectUiText(node).join(' '); } catch { return ''; }
  };
  bot.detectAlreadyLoggedInUi = (flow) => {
    const alert = safeGet(flow, 'alert');
    const login = safeGet(flow, 'login');
    for (const n of [safeGet(alert, 'layer'), safeGet(login, 'root'), safeGet(login, 'warn')]) {
      if (n && isAlreadyLoggedInText(uiTexts(n))) return true;
    }
    return false;
  };
  bot.dismissDisconnectAlerts = (flow) => {
    const layer = safeGet(safeGet(flow, 'alert'), 'layer');
    const kids = safeGet(layer, 'children');
    let k = 0;
    for (const child of Array.isArray(kids) ? kids.slice() : []) {
      const t = uiTexts(child);
      if (isDisconnectText(t) || isConnectFailText(t) || isAlreadyLoggedInText(t)) {
        try { child.destroy(); k += 1; } catch { /* a node that cannot go stays */ }
      }
    }
    return k;
  };

  bot.captureCredential = (flow) => {
    let c = null;
    try { c = safeGet(flow, 'login')?.credential?.() || null; } catch { c = null; }
    if (!hasBoth(c)) c = safeGet(safeGet(flow, 'session'), 'o');
    if (!hasBoth(c)) return null;
    rs().savedCredential = { email: String(c.email), token: String(c.token) };
    return rs().savedCredential;
  };
  bot.hasCredential = (flow) => {
    if (hasBoth(rs().savedCredential)) return true;
    let c = null;
    try { c = safeGet(flow, 'login')?.credential?.() || null; } catch { c = null; }
    return hasBoth(c) || hasBoth(safeGet(safeGet(flow, 'session'), 'o'));
  };

  // The account the game session is logged in as: the running session's login, else the flow's
  // last accepted account; empty when the game does not say.
  bot.sessionLoginUser = (flow) => {
    const email = safeGet(safeGet(safeGet(flow, 'session'), 'o'), 'email');
    const user = String(email || safeGet(flow, 'account') || '').trim();
    return user;
  };

  // A window told to log in as one account may still hold a remembered session of another (a
  // browser profile keeps it across reloads): playing there would credit the wrong account. That
  // session is logged out and the login path takes over with the account the window was given.
  // Answers null when the session is the right one (or nothing is known), else the step's phase.
  bot.ensureSessionAccount = (flow, cfg, logs) => {
    const want = String(safeGet(cfg, 'autoLoginUsername') || '').trim();
    if (!want || !safeGet(cfg, 'autoLoginPassword') || !safeGet(cfg, 'running')) return null;
    const have = bot.sessionLoginUser(flow);
    const r = rs();
    if (!have || foldUser(have) === foldUser(want)) {
      if (have) r.wrongAccountLogouts = 0;
      return null;
    }
    const t = now();
    if (r.wrongAccountLogouts >= ACCOUNT_LOGOUT_MAX) {
      // The window keeps coming back to that account: the alt cannot be reached from here.
      return { ok: false, phase: `Đăng nhập thất bại: cửa sổ vẫn vào tài khoản "${have}" thay vì "${want}" sau ${ACCOUNT_LOGOUT_MAX} lần đăng xuất.` };
    }
    const phase = `Đang đăng xuất tài khoản "${have}" để đăng nhập "${want}"...`;
    if (r.lastAccountLogoutAt && t - r.lastAccountLogoutAt < ACCOUNT_LOGOUT_GAP_MS) return { ok: false, phase };
    r.lastAccountLogoutAt = t;
    r.wrongAccountLogouts += 1;
    logs.push(`🔐 [Auto-Login] Cửa sổ đang ở phiên đã nhớ của tài khoản "${have}", không phải "${want}" -> đăng xuất rồi đăng nhập "${want}".`);
    if (hasBoth(r.savedCredential) && foldUser(r.savedCredential.email) !== foldUser(want)) r.savedCredential = null;
    bot.savedSession = null;
    r.worldStableSince = 0;
    r.stage = 'login';
    r.lastFlowStartAt = t;
    try {
      flow.inWorld = false;
      flow.entering = false;
      flow.world = null;
    } catch { /* a read-only flow keeps its flags */ }
    try { flow.start(); } catch (err) { logs.push(`⚠️ [Auto-Login] flow.start() lỗi: ${errText(err)}`); }
    return { ok: false, phase };
  };

  bot.noteLoginError = (code) => {
    const c = String(code ?? '');
    if (!c) return;
    rs().lastLoginErrorCode = c;
    rs().lastLoginErrorAt = now();
    if (c === 'ERR_LOGIN_FAILED' || /token|expired|session/i.test(c)) rs().tokenStale = true;
    if (c === 'CLOSED' || c === 'TIMEOUT') {
      rs().lastConnectPopupText = CONNECT_FAIL_TEXT;
      queue(`⚠️ [Auto-Reconnect] Game báo: "${CONNECT_FAIL_TEXT}" (mã ${c}, giai đoạn ${stageText()}).`);
      if (['line', 'char', 'entering'].includes(rs().stage) || rs().lastEnterAttemptAt > 0) {
        bot.noteEnterFailure(rs().stage || 'entering', `máy chủ đóng/timeout (${c})`, null);
      }
    }
    if (c === 'ERR_LOGINED') {
      if (!rs().needForceLogin) queue('⚠️ [Auto-Login] Server báo tài khoản đã đăng nhập (ERR_LOGINED) -> sẽ tự chuyển sang Đăng nhập Bắt buộc (forceLogin).');
      rs().needForceLogin = true;
    }
  };

  bot.noteEnterFailure = (stage, reason, logs) => {
    const r = rs();
    const episode = Math.max(r.lastEnterAttemptAt, r.lastPickLineAttemptAt, r.lastLoginAttemptAt);
    if (episode > 0 && episode === r.lastEnterFailureEpisode) return false;
    r.lastEnterFailureEpisode = episode || now();
    r.enterFailures += 1;
    r.worldStableSince = 0;
    const idx = Math.min(r.enterFailures, ENTER_FAIL_BACKOFF_MS.length - 1);
    const backoff = ENTER_FAIL_BACKOFF_MS[idx];
    if (backoff > 0) r.reconnectBackoffUntil = now() + backoff;
    if (r.enterFailures >= ENTER_FAIL_FORCE_AT) r.needForceLogin = true;
    if (r.enterFailures >= 3 && r.lastTriedLineId !== null) r.fallbackExcludeLineId = r.lastTriedLineId;
    let next;
    if (r.enterFailures < 2) next = 'thử đăng nhập thường lại';
    else if (backoff <= 0) next = 'chuyển sang Đăng nhập Bắt buộc (forceLogin)';
    else next = `chờ ${secs(backoff)}s rồi Đăng nhập Bắt buộc (forceLogin) lại${r.fallbackExcludeLineId !== null ? ' ở kênh thường khác' : ''}`;
    let stagePart = `(giai đoạn: ${stage})`;
    if (r.lastTriedLineLabel) stagePart = `(giai đoạn: ${stage}, kênh đã thử: ${r.lastTriedLineLabel})`;
    const line = `⚠️ [Auto-Reconnect] Vào game thất bại lần ${r.enterFailures} ${stagePart}: ${reason} -> ${next}.`;
    if (Array.isArray(logs)) logs.push(line);
    else queue(line);
    return true;
  };

  bot.resetReconnectState = (logs) => {
    const r = rs();
    if (anyCounter() && Array.isArray(logs)) logs.push('✅ [Auto-Login] Đã vào lại trong game, reset bộ đếm đăng nhập lại/forceLogin.');
    Object.assign(r, {
      needForceLogin: false, lastLoginErrorCode: '', lastLoginErrorAt: 0, normalLoginAttempts: 0, nextNormalLoginAt: 0,
      forceAttempts: 0, forcePendingUntil: 0, nextForceAt: 0, forceCooldownUntil: 0, forceCooldownLogged: false, forcePhase: '',
      disconnectedAt: 0, reconnectWaitKey: '', reconnectWaitSince: 0, reconnectProgressKey: '', reconnectProgressSince: 0,
      reconnectRestartCount: 0, enterFailures: 0, lastEnterFailureEpisode: 0, fallbackExcludeLineId: null,
      fixedLineWarnedKey: '', reconnectBackoffUntil: 0, lastConnectPopupText: '', tokenStale: false,
      lastEnterAttemptAt: 0, lastPickLineAttemptAt: 0, nextCredentialResolveAt: 0,
    });
  };

  bot.noteWorldStable = (logs) => {
    const r = rs();
    if (!r.worldStableSince) r.worldStableSince = now();
    else if (now() - r.worldStableSince >= WORLD_STABLE_MS && anyCounter()) bot.resetReconnectState(logs);
  };

  bot.resolveCredential = async (flow, logs, cfg) => {
    const r = rs();
    const user = String(safeGet(cfg, 'autoLoginUsername') || '').trim();
    const password = String(safeGet(cfg, 'autoLoginPassword') || '');
    const held = r.savedCredential;
    if (user && password) {
      if (hasBoth(held) && held.email === user && !r.tokenStale) return held;
      if (now() < r.nextCredentialResolveAt) return hasBoth(held) && held.email === user ? held : null;
      r.nextCredentialResolveAt = now() + 8_000;
      r.tokenStale = false;
      const social = safeGet(safeGet(flow, 'o'), 'social');
      let token = '';
      if (social && social.enabled && isFn(social.passwordSession)) {
        logs.push(`🔐 [Auto-Login] Đang đăng nhập tự động tài khoản "${user}"...`);
        try {
          const ans = await bot.raceTimeout(social.passwordSession(user, password), PASSWORD_SESSION_TIMEOUT_MS);
          token = String(safeGet(safeGet(ans, 'session'), 'access_token') || '');
        } catch {
          token = '';
        }
      } else {
        logs.push(`🔐 [Auto-Login] Đang đăng nhập trực tiếp tài khoản "${user}"...`);
      }
      r.savedCredential = { email: user, token: token || bot.md5Hex(password) };
      return r.savedCredential;
    }
    const captured = bot.captureCredential(flow);
    if (captured && !r.tokenStale) return captured;
    if (hasBoth(held) && !r.tokenStale) return held;
    const social = safeGet(safeGet(flow, 'o'), 'social');
    if (social && isFn(social.accounts) && isFn(safeGet(flow, 'startSaved')) && now() >= r.nextCredentialResolveAt) {
      r.nextCredentialResolveAt = now() + CREDENTIAL_RESOLVE_GAP_MS;
      r.tokenStale = false;
      try {
        const list = Array.from(social.accounts() || []);
        const want = safeGet(bot.savedSession, 'account');
        const acc = list.find((a) => a && a.email === want) || list[0];
        logs.push('🔄 [Auto-Login] Làm mới token từ tài khoản đã lưu...');
        let timer;
        const timeout = new Promise((_, reject) => { timer = bot.clock.setTimeout(() => reject(new Error('làm mới token quá thời gian chờ')), CREDENTIAL_RESOLVE_TIMEOUT_MS); });
        try {
          await Promise.race([flow.startSaved(social, acc), timeout]);
        } finally {
          bot.clock.clearTimeout(timer);
        }
        const c = bot.captureCredential(flow);
        if (c) return c;
      } catch (err) {
        logs.push(`⚠️ [Auto-Login] Làm mới token thất bại: ${errText(err)}`);
      }
    }
    return hasBoth(r.savedCredential) ? r.savedCredential : null;
  };

  bot.startNormalLogin = (flow, cred, logs) => {
    const r = rs();
    r.normalLoginAttempts += 1;
    r.nextNormalLoginAt = now() + Math.min(30_000, 10_000 * r.normalLoginAttempts);
    r.stage = 'login';
    logs.push('🔄 [Auto-Login] Đăng nhập tài khoản đã lưu...');
    try { flow.doLogin(cred.email, cred.token, 'G'); } catch { /* the flow's state tells */ }
    return { ok: false, phase: 'Đang kết nối máy chủ...' };
  };

  bot.startForceLogin = (flow, cred, logs) => {
    const r = rs();
    r.forceAttempts += 1;
    r.stage = 'login';
    r.forcePhase = 'force_sent';
    r.forcePendingUntil = now() + FORCE_CYCLE_WAIT_MS;
    r.needForceLogin = false;
    logs.push(`🔄 [Auto-Login] Tài khoản còn kẹt phiên cũ -> Đăng nhập Bắt buộc (forceLogin) lần ${r.forceAttempts}/3...`);
    try {
      if (isFn(safeGet(flow, 'forceLogin'))) flow.forceLogin(cred.email, cred.token);
      else flow.doLogin(cred.email, cred.token, 'F');
    } catch { /* the flow's state tells */ }
    return { ok: false, phase: `Đang Đăng nhập Bắt buộc, chờ server nhả phiên cũ (${r.forceAttempts}/3)...` };
  };

  const popupsOf = (mc) => {
    const p = safeGet(safeGet(mc, 'screens'), 'popups');
    return Array.isArray(p) ? p : [];
  };
  bot.activeScreenName = (mc, flow) => {
    const a = safeGet(safeGet(mc, 'screens'), 'active');
    if (!a) return 'none';
    if (a === safeGet(flow, 'login')) return 'login';
    if (a === safeGet(flow, 'chars')) return 'chars';
    if (safeGet(safeGet(a, 'game'), 'quests')) return 'world';
    return String(safeGet(a, 'name') || safeGet(safeGet(a, 'constructor'), 'name') || 'unknown').slice(0, 40);
  };

  bot.maybeLogReconnectDiag = (logs, mc, flow, sessState, reason, force) => {
    const r = rs();
    if (!force && now() - r.lastReconnectDiagAt < RECONNECT_DIAG_LOG_MS) return;
    r.lastReconnectDiagAt = now();
    const names = popupsOf(mc).map((p) => String(safeGet(p, 'name') || safeGet(safeGet(p, 'constructor'), 'name') || 'popup').slice(0, 30)).join(',');
    const popup = r.lastConnectPopupText ? `, popup="${r.lastConnectPopupText}"` : '';
    logs.push(`🧭 [Auto-Reconnect] Chẩn đoán (${reason}): sessState=${sessState ?? 'none'}, active=${bot.activeScreenName(mc, flow)}, popups=[${names}], inWorld=${safeGet(flow, 'inWorld') === true}, entering=${safeGet(flow, 'entering') === true}, hasCredential=${bot.hasCredential(flow)}, needForceLogin=${r.needForceLogin}, forcePhase=${r.forcePhase || '-'}, forceAttempts=${r.forceAttempts}, normalAttempts=${r.normalLoginAttempts}, restartCount=${r.reconnectRestartCount}, enterFailures=${r.enterFailures}, stage=${r.stage || '-'}, lastLine=${r.lastTriedLineLabel || '-'}, backoffLeft=${secs(r.reconnectBackoffUntil - now())}s${popup}.`);
  };

  bot.isSceneDisconnected = (flow) => {
    const sess = safeGet(flow, 'session');
    if (safeGet(sess, 'state') !== 'world') return false;
    const scene = safeGet(sess, 'scene');
    return !scene || safeGet(scene, 'closed') === true || safeGet(scene, 'isOpen') === false;
  };

  bot.restartLoginFlow = (mc, flow, logs, reason) => {
    const r = rs();
    const since = now() - r.lastReconnectRestartAt;
    if (r.lastReconnectRestartAt && since < RECONNECT_RESTART_BACKOFF_MS) {
      return { ok: false, phase: `Đang chờ khởi động lại phiên đăng nhập (${secs(RECONNECT_RESTART_BACKOFF_MS - since)}s)...` };
    }
    bot.captureCredential(flow);
    const k = bot.dismissDisconnectAlerts(flow);
    r.lastReconnectRestartAt = now();
    r.lastFlowStartAt = r.lastReconnectRestartAt;
    r.reconnectRestartCount += 1;
    r.reconnectWaitKey = '';
    r.reconnectWaitSince = 0;
    r.reconnectProgressKey = '';
    r.reconnectProgressSince = 0;
    logs.push(`🔄 [Auto-Reconnect] ${reason} -> khởi động lại phiên đăng nhập (lần ${r.reconnectRestartCount}${k > 0 ? `, đã đóng ${k} popup ngắt kết nối còn sót` : ''})...`);
    bot.maybeLogReconnectDiag(logs, mc, flow, safeGet(safeGet(flow, 'session'), 'state'), reason, true);
    try {
      flow.inWorld = false;
      flow.entering = false;
      flow.world = null;
    } catch { /* a read-only flow keeps its flags */ }
    try { flow.start(); } catch (err) { logs.push(`⚠️ [Auto-Reconnect] flow.start() lỗi: ${errText(err)}`); }
    return { ok: false, phase: 'Đang mở lại màn hình đăng nhập...' };
  };

  bot.ensureLoginHooks = (flow) => {
    if (!claimHost(bot, flow, OWNER, MARKER)) return;
    wrapFunction(bot, flow, 'reportError', MARKER, flow, OWNER, (b, _t, [err, cb]) => b.loginHookReportError(flow, err, cb));
    const alert = safeGet(flow, 'alert');
    if (isObj(alert)) wrapFunction(bot, alert, 'info', MARKER, flow, OWNER, (b, _t, [text, cb]) => b.loginHookAlertInfo(flow, text, cb));
    wrapFunction(bot, flow, 'doLogin', MARKER, flow, OWNER, (b, _t, [email, token, mode]) => { b.loginHookLoginCall(email, token, mode || 'G'); return false; });
    wrapFunction(bot, flow, 'forceLogin', MARKER, flow, OWNER, (b, _t, [email, token]) => { b.loginHookLoginCall(email, token, 'F'); return false; });
    markHost(flow, MARKER);
  };
  bot.loginHookReportError = (flow, err, cb) => {
    const code = String(safeGet(err, 'code') ?? '');
    if (!code) return false;
    bot.noteLoginError(code);
    if (bot.__autoReconnectEnabled && ['ERR_LOGINED', 'CLOSED', 'TIMEOUT'].includes(code)) {
      try { if (isFn(safeGet(flow, 'hideWaiting'))) flow.hideWaiting(); } catch { /* nothing to hide */ }
      try { if (isFn(cb)) cb(''); } catch { /* the game's callback is its own */ }
      return true;
    }
    return false;
  };
  bot.loginHookAlertInfo = (flow, text, cb) => {
    if (!bot.__autoReconnectEnabled) return false;
    const r = rs();
    if (isAlreadyLoggedInText(text)) {
      bot.noteLoginError('ERR_LOGINED');
      return true;
    }
    if (isConnectFailText(text)) {
      r.lastConnectPopupText = String(text).trim().slice(0, 160);
      queue(`⚠️ [Auto-Reconnect] Game báo: "${r.lastConnectPopupText}" (giai đoạn ${stageText()}).`);
      if (['line', 'char', 'entering'].includes(r.stage) || r.lastEnterAttemptAt > 0) {
        bot.noteEnterFailure(r.stage || 'entering', 'popup liên kết máy chủ thất bại', null);
      }
      if (!r.disconnectedAt) r.disconnectedAt = now();
      return true;
    }
    if (bot.handleTowerEventPopup && bot.handleTowerEventPopup(text, cb)) return true;
    if (isDisconnectText(text)) {
      if (!r.disconnectedAt) {
        r.disconnectedAt = now();
        queue('⚠️ [Auto-Reconnect] Game báo ngắt kết nối -> tự đăng nhập lại, không chờ bấm popup.');
      }
      return true;
    }
    return false;
  };
  bot.loginHookLoginCall = (email, token, mode) => {
    const r = rs();
    r.lastLoginAttemptAt = now();
    r.lastLoginAttemptMode = mode || 'G';
    if (email && token) r.savedCredential = { email: String(email), token: String(token) };
  };

  bot.handleReconnect = async (mc, cfg, logs) => {
    const flow = safeGet(mc, 'flow');
    if (!flow) return { ok: false, phase: 'Đang tải Engine game...' };
    const r = rs();
    bot.__autoReconnectEnabled = !!(cfg && cfg.autoReconnect && cfg.running);
    bot.ensureLoginHooks(flow);
    logs.push(...bot.pendingReconnectLogs.splice(0));
    const t = now();
    if (r.lastReconnectTs && t - r.lastReconnectTs < DECISION_GAP_MS) {
      return { ok: false, phase: bot.lastReconnectPhase || 'Đang chờ phản hồi đăng nhập...' };
    }
    r.lastReconnectTs = t;
    const res = await decide(mc, flow, cfg || {}, logs);
    return res;
  };

  async function decide(mc, flow, cfg, logs) {
    const r = rs();
    const t = now();
    const sess = safeGet(flow, 'session');
    const state = String(safeGet(sess, 'state') || 'none');
    const screen = bot.activeScreenName(mc, flow);
    const popups = popupsOf(mc);
    const linesOpen = popups.some((p) => safeGet(p, 'name') === 'lines');
    const answer = (phase) => ({ ok: false, phase });

    // A line change the bot started itself is not a disconnect.
    const sw = safeGet(bot.merchantState, 'switching');
    const swLive = !!sw && !(numOf(sw.deadline) > 0 && t > numOf(sw.deadline));
    if (sw && !swLive) bot.merchantProcessSwitchTimer(logs);
    if (swLive && sw.socketLost && !sw.reconnectStarted) {
      const before = r.lastReconnectRestartAt;
      const res = bot.restartLoginFlow(mc, flow, logs, `Mất kết nối khi đang chuyển kênh (${sw.changeError}), đăng nhập lại vào kênh ${numOf(sw.targetLineId) + 1}`);
      sw.reconnectStarted = r.lastReconnectRestartAt !== before;
      return res;
    }
    if (swLive && !sw.socketLost) return answer(bot.merchantProcessSwitchTimer(logs) || 'Đang chuyển kênh thương nhân...');

    if (bot.isSceneDisconnected(flow) || (r.disconnectedAt && safeGet(flow, 'inWorld') === true)) {
      if (r.worldStableSince && t - r.worldStableSince >= WORLD_STABLE_MS) bot.resetReconnectState(logs);
      else if (r.lastEnterAttemptAt) {
        bot.noteEnterFailure('world', `scene đóng sau ${secs(t - r.lastEnterAttemptAt)}s kể từ khi chọn nhân vật, chưa vào world ổn định`, logs);
      }
      r.worldStableSince = 0;
      r.disconnectedAt = 0;
      return bot.restartLoginFlow(mc, flow, logs, 'Phát hiện ngắt kết nối (socket scene đã đóng)');
    }

    if (safeGet(flow, 'entering') === true || ['master', 'line', 'entering'].includes(state)) {
      const waitState = safeGet(flow, 'entering') === true ? 'entering' : state;
      const key = `${waitState}|${state}|${screen}`;
      if (r.reconnectWaitKey !== key) { r.reconnectWaitKey = key; r.reconnectWaitSince = t; }
      const limit = RECONNECT_WAIT_TIMEOUT_MS[waitState] || RECONNECT_STUCK_TIMEOUT_MS;
      const waited = t - r.reconnectWaitSince;
      if (waited >= limit) {
        if (waitState === 'line' || waitState === 'entering') {
          bot.noteEnterFailure(waitState, `kẹt ở trạng thái "${waitState}" quá ${secs(waited)}s không vào được world`, logs);
        }
        return bot.restartLoginFlow(mc, flow, logs, `Kẹt ở trạng thái kết nối "${waitState}" quá ${secs(waited)}s không tiến triển`);
      }
      bot.maybeLogReconnectDiag(logs, mc, flow, state, `đang chờ kết nối ${waitState}`, false);
      return answer(`Đang kết nối máy chủ (${state}, ${secs(waited)}s)...`);
    }
    r.reconnectWaitKey = '';
    r.reconnectWaitSince = 0;

    if (r.reconnectBackoffUntil > t) {
      bot.lastReconnectPhase = `Đang chờ vào lại game, lần ${r.enterFailures + 1}, thử lại sau ${secs(r.reconnectBackoffUntil - t)}s...`;
      return answer(bot.lastReconnectPhase);
    }

    const charsActive = screen === 'chars';
    if ((state === 'lines' || state === 'characters' || linesOpen || charsActive) && state !== 'failed') {
      if (r.forcePhase) logs.push('✅ [Auto-Login] forceLogin đã qua bước đăng nhập, đang chọn kênh/nhân vật...');
      r.forcePhase = '';
      r.forcePendingUntil = 0;
      r.needForceLogin = false;
    }

    const forcePending = r.forcePhase !== '' && t < r.forcePendingUntil;
    if (charsActive && state !== 'failed' && !forcePending) {
      let list = safeGet(safeGet(flow, 'chars'), 'characterList');
      if (!Array.isArray(list) || !list.length) list = safeGet(sess, 'characters');
      if (Array.isArray(list) && list.length) {
        if (r.lastEnterAttemptAt && t - r.lastEnterAttemptAt < ENTER_ATTEMPT_GAP_MS) {
          bot.maybeLogReconnectDiag(logs, mc, flow, state, 'chờ vào nhân vật', false);
          return answer('Đang chờ vào nhân vật...');
        }
        r.lastEnterAttemptAt = t;
        r.stage = 'entering';
        const want = String(cfg.preferredCharacterName || '').trim().toLowerCase();
        const ch = (want && list.find((c) => String(safeGet(c, 'name') || '').trim().toLowerCase() === want)) ||
          list.find((c) => safeGet(bot.savedSession, 'charId') !== undefined && safeGet(c, 'id') === safeGet(bot.savedSession, 'charId')) || list[0];
        logs.push(`🔄 [Auto-Login] Tự chọn nhân vật: ${ch.name}`);
        try { flow.enter(ch.id, ch.name); } catch { /* the state tells */ }
        return answer(`Đang vào nhân vật ${ch.name}...`);
      }
    }

    const lines = safeGet(sess, 'lines');
    if ((state === 'lines' || linesOpen) && Array.isArray(lines) && lines.length && state !== 'failed' && !forcePending) {
      const line = pickLine(lines, cfg, logs);
      const label = lineLabel(line);
      if (r.lastPickLineAttemptAt && t - r.lastPickLineAttemptAt < PICK_LINE_ATTEMPT_GAP_MS) {
        bot.maybeLogReconnectDiag(logs, mc, flow, state, 'chờ vào kênh', false);
        return answer(`Đang chờ vào kênh ${label}...`);
      }
      r.lastPickLineAttemptAt = t;
      r.stage = 'line';
      r.lastTriedLineId = line.id;
      r.lastTriedLineLabel = label;
      logs.push(`🔄 [Auto-Login] Tự chọn kênh: ${label} (ID ${numOf(line.id) + 1})`);
      try { flow.pickLine(line); } catch { /* the state tells */ }
      return answer(`Đang vào kênh ${label}...`);
    }

    if (state === 'failed' && !forcePending && bot.detectAlreadyLoggedInUi(flow)) {
      bot.noteLoginError('ERR_LOGINED');
      logs.push(...bot.pendingReconnectLogs.splice(0));
    }

    if (r.forcePhase === 'force_sent') {
      if (t < r.forcePendingUntil) return answer(`Đang chờ server nhả phiên cũ sau forceLogin (${secs(r.forcePendingUntil - t)}s)...`);
      const cred = await bot.resolveCredential(flow, logs, cfg);
      if (!cred || !safeGet(flow, 'login')) {
        r.forcePhase = '';
        bot.maybeLogReconnectDiag(logs, mc, flow, state, 'chưa có credential để tự đăng nhập', false);
        return answer('Chờ bạn đăng nhập lần đầu trên trình duyệt...');
      }
      r.forcePhase = 'normal_after_force';
      r.forcePendingUntil = now() + FORCE_CYCLE_WAIT_MS;
      r.needForceLogin = false;
      logs.push('⏳ [Auto-Login] Đã chờ đủ chu kỳ forceLogin -> tự đăng nhập thường lại để vào chọn kênh...');
      try { flow.doLogin(cred.email, cred.token, 'G'); } catch { /* the state tells */ }
      return answer('Đang đăng nhập lại sau forceLogin...');
    }
    if (r.forcePhase === 'normal_after_force') {
      if (r.needForceLogin) {
        r.forcePhase = '';
        r.nextForceAt = Math.max(r.nextForceAt, r.lastLoginErrorAt + (r.forceAttempts >= 2 ? 20_000 : 10_000));
      } else if (t < r.forcePendingUntil) {
        return answer(`Đang chờ kết quả đăng nhập sau forceLogin (${secs(r.forcePendingUntil - t)}s)...`);
      } else {
        r.forcePhase = '';
        r.nextNormalLoginAt = Math.max(r.nextNormalLoginAt, t + 5_000);
      }
    }

    if (r.needForceLogin) {
      if (r.forceAttempts >= FORCE_MAX_ATTEMPTS) {
        if (!r.forceCooldownUntil) {
          r.forceCooldownUntil = t + FORCE_COOLDOWN_MS;
          logs.push('⛔ [Auto-Login] Đã forceLogin 3 lần vẫn kẹt phiên, tạm dừng 5 phút để tránh spam server. Nếu vẫn không vào được, hãy kiểm tra tài khoản có đang mở ở nơi khác không.');
        }
        if (t < r.forceCooldownUntil) return answer(`forceLogin chưa thành công, đang chờ ${Math.ceil((r.forceCooldownUntil - t) / 60_000)} phút trước chu kỳ mới...`);
        r.forceAttempts = 0;
        r.forceCooldownUntil = 0;
        logs.push('🔄 [Auto-Login] Hết thời gian chờ, bắt đầu chu kỳ forceLogin mới...');
      }
      if (t < r.nextForceAt) return answer(`Tài khoản còn kẹt phiên cũ, chờ ${secs(r.nextForceAt - t)}s rồi forceLogin tiếp...`);
      if (!safeGet(flow, 'login')) {
        if (t - r.lastFlowStartAt >= 5_000) {
          r.lastFlowStartAt = t;
          try { flow.start(); } catch { /* tried again later */ }
        }
        return answer('Đang mở lại màn hình đăng nhập...');
      }
      const cred = await bot.resolveCredential(flow, logs, cfg);
      if (!cred) {
        bot.maybeLogReconnectDiag(logs, mc, flow, state, 'chưa có credential để tự đăng nhập', false);
        return answer('Chờ bạn đăng nhập lần đầu trên trình duyệt...');
      }
      return bot.startForceLogin(flow, cred, logs);
    }

    if (safeGet(flow, 'inWorld') !== true && screen !== 'login' && screen !== 'chars') {
      bot.captureCredential(flow);
      if (t - r.lastFlowStartAt < 5_000) return answer('Đang mở lại màn hình đăng nhập...');
      r.lastFlowStartAt = t;
      logs.push('🔄 [Auto-Reconnect] Phát hiện mất kết nối! Khởi động lại phiên đăng nhập...');
      try { flow.start(); } catch { /* tried again later */ }
      return answer('Đang mở lại màn hình đăng nhập...');
    }

    const loginScreen = !!safeGet(flow, 'login') && (screen === 'login' || state === 'failed');
    if (loginScreen && !linesOpen && ['none', 'idle', 'failed'].includes(state)) {
      const code = r.lastLoginErrorCode || 'failed';
      const ipLimit = /ip_limit/i.test(code);
      // A refusal backs the next login off whatever state the game went back to ("failed" or
      // "idle"): an error noted since the last login call counts as a refusal.
      const refused = state === 'failed' || (r.lastLoginErrorAt > 0 && r.lastLoginErrorAt >= r.lastLoginAttemptAt);
      if (refused && t < r.nextNormalLoginAt) {
        const left = secs(r.nextNormalLoginAt - t);
        return answer(ipLimit
          ? `⏳ Server báo giới hạn IP (${code}), chờ ${left}s để phiên cũ nhả rồi thử lại...`
          : `Đăng nhập chưa thành công (${code}), chờ ${left}s rồi thử lại...`);
      }
      if (refused && ipLimit) {
        const ipCode = r.lastLoginErrorCode || 'login_ip_limit';
        const justWaited = r.normalLoginAttempts > 0 && t >= r.nextNormalLoginAt && t - r.lastIpLimitWaitAt < 40_000;
        if (!justWaited && r.normalLoginAttempts > 0 && r.lastIpLimitWaitAt < r.lastLoginAttemptAt) {
          r.lastIpLimitWaitAt = t;
          r.nextNormalLoginAt = t + IP_LIMIT_WAIT_MS;
          logs.push(`⏳ [Auto-Login] Server báo giới hạn IP (${ipCode}) — chờ 35 giây để phiên cũ trên cùng IP giải phóng rồi tự đăng nhập lại (lần ${r.normalLoginAttempts})...`);
          return answer(`⏳ Server báo giới hạn IP (${ipCode}), chờ 35s để phiên cũ nhả rồi thử lại...`);
        }
        if (r.normalLoginAttempts >= 6) {
          r.normalLoginAttempts = 0;
          r.nextNormalLoginAt = t + IP_LIMIT_REST_MS;
          logs.push(`⚠️ [Auto-Login] Vẫn gặp ${ipCode} sau 6 lần thử (có thể đang mở quá số cửa sổ tối đa/IP của server). Nghỉ 90s rồi thử lại — hãy giảm Số luồng mở cùng lúc nếu đang bật cả nick chính!`);
          return answer(`⏳ Quá giới hạn IP (${ipCode}), nghỉ 90s rồi thử lại...`);
        }
      } else if (refused && r.normalLoginAttempts >= NORMAL_LOGIN_MAX_ATTEMPTS) {
        r.normalLoginAttempts = 0;
        r.nextNormalLoginAt = t + FORCE_COOLDOWN_MS;
        logs.push(`⛔ [Auto-Login] Đăng nhập thường thất bại nhiều lần (${code}), tạm dừng 5 phút. Đây không phải lỗi kẹt phiên nên không dùng forceLogin.`);
        return answer(`Đăng nhập thất bại (${code}), đang chờ trước khi thử lại...`);
      }
      const cred = await bot.resolveCredential(flow, logs, cfg);
      if (cred) return bot.startNormalLogin(flow, cred, logs);
      bot.maybeLogReconnectDiag(logs, mc, flow, state, 'chưa có credential để tự đăng nhập', false);
      return answer('Chờ bạn đăng nhập lần đầu trên trình duyệt...');
    }

    const creds = bot.hasCredential(flow);
    const fp = [state, screen, popups.length, safeGet(flow, 'inWorld') === true, safeGet(flow, 'entering') === true, r.needForceLogin,
      r.forcePhase || '-', Array.isArray(lines) ? lines.length : 0, Array.isArray(safeGet(sess, 'characters')) ? sess.characters.length : 0, creds].join('|');
    if (r.reconnectProgressKey !== fp) { r.reconnectProgressKey = fp; r.reconnectProgressSince = t; }
    if (t - r.reconnectProgressSince >= RECONNECT_STUCK_TIMEOUT_MS && !r.forcePhase &&
        t >= r.nextForceAt && t >= r.forceCooldownUntil && t >= r.nextNormalLoginAt) {
      return bot.restartLoginFlow(mc, flow, logs, `Kẹt ở trạng thái lạ "${state}" quá 30s không tiến triển`);
    }
    bot.maybeLogReconnectDiag(logs, mc, flow, state, 'chờ vào game', false);
    return answer('Chờ vào game...');
  }

  const lineLabel = (line) => (safeGet(line, 'name') ? String(line.name) : `Vibe ${numOf(safeGet(line, 'id')) + 1}`);
  const normal = (l) => !safeGet(l, 'guild') && !safeGet(l, 'auction');
  const open = (l) => numOf(safeGet(l, 'status')) !== 20 && (!(numOf(l.max) > 0) || numOf(l.clients) < numOf(l.max));
  const fewest = (list) => list.slice().sort((a, b) => numOf(a.clients) - numOf(b.clients))[0];

  function pickLine(lines, cfg, logs) {
    const r = rs();
    let pool = lines.filter(open);
    if (!pool.length) pool = lines;
    const pref = cfg.preferredLineId;
    const fixed = typeof pref === 'number' && pref >= 0;
    // A switch in progress, else the merchant cycle's current channel, decides the line.
    let merchantLine = safeGet(safeGet(bot.merchantState, 'switching'), 'targetLineId');
    if ((merchantLine === undefined || merchantLine === null) && cfg.runMode === 'merchant_only' && isFn(bot.merchantReconnectLineId)) {
      merchantLine = bot.merchantReconnectLineId();
    }
    let target = null;
    if (merchantLine !== undefined && merchantLine !== null) target = lines.find((l) => l.id === merchantLine) || null;
    const byMerchant = !!target;
    if (!target && fixed) target = lines.find((l) => numOf(l.id) === pref) || null;
    if (!target && bot.savedSession && bot.savedSession.lineId !== undefined) target = pool.find((l) => l.id === bot.savedSession.lineId) || null;
    if (!target) target = fewest(pool.filter(normal)) || pool[0];
    if (!byMerchant && r.fallbackExcludeLineId !== null && target && target.id === r.fallbackExcludeLineId) {
      if (fixed) {
        const key = `${target.id}|${r.enterFailures}`;
        if (r.fixedLineWarnedKey !== key) {
          r.fixedLineWarnedKey = key;
          logs.push(`⚠️ [Auto-Reconnect] Kênh cố định ${lineLabel(target)} vừa rớt khi vào world nhưng cấu hình kênh đang cố định nên tool giữ nguyên kênh này. Muốn tool tự đổi kênh dự phòng, hãy đặt ô kênh thành "Tự động".`);
        }
      } else {
        const alt = fewest(lines.filter((l) => normal(l) && open(l) && l.id !== r.fallbackExcludeLineId));
        if (alt) {
          logs.push(`🔄 [Auto-Reconnect] Kênh ${lineLabel(target)} rớt lặp lại khi vào world -> thử kênh dự phòng ${lineLabel(alt)}.`);
          target = alt;
        }
      }
    }
    return target;
  }

  bot.resetForAccountSwitch = () => {
    rs().savedCredential = null;
    bot.savedSession = null;
    rs().tokenStale = false;
    rs().wrongAccountLogouts = 0;
    rs().lastAccountLogoutAt = 0;
    bot.resetReconnectState(null);
    bot.lastReconnectPhase = '';
    if (isFn(bot.resetBountyFilterState)) bot.resetBountyFilterState();
    if (isFn(bot.resetBountyJobLogs)) bot.resetBountyJobLogs();
    bot.busy = false;
    bot.busySince = 0;
    for (const name of ['resetXcdsFlag', 'resetOtherQuestFlag', 'resetMerchantFlag', 'resetPetFusionFlag', 'resetMystreFlag', 'resetVipShopFlag']) {
      try { if (isFn(bot[name])) bot[name](); } catch { /* each reset is independent */ }
    }
  };
}
