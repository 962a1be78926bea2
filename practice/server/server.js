// The game server model: accounts, characters, lines, login sessions and the world's rules.
// Clients reach it only through connections; every answer and push goes over the clock.

import { md5Hex } from './md5.js';
import { createConnection, NetError, NO_ANSWER } from './connection.js';
import {
  MAPS, NPCS, CREATURES, mapById, npcById, creatureById, itemById, TIMED_PASSES,
  ITEM_TRANSPORT, ITEM_TRANSPORT_SENIOR, ITEM_CALLBOARD, CALLBOARD_NPC_ID,
} from './data.js';
import { installBagRules } from './bag.js';
import { installQuestRules } from './quests.js';
import { installSceneRules } from './scene.js';
import { installXcdsRules } from './xcds.js';
import { installQuestBookRules } from './quest_book.js';
import { installChannelRules } from './channels.js';
import { installMerchantRules } from './merchant.js';
import { installVipShopRules } from './vip_shop.js';
import { installStarWarRules } from './star_war.js';
import { installTowerRules } from './tower.js';
import { installStarPalaceRules } from './star_palace.js';
import { installMysteryRules } from './mystery.js';
import { installSoulRules } from './souls.js';
import { installPetBattleRules } from './pet_battle.js';
import { installBossRules } from './bosses.js';
import { installLifeRules } from './life.js';
import { installFarmRules } from './farm.js';
import { installLoopRules } from './loops.js';
import { installEnvoyRules } from './envoy.js';
import { installHerbRules } from './herbs.js';
import { installPetFusionRules } from './pet_fusion.js';
import { installLoopBossRules } from './loop_bosses.js';

import { FORCE_RELEASE_MS } from './rules.js';

export { NPC_REACH, FORCE_RELEASE_MS, CHARM_GOLD_PRICE, serverDayKey } from './rules.js';

function newLedger() {
  return {
    logins: 0, forceLogins: 0, loginRefusals: {}, kicks: 0, enters: 0, disconnects: 0,
    boardReads: 0, boardRefusals: 0, redraws: 0, flagsSpent: {},
    questsTaken: 0, takeRefusals: 0, questsTurnedIn: 0, remoteTurnIns: 0, unconfirmedTurnIns: 0, finishRefusals: 0,
    kills: 0, battles: 0, teleports: 0, teleportRefusals: 0, goldSpent: 0,
    unlockAttempts: 0, unlockFailures: 0, itemDataRequests: 0, unopenedDialogs: 0, unanswered: 0, refusals: [],
  };
}

/** Builds the server for one scenario. */
export function createServer({ clock, cfg, rng }) {
  const scale = (ms) => Math.max(0, Math.round(ms * cfg.timeScale));
  const server = {
    cfg, clock, rng, scale,
    accounts: new Map(), // email -> account
    characters: new Map(), // id -> character
    sessions: new Map(), // email -> { conn, state, charId, lineId, heldUntil }
    lines: [],
    connections: new Set(),
    ledger: newLedger(),
    handlers: new Map(),
    maps: MAPS, npcs: NPCS, creatures: CREATURES,
  };

  server.on = (name, fn, { world = true } = {}) => server.handlers.set(name, { fn, world });
  server.refuse = (name, reason, extra = {}) => {
    const entry = { name, reason, at: clock.now(), ...extra };
    server.ledger.refusals.push(entry);
    if (server.ledger.refusals.length > 500) server.ledger.refusals.shift();
    return entry;
  };

  const latency = () => {
    const base = Math.max(0, cfg.latencyMs);
    const slow = cfg.faultSet.has('slow') ? cfg.slowMs : 0;
    return { up: base / 2, down: base / 2 + slow, push: base / 2 };
  };

  /** A new client connection from a window at an address. */
  server.connect = ({ ip = '127.0.0.1' } = {}) => {
    const conn = createConnection({ clock, latency, ip, handle: (c, name, args, oneWay) => dispatch(c, name, args, oneWay) });
    conn.session = null; // { email, charId } once logged in on this connection
    server.connections.add(conn);
    conn.onClose((reason) => {
      server.connections.delete(conn);
      const email = conn.session?.email;
      const sess = email && server.sessions.get(email);
      if (sess && sess.conn === conn) {
        // A dropped client keeps its session on the server for a while; a login meanwhile
        // is refused as already logged in until it times out or is forced out.
        if (sess.state === 'world') {
          const line = server.lines[sess.lineId];
          if (line) line.clients = Math.max(0, line.clients - 1);
          server.ledger.disconnects++;
        }
        server.scene.leave(sess.charId);
        sess.conn = null;
        sess.heldUntil = reason === 'logout' || reason === 'kicked' ? clock.now() : clock.now() + cfg.sessionHoldMs;
        sess.state = 'held';
      }
    });
    return conn;
  };

  function liveSession(email) {
    const s = server.sessions.get(email);
    if (!s) return null;
    if (s.conn && s.conn.open) return s;
    if (s.heldUntil > clock.now()) return s;
    server.sessions.delete(email);
    return null;
  }
  server.liveSession = liveSession;

  function dispatch(conn, name, args, oneWay) {
    const h = server.handlers.get(name);
    if (!h) {
      if (oneWay) return undefined;
      throw new NetError(`unknown message ${name}`, 'UNKNOWN');
    }
    let ch = null;
    if (h.world) {
      const sess = conn.session && server.sessions.get(conn.session.email);
      if (!sess || sess.conn !== conn || sess.state !== 'world') {
        if (oneWay) return undefined;
        throw new NetError('not in world', 'NOT_IN_WORLD');
      }
      ch = server.characters.get(sess.charId);
    }
    // Faults of a game that keeps a client waiting: a click on an NPC that never opens its
    // dialog, and requests that are never answered.
    if (name === 'clickNpc' && cfg.faultSet.has('noDialog')) { server.ledger.unopenedDialogs++; return undefined; }
    if (!oneWay && cfg.faultSet.has('noAnswer') && cfg.noAnswerSet.has(name)) { server.ledger.unanswered++; return NO_ANSWER; }
    // The answer lost on the way back: the request still takes effect.
    if (!oneWay && cfg.faultSet.has('lostAnswer') && cfg.noAnswerSet.has(name)) {
      server.ledger.unanswered++;
      h.fn({ conn, ch, args, oneWay });
      return NO_ANSWER;
    }
    return h.fn({ conn, ch, args, oneWay });
  }

  // Login: the token is the MD5 hex of the password or an access token the server issued.
  server.on('login', ({ conn, args }) => {
    const [email, token, mode] = args;
    const account = server.accounts.get(String(email || ''));
    const refuse = (code) => {
      server.ledger.loginRefusals[code] = (server.ledger.loginRefusals[code] || 0) + 1;
      server.refuse('login', code);
      return { ok: false, code };
    };
    if (!account) return refuse('ERR_LOGIN_FAILED');
    if (token !== account.passwordDigest) {
      const tok = server.checkToken(account, token);
      if (tok === 'bad') return refuse('ERR_LOGIN_FAILED');
      if (tok === 'expired') return refuse('ERR_TOKEN_EXPIRED');
    }
    const held = liveSession(account.email);
    if (mode === 'F') {
      server.ledger.forceLogins++;
      if (held && held.conn !== conn) {
        if (held.conn) { server.ledger.kicks++; held.conn.push('kicked', []); const old = held.conn; clock.setTimeout(() => old.close('kicked'), 50); }
        held.heldUntil = clock.now() + FORCE_RELEASE_MS;
        held.conn = null;
        held.state = 'held';
      }
      return { ok: true, forced: true };
    }
    if (held && held.conn !== conn) return refuse('ERR_LOGINED');
    const sameIp = [...server.sessions.keys()].filter((e) => {
      const s = liveSession(e);
      return s && e !== account.email && s.ip === conn.ip;
    });
    if (sameIp.length >= cfg.ipLimit) return refuse('login_ip_limit');
    const access = server.issueToken(account.email);
    server.sessions.set(account.email, { conn, ip: conn.ip, state: 'login', charId: 0, lineId: -1, heldUntil: 0 });
    conn.session = { email: account.email, charId: 0 };
    server.ledger.logins++;
    return { ok: true, token: access, lines: server.lines.map((l) => ({ ...l })) };
  }, { world: false });

  // Access tokens carry their expiry and a digest keyed by the server's token secret and the
  // account's password digest, so they survive a page reload (a new server instance) and die
  // with a password change.
  const tokenSig = (account, exp) => md5Hex(`${cfg.tokenSecret}|${account.email}|${exp}|${account.passwordDigest}`);
  server.issueToken = (email) => {
    const account = server.accounts.get(email);
    const exp = (clock.now() + cfg.tokenTtlMs).toString(16);
    return `${exp}.${tokenSig(account, exp)}`;
  };
  server.checkToken = (account, token) => {
    const [exp, sig] = String(token || '').split('.');
    if (!exp || !sig || sig !== tokenSig(account, exp)) return 'bad';
    return parseInt(exp, 16) > clock.now() ? 'ok' : 'expired';
  };

  // The social login: a password session hands out an access token.
  server.on('passwordSession', ({ args }) => {
    const [email, password] = args;
    const account = server.accounts.get(String(email || ''));
    if (!account || md5Hex(password) !== account.passwordDigest) {
      server.refuse('passwordSession', 'ERR_LOGIN_FAILED');
      return { ok: false, code: 'ERR_LOGIN_FAILED' };
    }
    return { ok: true, session: { access_token: server.issueToken(account.email) } };
  }, { world: false });

  const ownSession = (conn) => {
    const email = conn.session?.email;
    const s = email && server.sessions.get(email);
    return s && s.conn === conn ? s : null;
  };

  server.on('pickLine', ({ conn, args }) => {
    const sess = ownSession(conn);
    if (!sess) return { ok: false, code: 'CLOSED' };
    const line = server.lines[Number(args[0])];
    if (!line) return { ok: false, code: 'LINE_UNKNOWN', text: 'Kênh không tồn tại.' };
    if (line.status === 20) return { ok: false, code: 'LINE_MAINTAIN', text: 'Kênh đang bảo trì, vui lòng chọn kênh khác.' };
    if (line.clients >= line.max) return { ok: false, code: 'LINE_FULL', text: 'Kênh đã đầy, vui lòng chọn kênh khác.' };
    sess.lineId = line.id;
    sess.state = 'line';
    const account = server.accounts.get(conn.session.email);
    return { ok: true, lineId: line.id, characters: account.characterIds.map((id) => charRow(server.characters.get(id))) };
  }, { world: false });

  server.on('enter', ({ conn, args }) => {
    const sess = ownSession(conn);
    if (!sess || sess.lineId < 0) return { ok: false, code: 'CLOSED' };
    const account = server.accounts.get(conn.session.email);
    const id = Number(args[0]);
    if (!account.characterIds.includes(id)) return { ok: false, code: 'ERR_NO_CHARACTER', text: 'Nhân vật không tồn tại.' };
    const ch = server.characters.get(id);
    sess.state = 'world';
    sess.charId = id;
    conn.session.charId = id;
    ch.goldLocked = !!account.goldDigest;
    // The second-level password shares the gold password and closes with it at each entry.
    ch.delPass = !account.goldDigest;
    server.lines[sess.lineId].clients++;
    server.ledger.enters++;
    server.scene.enter(ch, conn);
    if (cfg.faultSet.has('drop')) {
      clock.setTimeout(() => { if (conn.open && sess.conn === conn) server.dropConnection(conn); }, cfg.dropAfterMs);
    }
    return { ok: true, snapshot: server.snapshot(ch, sess) };
  }, { world: false });

  server.on('logout', ({ conn }) => { conn.close('logout'); }, { world: false });

  /** Drops a client's socket as a network fault would. */
  server.dropConnection = (conn) => conn.close('dropped');

  server.snapshot = (ch, sess) => ({
    player: playerRow(ch),
    lineId: sess.lineId,
    mapId: ch.mapId, x: ch.x, y: ch.y,
    bag: server.bagRows(ch),
    quests: server.questRows(ch),
    finishedQuests: [...ch.finished],
    goldLocked: ch.goldLocked,
    souls: server.soulView ? server.soulView(ch) : null,
  });

  server.bagRows = (ch) => ch.bag.map((s) => ({ ...s }));
  server.itemCount = (ch, tid) => ch.bag.filter((s) => s.tid === tid).reduce((n, s) => n + s.num, 0);
  server.addItem = (ch, tid, n) => {
    let slot = ch.bag.find((s) => s.tid === tid);
    if (!slot) { slot = { sid: ch.nextSid++, itemId: ch.nextSid * 100 + tid, tid, num: 0 }; ch.bag.push(slot); }
    slot.num += n;
  };
  server.removeItem = (ch, tid, n) => {
    if (server.itemCount(ch, tid) < n) return false;
    let left = n;
    for (const s of ch.bag) {
      if (s.tid !== tid || left <= 0) continue;
      const take = Math.min(s.num, left);
      s.num -= take;
      left -= take;
    }
    ch.bag = ch.bag.filter((s) => s.num > 0);
    return true;
  };
  server.pushBag = (ch) => ch.conn?.push('bag', [server.bagRows(ch)]);
  server.pushWallet = (ch) => ch.conn?.push('wallet', [playerRow(ch)]);

  /** Spends gold (bound gold first); false when the lock is closed or gold is short. */
  server.spendGold = (ch, amount) => {
    if (ch.goldLocked) return 'locked';
    if (ch.gold + ch.goldBind < amount) return 'short';
    const fromBind = Math.min(ch.goldBind, amount);
    ch.goldBind -= fromBind;
    ch.gold -= amount - fromBind;
    server.ledger.goldSpent += amount;
    server.pushWallet(ch);
    return 'ok';
  };

  server.on('unlockMoney', ({ ch, args }) => {
    server.ledger.unlockAttempts++;
    const account = server.accounts.get(ch.account);
    if (!account.goldDigest || String(args[0] || '').toLowerCase() === account.goldDigest) {
      ch.goldLocked = false;
      ch.delPass = true;
      ch.conn?.push('goldLock', [false]);
      return true;
    }
    server.ledger.unlockFailures++;
    server.refuse('unlockMoney', 'wrong digest');
    return false;
  });

  server.playerRow = playerRow;
  server.charRow = charRow;
  server.mapById = mapById;
  server.npcById = npcById;
  server.creatureById = creatureById;
  server.itemById = itemById;
  server.constants = { TIMED_PASSES, ITEM_TRANSPORT, ITEM_TRANSPORT_SENIOR, ITEM_CALLBOARD, CALLBOARD_NPC_ID };

  let nextCharId = 1001;
  for (const [i, acc] of cfg.accountList.entries()) {
    const account = {
      email: acc.email,
      passwordDigest: md5Hex(acc.password),
      goldDigest: acc.goldPassword ? md5Hex(acc.goldPassword) : '',
      characterIds: [],
    };
    const defaults = i === 0 ? [`${cap(acc.email)}`, `${cap(acc.email)}Phu`] : [cap(acc.email)];
    const names = acc.characters && acc.characters.length ? acc.characters : defaults;
    for (const [j, name] of names.entries()) {
      const ch = newCharacter(server, nextCharId++, name, acc.email, j === 0 ? 35 : 12);
      account.characterIds.push(ch.id);
      server.characters.set(ch.id, ch);
    }
    server.accounts.set(acc.email, account);
  }

  for (let i = 0; i < Math.max(1, cfg.lines); i++) {
    server.lines.push({
      id: i, name: `Vibe ${i + 1}`, status: 0, clients: 40 + Math.floor(rng.next() * 200), max: 500,
      guild: i === cfg.guildLine, auction: i === cfg.auctionLine,
    });
    if (i === cfg.maintLine) server.lines[i].status = 20;
  }

  installSceneRules(server);
  installQuestRules(server);
  installBagRules(server);
  installXcdsRules(server);
  installQuestBookRules(server);
  installChannelRules(server);
  installMerchantRules(server);
  installVipShopRules(server);
  installStarWarRules(server);
  installTowerRules(server);
  installStarPalaceRules(server);
  installMysteryRules(server);
  installSoulRules(server);
  installPetBattleRules(server);
  installBossRules(server);
  installLifeRules(server);
  installFarmRules(server);
  installLoopRules(server);
  installEnvoyRules(server);
  installHerbRules(server);
  installPetFusionRules(server);
  installLoopBossRules(server);
  return server;
}

function cap(s) {
  return s.charAt(0).toUpperCase() + s.slice(1);
}

function newCharacter(server, id, name, account, level) {
  const { cfg } = server;
  const map = mapById.get(9);
  const ch = {
    id, name, account, level: cfg.charLevel > 0 ? cfg.charLevel : level,
    gold: cfg.gold, goldBind: cfg.goldBind, money: cfg.money, moneyBind: 0,
    goldLocked: false,
    mapId: 9, x: map.spawn[0], y: map.spawn[1],
    bag: [], nextSid: 1,
    gender: 1, classId: 2, levelRe: 0, finished: new Set(cfg.finishedIds || []), shopStock: {}, openShop: null,
    quests: new Map(), board: null, boardReadAt: -1e12, redrawDay: '', redraws: 0, lastFinishAt: -1e12,
    talkNpc: 0, talkAt: 0, conn: null,
  };
  for (const [tid, n] of cfg.flagCounts) if (n > 0) server.addItem(ch, tid, n);
  for (const [tid, n] of cfg.stoneCounts || []) if (n > 0) server.addItem(ch, tid, n);
  if (cfg.charms > 0) server.addItem(ch, 1036, cfg.charms);
  if (cfg.passes > 0) server.addItem(ch, 1515, cfg.passes);
  return ch;
}

function charRow(ch) {
  return { id: ch.id, name: ch.name, level: ch.level, mapId: ch.mapId };
}

function playerRow(ch) {
  return { id: ch.id, name: ch.name, level: ch.level, levelRe: ch.levelRe, gender: ch.gender, classId: ch.classId, gold: ch.gold, goldBind: ch.goldBind, money: ch.money, moneyBind: ch.moneyBind };
}
