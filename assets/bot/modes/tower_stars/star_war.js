// The twelve-palace challenge "Thập Nhị Tinh Cung": the day's attempts from the war map, a
// palace and level the character has unlocked, one guardian battle per attempt on
// auto-combat, and extra attempts bought with gold only when gold spending and the limits allow.
import { isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { endAnswer } from '../../services/job_end.js';

export const STAR_WAR_CALL_MS = 8_000;
export const STAR_WAR_INFO_MAX_AGE_MS = 8_000;
export const STAR_WAR_CLICK_GAP_MS = 2_000;
export const STAR_WAR_GOLD_CONTEXT_MS = 20_000;
export const STAR_WAR_FREE = 5;
export const STAR_WAR_TOP = 10;
// A server that keeps answering codes the mode does not know, or not answering the map, is
// given up on instead of being asked for ever.
export const STAR_WAR_MAX_UNKNOWN = 3;
export const STAR_WAR_MAX_MISSED_READS = 5;
export const STAR_WAR_MAX_UNLOCK_WAITS = 5;
export const STAR_WAR_NAMES = [
  'Bạch Dương', 'Kim Ngưu', 'Song Tử', 'Cự Giải', 'Sư Tử', 'Xử Nữ',
  'Thiên Bình', 'Thiên Yết', 'Nhân Mã', 'Ma Kết', 'Bảo Bình', 'Song Ngư',
];
const TAG = '[12 Tinh Cung]';

/** Gold for one more attempt when today's maximum is `max`. */
export const starWarPrice = (max) => Math.max(10, 10 * (numOf(max) - 4));

// Level of a palace row id: the palace table's row when the game has one, else the built-in
// numbering (id = (type - 1) × 12 + level).
function levelOfTid(bot, ws, tid) {
  const id = numOf(tid);
  if (id <= 0) return 0;
  const rows = isFn(bot.starRowsById) ? bot.starRowsById(ws) : null;
  const row = rows && isFn(rows.get) ? rows.get(id) : null;
  if (isObj(row) && numOf(row.level) > 0) return numOf(row.level);
  return ((id - 1) % 12) + 1;
}

/** Unlocked level per palace 1..12 from the player's `starsData`. */
export function starWarUnlocked(bot, ws) {
  const data = safeGet(safeGet(safeGet(ws, 'game'), 'player'), 'starsData');
  const out = new Array(13).fill(0);
  if (!isObj(data)) return out;
  for (let type = 1; type <= 12; type++) {
    const e = safeGet(data, type);
    if (!isObj(e)) continue;
    const level = levelOfTid(bot, ws, e.tid);
    out[type] = numOf(e.finishDate) > 0 ? Math.min(12, level + 1) : level;
  }
  return out;
}

/** The palace and level to challenge, or a stop reason. */
export function starWarPick(unlocked, zodiac, wantLevel) {
  const z = numOf(zodiac);
  if (z >= 1 && z <= 12) {
    if (!(unlocked[z] > 0)) return { reason: `Cung ${STAR_WAR_NAMES[z - 1]} chưa giác ngộ / chưa mở tầng nào để đánh.` };
    const want = numOf(wantLevel);
    return { palace: z, level: want > 0 ? Math.min(want, unlocked[z]) : unlocked[z] };
  }
  let best = null;
  for (let p = 12; p >= 1; p--) if (unlocked[p] > 0 && (!best || unlocked[p] > best.level)) best = { palace: p, level: unlocked[p] };
  return best || { reason: 'nhân vật chưa giác ngộ Tinh Cung nào để khiêu chiến 12 Tinh Cung.' };
}

// The war map answer as `{ d, snum, smax }`, or null when it is not one.
function readInfo(ans) {
  if (!isObj(ans)) return null;
  const s = isObj(ans.s) ? ans.s : {};
  const smax = numOf(s.smax);
  return { d: Array.isArray(ans.d) ? ans.d : [], snum: numOf(s.snum), smax: smax > 0 ? smax : STAR_WAR_FREE };
}

const freshState = () => ({
  stopped: false, stopReason: '', finished: false, endPhase: '', info: null, lastInfoAt: 0, lastClickAt: 0, battles: 0,
  spentGold: 0, inBattleSince: 0, lastLogKey: '', missedReads: 0, unknownCodes: 0, unlockWaits: 0,
});

export function install(bot) {
  bot.starWarState = freshState();
  const sw = () => bot.starWarState;
  const now = () => bot.clock.now();

  bot.resetStarWarFlag = () => { bot.starWarState = freshState(); };

  // `done`: the day's play is over as the user set it (the gold limit for extra attempts).
  bot.starWarStop = (reason, logs, done = false) => {
    Object.assign(sw(), { stopped: true, finished: !!done, stopReason: reason, endPhase: '' });
    logs.push(done ? `✅ ${TAG} ${reason}` : `⛔ ${TAG} Đã dừng: ${reason}`);
    return stoppedPhase();
  };

  const call = (ws, name, args) => {
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!isObj(net) || !isFn(net.call)) return Promise.resolve(undefined);
    let p;
    try { p = net.call(name, args); } catch { return Promise.resolve(undefined); }
    return bot.raceTimeout(p, STAR_WAR_CALL_MS);
  };

  const finish = (logs) => {
    const s = sw();
    const { snum, smax } = s.info;
    const reason = `đã xong hết ${snum}/${smax} lượt đánh 12 Tinh Cung hôm nay (đã đánh ${s.battles} trận trong phiên, chi ${s.spentGold} vàng).`;
    Object.assign(s, { stopped: true, finished: true, stopReason: reason, endPhase: `${TAG} ✅ Đã xong hết ${snum}/${smax} lượt hôm nay` });
    logs.push(`✅ ${TAG} ${reason}`);
    return s.endPhase;
  };

  const stoppedPhase = () => {
    const s = sw();
    if (!s.finished) return `${TAG} ⛔ Đã dừng: ${s.stopReason}`;
    return s.endPhase || `${TAG} ✅ Đã xong: ${s.stopReason}`;
  };

  async function buyAttempt(ws, cfg, logs) {
    const s = sw();
    const { snum, smax } = s.info;
    const cost = starWarPrice(smax);
    const maxGold = numOf(cfg.starWarMaxGold);
    if (maxGold > 0 && s.spentGold + cost > maxGold) {
      return bot.starWarStop(`chạm giới hạn ${maxGold} vàng mua thêm lượt 12 Tinh Cung (đã chi ${s.spentGold}, lượt tiếp giá ${cost}; đã dùng ${snum}/${smax}).`, logs, true);
    }
    const label = 'mua thêm lượt 12 Tinh Cung';
    bot.setGoldSpendContext(label, STAR_WAR_GOLD_CONTEXT_MS);
    const open = await bot.ensureGoldUnlocked(ws, cfg, logs, label);
    if (!open) {
      s.unlockWaits += 1;
      if (s.unlockWaits >= STAR_WAR_MAX_UNLOCK_WAITS) return bot.starWarStop(`không mở khóa vàng được để mua thêm lượt (đã dùng ${snum}/${smax}).`, logs);
      return `${TAG} Chờ mở khóa vàng để mua thêm lượt...`;
    }
    s.unlockWaits = 0;
    // Held in the profile's shared ledger before the command goes out; a purchase that did
    // not raise the maximum gives it back.
    if (!bot.reserveSharedGold(cfg, cost, label, logs)) return finish(logs);
    bot.markGoldContextReserved(cost);
    const ans = await call(ws, 'addWarMapTime', [smax]);
    const got = numOf(isObj(ans) ? (ans.smax ?? ans.max) : ans);
    if (got > smax) {
      s.info.smax = got;
      s.spentGold += cost;
      logs.push(`⭐ ${TAG} Đã mua thêm lượt đánh (${cost} vàng) -> tối đa ${got} lượt hôm nay (đã dùng ${snum}/${got}).`);
      return `${TAG} Đã mua thêm lượt (${snum}/${got})`;
    }
    bot.releaseSharedGold(cost);
    return bot.starWarStop(`không mua thêm được lượt đánh 12 Tinh Cung (đã dùng ${snum}/${smax}).`, logs);
  }

  async function challenge(ws, cfg, logs, pick) {
    const s = sw();
    const name = STAR_WAR_NAMES[pick.palace - 1];
    const { snum, smax } = s.info;
    if (now() - s.lastClickAt < STAR_WAR_CLICK_GAP_MS) return `${TAG} Chuẩn bị vào ${name} tầng ${pick.level} (${snum}/${smax})...`;
    s.lastClickAt = now();
    logs.push(`⭐ ${TAG} Khiêu chiến ${name} tầng ${pick.level} (lượt ${snum + 1}/${smax})...`);
    const ans = await call(ws, 'clickWarMap', [pick.palace, pick.level]);
    const code = isObj(ans) ? numOf(ans.c) : NaN;
    if (code === 1) {
      s.unknownCodes = 0;
      s.battles += 1;
      s.info.snum += 1;
      s.lastInfoAt = 0;
      return `${TAG} ⚔️ Đã vào trận ${name} tầng ${pick.level} (${s.info.snum}/${smax})...`;
    }
    if (code === -2) {
      // The held count was behind the server's: the attempts are used up, decided next step.
      s.unknownCodes = 0;
      s.info.snum = Math.max(s.info.snum, s.info.smax);
      return `${TAG} Máy chủ báo hết lượt (c=-2), kiểm tra mua thêm lượt...`;
    }
    if (code === -3) return bot.starWarStop(`${name} tầng ${pick.level} chưa đủ điều kiện mở khóa (c=-3).`, logs);
    if (code === -5) { s.unknownCodes = 0; return `${TAG} Nhân vật/nhóm đang bận (c=-5), thử lại sau...`; }
    s.unknownCodes += 1;
    const shown = Number.isNaN(code) ? 'không trả lời' : `c=${code}`;
    if (s.unknownCodes >= STAR_WAR_MAX_UNKNOWN) {
      return bot.starWarStop(`máy chủ trả ${shown} ${s.unknownCodes} lần liền khi khiêu chiến ${name} tầng ${pick.level}.`, logs);
    }
    s.info = null;
    return `${TAG} Máy chủ trả ${shown}, đọc lại bảng rồi thử lại...`;
  }

  bot.stepStarWar = async (ws, cfg, logs) => {
    const phase = await starWarStepBody(ws, cfg || {}, logs);
    const s = sw();
    return s.stopped ? endAnswer(stoppedPhase(), s.finished, s.stopReason) : phase;
  };

  async function starWarStepBody(ws, cfg, logs) {
    const s = sw();
    if (s.stopped) return stoppedPhase();
    if (safeGet(ws, 'inBattle')) {
      if (!s.inBattleSince) s.inBattleSince = now();
      bot.ensureAutoCombat(ws, logs, `⚔️ ${TAG} Đang trong trận Thủ Hộ Tinh Cung -> bật Auto đánh hết trận.`);
      return `${TAG} ⚔️ Đang đánh Tinh Cung (trận #${s.battles})...`;
    }
    if (s.inBattleSince) { s.inBattleSince = 0; s.info = null; }
    if (!s.info || now() - s.lastInfoAt > STAR_WAR_INFO_MAX_AGE_MS) {
      const info = readInfo(await call(ws, 'getWarMap', []));
      if (!info) {
        s.missedReads += 1;
        if (s.missedReads >= STAR_WAR_MAX_MISSED_READS) {
          return bot.starWarStop(`không đọc được bảng Thập Nhị Tinh Cung (getWarMap) sau ${s.missedReads} lần hỏi.`, logs);
        }
        return `${TAG} Đang đồng bộ bảng Thập Nhị Tinh Cung (getWarMap)...`;
      }
      // A count the server already moved past is kept: a lagging answer must not hand back
      // an attempt that a -2 showed is gone.
      if (s.info && info.smax === s.info.smax) info.snum = Math.max(info.snum, s.info.snum);
      Object.assign(s, { info, lastInfoAt: now(), missedReads: 0 });
    }
    if (s.info.snum >= s.info.smax) {
      const mayBuy = cfg.starWarBuyExtra === true && bot.goldSpendAllowed(cfg);
      if (!mayBuy || s.info.smax >= STAR_WAR_TOP) return finish(logs);
      return buyAttempt(ws, cfg, logs);
    }
    const pick = starWarPick(starWarUnlocked(bot, ws), cfg.starWarZodiac, cfg.starWarLevel);
    if (pick.reason) return bot.starWarStop(pick.reason, logs);
    return challenge(ws, cfg, logs, pick);
  }

  bot.registerTask('star_war_only', { step: (ws, cfg, logs) => bot.stepStarWar(ws, cfg, logs) });
}
