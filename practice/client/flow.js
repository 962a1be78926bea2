// The login flow: login screen → master login → line list → line pick → character list →
// character pick → entering → world. One session object per start(); answers that arrive
// for an older session are dropped.

import { md5Hex } from '../server/md5.js';
import { createNode } from './ui_nodes.js';
import { createWorldScreen } from './world_screen.js';

/** How long after a forced login the game logs in normally by itself (unless a world is left). */
export const FORCE_FOLLOW_UP_MS = 9900;
/** A request without an answer for this long fails as "TIMEOUT". */
export const CALL_TIMEOUT_MS = 10000;
/** Loading the map between the character pick and the world. */
export const ENTER_LOAD_MS = 600;

export const STORAGE_ACCOUNTS = 'practice.accounts';
export const STORAGE_LAST = 'practice.lastSession';

export const LOGIN_TEXTS = {
  ERR_LOGINED: 'Tài khoản này đã đăng nhập, hãy chờ phiên cũ thoát hoặc dùng Đăng nhập bắt buộc.',
  ERR_LOGIN_FAILED: 'Sai tài khoản hoặc mật khẩu.',
  ERR_TOKEN_EXPIRED: 'Phiên đăng nhập đã hết hạn, vui lòng đăng nhập lại.',
  login_ip_limit: 'Số cửa sổ đăng nhập trên địa chỉ IP này đã đạt giới hạn.',
  CLOSED: 'Liên kết máy chủ thất bại, vui lòng thiết lập lại mạng và thử lại.',
  TIMEOUT: 'Liên kết máy chủ thất bại, vui lòng thiết lập lại mạng và thử lại.',
};
export const DISCONNECT_TEXT = 'Mất kết nối với máy chủ, vui lòng đăng nhập lại.';
export const KICKED_TEXT = 'Tài khoản đã đăng nhập ở nơi khác, bạn bị đăng xuất.';

export function createFlow(ctx) {
  const { clock, server, screens, storage, alertHost } = ctx;

  const flow = {
    session: null,
    inWorld: false,
    entering: false,
    world: null,
    account: '',
    login: null,
    chars: { characterList: [] },
    alert: alertHost,
    waiting: false,
    o: { social: null },
    listeners: new Set(),
  };

  const changed = () => { for (const fn of flow.listeners) { try { fn(flow); } catch { /* view errors stay in the view */ } } };
  flow.onChange = (fn) => { flow.listeners.add(fn); return () => flow.listeners.delete(fn); };

  const readJson = (key, fallback) => {
    try { return JSON.parse(storage.getItem(key) || '') ?? fallback; } catch { return fallback; }
  };
  const savedAccounts = () => (Array.isArray(readJson(STORAGE_ACCOUNTS, [])) ? readJson(STORAGE_ACCOUNTS, []) : []);
  const saveAccount = (email, token) => {
    const list = savedAccounts().filter((a) => a && a.email !== email);
    list.unshift({ email, token });
    storage.setItem(STORAGE_ACCOUNTS, JSON.stringify(list.slice(0, 5)));
  };
  const saveLast = (patch) => storage.setItem(STORAGE_LAST, JSON.stringify({ ...readJson(STORAGE_LAST, {}), ...patch }));
  flow.savedLast = () => readJson(STORAGE_LAST, null);

  // Requests of the flow fail as CLOSED when the socket drops and TIMEOUT when they hang.
  const call = (sess, name, args) => new Promise((resolve, reject) => {
    const timer = clock.setTimeout(() => reject(Object.assign(new Error('TIMEOUT'), { code: 'TIMEOUT' })), CALL_TIMEOUT_MS);
    sess.conn.call(name, args).then(
      (v) => { clock.clearTimeout(timer); resolve(v); },
      (e) => { clock.clearTimeout(timer); reject(Object.assign(e instanceof Error ? e : new Error(String(e)), { code: e?.code || 'CLOSED' })); },
    );
  });

  const current = (sess) => flow.session === sess;

  function setState(sess, state) {
    sess.state = state;
    changed();
  }

  function removeLinesPopup() {
    for (let i = screens.popups.length - 1; i >= 0; i--) if (screens.popups[i].name === 'lines') screens.popups.splice(i, 1);
  }

  function loginScreen() {
    const root = createNode('LoginScreen');
    const warn = root.addChild(createNode('LoginWarn', ''));
    const form = { email: '', password: '' };
    return {
      name: 'login',
      root,
      warn,
      form,
      // What the user typed: the game logs in with the MD5 hex of the password.
      credential() {
        return form.email && form.password ? { email: form.email, token: md5Hex(form.password) } : null;
      },
      fill(email, password) {
        form.email = String(email || '').trim();
        form.password = String(password || '');
        changed();
      },
      submit(mode = 'G') {
        const cred = this.credential();
        if (!cred) { warn.setText('Hãy nhập tài khoản và mật khẩu.'); changed(); return false; }
        warn.setText('');
        if (mode === 'F') flow.forceLogin(cred.email, cred.token);
        else flow.doLogin(cred.email, cred.token, 'G');
        return true;
      },
    };
  }

  /** Opens a fresh login screen with a new connection; the old session is logged out. */
  flow.start = () => {
    const old = flow.session;
    if (old) {
      old.closedByStart = true;
      old.close();
    }
    const conn = server.connect({ ip: ctx.ip });
    const sess = {
      state: 'idle', scene: null, lines: [], characters: [], o: { email: '', token: '' }, conn, auto: null,
      close() { sess.conn.close('logout'); },
    };
    conn.onPush('kicked', () => { sess.kicked = true; });
    conn.onClose((reason) => onConnClosed(sess, reason));
    flow.session = sess;
    flow.login = loginScreen();
    flow.chars = { characterList: [] };
    flow.waiting = false;
    removeLinesPopup();
    screens.active = flow.login;
    changed();
    return sess;
  };

  function onConnClosed(sess, reason) {
    if (!current(sess) || sess.closedByStart) return;
    if (sess.state === 'world') {
      // The world stays on screen with a closed scene until the flow is started again.
      if (sess.scene) { sess.scene.closed = true; sess.scene.isOpen = false; }
      sess.world?.onDisconnected();
      flow.alert.info(sess.kicked || reason === 'kicked' ? KICKED_TEXT : DISCONNECT_TEXT, () => flow.start());
      changed();
      return;
    }
    if (['master', 'line', 'entering'].includes(sess.state)) {
      flow.entering = false;
      fail(sess, 'CLOSED');
    }
  }

  function fail(sess, code, message) {
    flow.waiting = false;
    setState(sess, 'failed');
    screens.active = flow.login;
    removeLinesPopup();
    flow.reportError({ code, message: message || LOGIN_TEXTS[code] || code }, () => {});
  }

  /** The game's error display; the text depends on the code. */
  flow.reportError = (err, cb) => {
    flow.hideWaiting();
    const text = (err && LOGIN_TEXTS[err.code]) || err?.message || 'Đăng nhập thất bại.';
    flow.alert.info(text, () => { if (typeof cb === 'function') cb(''); });
  };

  flow.hideWaiting = () => { flow.waiting = false; changed(); };

  /** Logs in; mode "F" forces the server to drop an old session of the account. */
  flow.doLogin = (email, token, mode = 'G') => {
    const sess = flow.session && !flow.session.conn.open ? flow.start() : (flow.session || flow.start());
    sess.o = { email: String(email || ''), token: String(token || '') };
    flow.waiting = true;
    setState(sess, 'master');
    call(sess, 'login', [sess.o.email, sess.o.token, mode === 'F' ? 'F' : 'G']).then((res) => {
      if (!current(sess) || sess.state !== 'master') return;
      if (!res?.ok) { fail(sess, res?.code || 'ERR_LOGIN_FAILED'); return; }
      flow.waiting = false;
      if (res.forced) {
        setState(sess, 'idle');
        clock.setTimeout(() => {
          if (current(sess) && !flow.world && (sess.state === 'idle' || sess.state === 'failed')) flow.doLogin(sess.o.email, sess.o.token, 'G');
        }, FORCE_FOLLOW_UP_MS);
        return;
      }
      flow.account = sess.o.email;
      saveAccount(sess.o.email, res.token);
      saveLast({ email: sess.o.email });
      sess.lines = res.lines;
      screens.popups.push({ name: 'lines', lines: sess.lines });
      setState(sess, 'lines');
      if (sess.auto && sess.auto.lineId != null) {
        const line = sess.lines.find((l) => l.id === sess.auto.lineId) || sess.lines[0];
        clock.setTimeout(() => { if (current(sess) && sess.state === 'lines') flow.pickLine(line); }, 300);
      }
    }, (err) => {
      if (current(sess) && sess.state === 'master') fail(sess, err.code === 'TIMEOUT' ? 'TIMEOUT' : 'CLOSED');
    });
  };

  flow.forceLogin = (email, token) => flow.doLogin(email, token, 'F');

  flow.pickLine = (line) => {
    const sess = flow.session;
    if (!sess || !line) return;
    removeLinesPopup();
    setState(sess, 'line');
    call(sess, 'pickLine', [Number(line.id)]).then((res) => {
      if (!current(sess) || sess.state !== 'line') return;
      if (!res?.ok) {
        screens.popups.push({ name: 'lines', lines: sess.lines });
        setState(sess, 'lines');
        flow.alert.info(res?.text || 'Không vào được kênh.', () => {});
        return;
      }
      sess.lineId = res.lineId;
      saveLast({ lineId: res.lineId });
      sess.characters = res.characters;
      flow.chars = { name: 'chars', characterList: res.characters };
      screens.active = flow.chars;
      setState(sess, 'characters');
      if (sess.auto) {
        const ch = res.characters.find((c) => c.id === sess.auto.charId) || res.characters[0];
        sess.auto = null;
        clock.setTimeout(() => { if (current(sess) && sess.state === 'characters') flow.enter(ch.id, ch.name); }, 300);
      }
    }, (err) => {
      if (current(sess) && sess.state === 'line') fail(sess, err.code === 'TIMEOUT' ? 'TIMEOUT' : 'CLOSED');
    });
  };

  flow.enter = (id, name) => {
    const sess = flow.session;
    if (!sess) return;
    flow.entering = true;
    setState(sess, 'entering');
    call(sess, 'enter', [Number(id)]).then((res) => {
      if (!current(sess) || sess.state !== 'entering') return;
      if (!res?.ok) {
        flow.entering = false;
        setState(sess, 'characters');
        flow.alert.info(res?.text || 'Không vào được nhân vật.', () => {});
        return;
      }
      const ws = createWorldScreen({ ...ctx, flow, conn: sess.conn, snapshot: res.snapshot });
      sess.world = ws;
      enterWhenLoaded(sess, ws, () => {
        sess.scene = { closed: !sess.conn.open, isOpen: sess.conn.open };
        saveLast({ email: flow.account, lineId: sess.lineId, charId: Number(id), charName: name || res.snapshot.player.name });
        flow.entering = false;
      });
    }, (err) => {
      if (current(sess) && sess.state === 'entering') { flow.entering = false; fail(sess, err.code === 'TIMEOUT' ? 'TIMEOUT' : 'CLOSED'); }
    });
  };

  // The world view becomes the active screen once it has loaded, unless the session moved on
  // meanwhile; `before` records what the entry leaves behind.
  function enterWhenLoaded(sess, ws, before) {
    clock.setTimeout(() => {
      if (!current(sess) || sess.state !== 'entering') return;
      before();
      flow.inWorld = true;
      flow.world = ws;
      screens.active = ws;
      setState(sess, 'world');
      ws.onEntered();
    }, server.scale(ENTER_LOAD_MS));
  }

  // The in-world channel change: leaving closes the world view (the connection stays), and
  // entering another channel builds a fresh world on the same connection.
  flow.dropLine = () => {
    const sess = flow.session;
    if (!sess || sess.state !== 'world' || !sess.conn.open) return Promise.resolve(false);
    sess.world?.onDisconnected();
    flow.inWorld = false;
    flow.world = null;
    screens.active = { name: 'switching' };
    setState(sess, 'switching');
    return call(sess, 'dropLine', []).then((res) => !!res?.ok);
  };
  flow.changeLine = (line) => {
    const sess = flow.session;
    if (!sess || sess.state !== 'switching') return Promise.reject(new Error('Không ở trạng thái đổi kênh.'));
    return call(sess, 'changeLine', [Number(line?.id ?? line)]).then((res) => {
      if (!res?.ok) throw new Error(res?.text || 'Không vào được kênh.');
      if (!current(sess) || sess.state !== 'switching') return false;
      sess.lineId = res.snapshot.lineId;
      const ws = createWorldScreen({ ...ctx, flow, conn: sess.conn, snapshot: res.snapshot });
      sess.world = ws;
      setState(sess, 'entering');
      enterWhenLoaded(sess, ws, () => saveLast({ lineId: sess.lineId }));
      return true;
    });
  };

  // The social login: password sessions and the accounts saved in this page's storage.
  flow.o.social = {
    enabled: true,
    passwordSession(user, password) {
      const sess = flow.session && flow.session.conn.open ? flow.session : flow.start();
      return call(sess, 'passwordSession', [String(user || ''), String(password || '')]).then((res) => {
        if (!res?.ok) throw Object.assign(new Error(res?.code || 'ERR_LOGIN_FAILED'), { code: res?.code });
        saveAccount(String(user), res.session.access_token);
        return { session: { access_token: res.session.access_token } };
      });
    },
    accounts: () => savedAccounts().map((a) => ({ email: a.email, token: a.token })),
  };

  /** Logs in with a saved account; resolves once the login has been answered. */
  flow.startSaved = (social, account) => new Promise((resolve) => {
    const acc = account || savedAccounts()[0];
    if (!acc?.email || !acc?.token) { resolve(false); return; }
    flow.doLogin(acc.email, acc.token, 'G');
    const sess = flow.session;
    const off = flow.onChange(() => {
      if (!current(sess) || sess.state !== 'master') { off(); resolve(current(sess) && sess.state !== 'failed'); }
    });
  });

  /** What the page does when it loads: with a saved session it logs in and enters by itself. */
  flow.boot = () => {
    const sess = flow.start();
    const last = flow.savedLast();
    const acc = last?.email ? savedAccounts().find((a) => a.email === last.email) : null;
    if (!acc) return false;
    sess.auto = { lineId: Number.isInteger(last.lineId) ? last.lineId : 0, charId: last.charId || 0 };
    flow.startSaved(flow.o.social, acc);
    return true;
  };

  return flow;
}
