// The illusion tower "Ảo Ma Tháp": in through the guard in Bàng Bối Thành, each floor's
// phantom guardian fought on auto-combat, the teleporter one floor up, until the target floor,
// the battle limit, a defeat or the top. Only the tower's own dialogs and the server's answers
// to our own actions steer it: world broadcasts never do.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { endAnswer } from '../../services/job_end.js';

export const HMT_ENTRY_MAP = 38;
export const HMT_TOWER_MAP = 515;
export const HMT_GUARD = 1135;
export const HMT_TELEPORTER = 1136;
export const HMT_GUARDIANS = [1137, 1138, 1139, 1140, 1141, 1142];
export const HMT_GUARD_POS = [2690, 1210];
export const HMT_TELEPORTER_POS = [484, 183];
export const HMT_GUARDIAN_POS = [791, 185];
export const HMT_TOP = 400;
export const HMT_MIN_LEVEL = 60;
export const HMT_AFTER_BATTLE_MS = 1_200;
export const HMT_CLICK_GAP_MS = 3_000;
export const HMT_NEAR = 200;
export const HMT_DIALOG_MAX_AGE_MS = 20_000;
export const HMT_MSG_MAX_AGE_MS = 15_000;
// A server text steers the climb only when it answers one of our own clicks or battles.
export const HMT_MSG_REPLY_MS = 5_000;
// A confirmation row is pressed only this soon after the guard's entry row was chosen.
export const HMT_CONFIRM_WINDOW_MS = 20_000;
export const HMT_MAX_CLICKS = 5;
const LABEL = '🗼 [Ảo Ma Tháp]';
const TAG = '[Ảo Ma Tháp]';
const MSG_MARK = '__bountyHmtHooked';
const MSG_OWNER = '__bountyHmtOwner';

const has = (text, words) => words.some((w) => text.includes(w));
const CONFIRM_LABELS = ['ok', 'co', 'dong y', 'vao'];
const NEVER_SCRIPT = ['reset', 'guide', 'cancel'];
const NEVER_LABEL = ['tai thiet', 'huy'];
const FIGHT_WORDS = ['xin chi giao', 'khieu chien', 'chien dau', 'danh'];
const FIGHT_NEVER = ['cancel', 'chuan bi', 'huy', 'thoat'];
const CLOSE_WORDS = ['cancel', 'close', 'huy', 'thoat'];
const UP_SCRIPT_NEVER = ['sendout', 'exit', 'tower_info', 'cancel'];
const UP_LABEL_NEVER = ['luu va thoat', 'thoat thap', 'xem thong tin', 'huy'];
const UP_LABELS = ['vao ao ma thap tang', 'len tang', 'tang tiep', 'tiep theo', 'dich chuyen ao ma thap', 'vao tang'];

/** A floor number named in a text ("tầng 12", "đã khiêu chiến 12"), 1..400, else 0. */
export function hmtFloorIn(text) {
  const m = foldText(text).match(/(?:tang|da khieu chien)[\s:a-z]{0,12}?(\d{1,4})/);
  const n = m ? Number(m[1]) : 0;
  return n >= 1 && n <= HMT_TOP ? n : 0;
}

const rowText = (r) => ({ func: String(r.func ?? ''), f: String(r.func ?? '').toLowerCase(), label: foldText(r.label) });

/** The row that enters the tower in a guard dialog, or null. */
export function hmtEntryRow(rows) {
  return rows.find((r) => {
    const { f, label } = rowText(r);
    if (has(f, NEVER_SCRIPT) || has(label, NEVER_LABEL)) return false;
    return f.startsWith('hmt_challenge_start_') || has(label, ['khieu chien ao ma thap', 'vao ao ma thap']);
  }) || null;
}

/** The confirmation row of the guard's entry dialog, or null. */
export function hmtConfirmRow(rows) {
  return rows.find((r) => {
    const { f, label } = rowText(r);
    if (has(f, NEVER_SCRIPT) || has(label, NEVER_LABEL)) return false;
    return f.startsWith('hmt_tele_515_') || CONFIRM_LABELS.includes(label);
  }) || null;
}

/** The fight row of a guardian dialog, or null. */
export function hmtFightRow(rows) {
  const named = rows.find((r) => {
    const { f, label } = rowText(r);
    if (has(f, FIGHT_NEVER) || has(label, FIGHT_NEVER)) return false;
    return f.startsWith('hmt_guardian_fight_') || has(label, FIGHT_WORDS);
  });
  if (named) return named;
  return rows.find((r) => { const { f, label } = rowText(r); return !has(f, CLOSE_WORDS) && !has(label, CLOSE_WORDS); }) || null;
}

/** The row going one floor up in a teleporter dialog, or null. */
export function hmtUpRow(rows) {
  return rows.find((r) => {
    const { f, label } = rowText(r);
    if (has(f, UP_SCRIPT_NEVER) || f === 'script_info' || has(label, UP_LABEL_NEVER)) return false;
    return f === 'script_nextlayer' || f.includes('nextlayer') || f.startsWith('hmt_tele_generic_') || has(label, UP_LABELS);
  }) || null;
}

const freshState = () => ({
  stopped: false, finished: false, stopReason: '', battles: 0, floorClears: 0, currentFloor: 0, beatenFloor: 0,
  inBattleSince: 0, lastBattleEndAt: 0, afterBattleWaitUntil: 0, justFought: false, needFightGuardian: false,
  guardianBeatenHere: false, wins: 0, loseStreak: 0, defeatBattle: -1, clickedAt: 0, lastDialogAt: 0, lastMsgAt: 0,
  lastMapId: -1, lastActAt: -1e12, entryChosenAt: -1e12, clicks: { npc: 0, n: 0, rows: '' }, exitingOnStop: false,
  lastMoveAt: 0, loggedRowsAt: 0,
});

export function install(bot) {
  bot.hmtState = freshState();
  const hs = () => bot.hmtState;
  const now = () => bot.clock.now();

  bot.resetHmtFlag = () => { bot.hmtState = freshState(); };

  bot.hmtStop = (reason, logs) => {
    Object.assign(hs(), { stopped: true, stopReason: reason });
    logs.push(`⛔ ${TAG} Đã dừng: ${reason}`);
    return `${TAG} ⛔ Đã dừng: ${reason}`;
  };
  // The climb reached what it was asked for (target floor, battle limit, the top): an end,
  // not a failure.
  bot.hmtDone = (reason, logs) => {
    Object.assign(hs(), { stopped: true, finished: true, stopReason: reason });
    logs.push(`✅ ${TAG} Đã xong: ${reason}`);
    return `${TAG} ✅ Đã xong: ${reason}`;
  };
  const endPhase = () => (hs().finished ? `${TAG} ✅ Đã xong: ${hs().stopReason}` : `${TAG} ⛔ Đã dừng: ${hs().stopReason}`);
  // The counters a long climb shows its progress by.
  bot.collectHmtStats = () => {
    const s = hs();
    return { battles: s.battles, wins: s.wins, floorClears: s.floorClears, currentFloor: s.currentFloor, beatenFloor: s.beatenFloor, stopped: s.stopped };
  };

  // Server texts kept on the world as the last one seen, with where it came from.
  bot.hmtHook = (ws) => {
    bot.ensureNpcDialogHooks(ws);
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!isObj(net) || !isFn(net.onPush)) return;
    try { net[MSG_OWNER] = bot; } catch { return; }
    if (safeGet(net, MSG_MARK)) return;
    const keep = (source) => (args) => {
      const b = safeGet(net, MSG_OWNER) || bot;
      const flat = (Array.isArray(args) ? args : [args]).flat(2).filter((v) => typeof v === 'string' || typeof v === 'number');
      const text = flat.join(' ').replace(/<[^>]*>/g, '').replace(/\s+/g, ' ').trim();
      if (text) ws.__bountyHmtLastMsg = { text, at: b.clock.now(), source };
    };
    try {
      net.onPush('onNpcMsg', keep('onNpcMsg'));
      net.onPush('onSystemSay', keep('onSystemSay'));
      net.onPush('a', keep('a'));
      net[MSG_MARK] = true;
    } catch { /* a host without pushes gives no texts */ }
  };

  const floorText = () => (hs().currentFloor > 0 ? ` tầng ${hs().currentFloor}` : '');
  const mapOf = (ws) => numOf(safeGet(ws, 'templateId') ?? safeGet(safeGet(ws, 'game'), 'templateId'));
  const playerOf = (ws) => safeGet(safeGet(ws, 'game'), 'player') || safeGet(ws, 'player') || {};
  const posOf = (ws) => { const p = playerOf(ws); return [numOf(p.posX ?? p.x), numOf(p.posY ?? p.y)]; };
  const distTo = (ws, x, y) => { const [px, py] = posOf(ws); return Math.hypot(numOf(x) - px, numOf(y) - py); };
  const hpOf = (ws) => {
    const p = playerOf(ws);
    return { hp: Number(p.currentHp ?? p.hp ?? p.curHp), max: Number(p.maxHp ?? p.hpMax) };
  };
  const npcTid = (n) => numOf(n.nid ?? n.templateId ?? n.id);
  const liveNpc = (ws, test) => bot.liveNpcs(ws).find(test) || null;
  const isGuardian = (n) => {
    const id = npcTid(n);
    return id !== HMT_TELEPORTER && (HMT_GUARDIANS.includes(id) || foldText(n.name).includes('ma anh'));
  };

  // A defeat is counted once per battle, whatever told us of it.
  function countDefeat(ws, cfg, logs) {
    const s = hs();
    if (s.defeatBattle === s.battles) return null;
    s.defeatBattle = s.battles;
    s.loseStreak += 1;
    s.needFightGuardian = true;
    if (cfg.hmtStopOnLose !== false || s.loseStreak >= 2) {
      return bot.hmtStop(`chưa đánh bại được Ma Ảnh${floorText()} (thua trận #${s.battles}) -> dừng khiêu chiến.`, logs);
    }
    logs.push(`⚠️ ${LABEL} Chưa đánh bại được Ma Ảnh${floorText()} -> thử đánh lại (lần ${s.loseStreak})...`);
    return null;
  }

  // What happened in the battle that just ended, judged once after the settling wait.
  function judgeBattle(ws, cfg, logs) {
    const s = hs();
    s.justFought = false;
    const inside = mapOf(ws) === HMT_TOWER_MAP;
    const { hp, max } = hpOf(ws);
    if (!inside) {
      if (cfg.hmtStopOnLose !== false) {
        return bot.hmtStop(`đã rời khỏi Ảo Ma Tháp sau trận #${s.battles} (có thể đã thua trận hoặc hết tầng).`, logs);
      }
      const stop = countDefeat(ws, cfg, logs);
      if (stop) return stop;
    } else if (Number.isFinite(hp) && hp <= 1 && max > 10) {
      if (cfg.hmtStopOnLose !== false) {
        return bot.hmtStop(`nhân vật hết HP (${hp}/${max}) sau trận #${s.battles}${floorText()} -> dừng khiêu chiến.`, logs);
      }
      const stop = countDefeat(ws, cfg, logs);
      if (stop) return stop;
    } else {
      s.guardianBeatenHere = true;
      s.needFightGuardian = false;
      s.wins += 1;
      if (s.currentFloor > 0) s.beatenFloor = Math.max(s.beatenFloor, s.currentFloor);
    }
    const max2 = numOf(cfg.hmtMaxBattles);
    if (max2 > 0 && s.battles >= max2) return bot.hmtDone(`đã đạt giới hạn ${s.battles}/${max2} trận trong phiên.`, logs);
    if (inside && s.defeatBattle !== s.battles) logs.push(`✅ ${LABEL} Kết thúc trận #${s.battles}${floorText()} -> kiểm tra lên tầng tiếp theo...`);
    return null;
  }

  // The last server text, when it answers our own click or battle on the tower's maps.
  function readMessage(ws, cfg, logs) {
    const s = hs();
    const m = safeGet(ws, '__bountyHmtLastMsg');
    if (!isObj(m) || m.at <= s.lastMsgAt) return null;
    s.lastMsgAt = m.at;
    if (m.source === 'onSystemSay' || now() - m.at > HMT_MSG_MAX_AGE_MS) return null;
    const map = mapOf(ws);
    if (map !== HMT_ENTRY_MAP && map !== HMT_TOWER_MAP) return null;
    const sinceAct = m.at - s.lastActAt;
    if (sinceAct < 0 || sinceAct > HMT_MSG_REPLY_MS) return null;
    const text = foldText(m.text);
    const floor = hmtFloorIn(m.text);
    if (floor) s.currentFloor = floor;
    if (has(text, ['cap 60', 'chua du cap'])) return bot.hmtStop(`máy chủ báo: ${m.text}`, logs);
    if (has(text, ['to doi', 'roi nhom', 'lap nhom'])) return bot.hmtStop(`Ảo Ma Tháp chỉ đi đơn — ${m.text}`, logs);
    // Floor 400 named on arrival is not the top reached: its guardian is still to be fought.
    const top = has(text, ['tang cao nhat', 'da hoan thanh ao ma thap']) || (text.includes('tang 400') && s.guardianBeatenHere);
    if (top) return bot.hmtDone(`đã chinh phục tối đa Ảo Ma Tháp (${m.text})`, logs);
    const afterOurBattle = s.lastBattleEndAt > 0 && m.at >= s.lastBattleEndAt && m.at - s.lastBattleEndAt <= HMT_MSG_REPLY_MS;
    if (afterOurBattle && has(text, ['chua danh bai', 'chua vuot qua', 'danh bai ma anh'])) return countDefeat(ws, cfg, logs);
    return null;
  }

  const noteClick = (npc) => {
    const c = hs().clicks;
    if (c.npc !== npc) Object.assign(c, { npc, n: 0, rows: '' });
    c.n += 1;
  };
  const clearClicks = () => Object.assign(hs().clicks, { npc: 0, n: 0, rows: '' });

  function choose(ws, row, logs, line) {
    const s = hs();
    logs.push(line);
    s.lastActAt = now();
    s.clickedAt = now();
    clearClicks();
    try { bot.runNpcScript(ws, row.func); } catch { /* the dialog comes back on the next click */ }
  }

  // The dialog that answered our last click, handled once.
  function handleDialog(ws, cfg, logs) {
    const s = hs();
    const d = bot.npcDialogSince(Math.max(s.clickedAt, now() - HMT_DIALOG_MAX_AGE_MS));
    if (!d || d.at <= s.lastDialogAt) return null;
    s.lastDialogAt = d.at;
    const floor = hmtFloorIn(`${d.title} ${d.info}`);
    if (floor) s.currentFloor = floor;
    const rows = d.rows || [];
    s.clicks.rows = rows.map((r) => r.label).join(' | ');
    const inside = mapOf(ws) === HMT_TOWER_MAP;
    if (!inside) {
      const head = foldText(`${d.title} ${d.info}`);
      // A reset or cancel box is never confirmed, and a yes row only answers our own entry.
      if (has(head, ['tai thiet', 'reset', 'huy'])) { logOffered(rows, logs); return null; }
      const fromGuard = !d.npcId || d.npcId === HMT_GUARD;
      const entry = fromGuard ? hmtEntryRow(rows) : null;
      const confirm = fromGuard && now() - s.entryChosenAt <= HMT_CONFIRM_WINDOW_MS ? hmtConfirmRow(rows) : null;
      const row = entry || confirm;
      if (!row) { logOffered(rows, logs); return null; }
      if (entry) s.entryChosenAt = now();
      choose(ws, row, logs, `${LABEL} Chọn "${row.label}" để vào Ảo Ma Tháp...`);
      return `${TAG} Đang vào Ảo Ma Tháp${floorText()}...`;
    }
    const guardianDialog = HMT_GUARDIANS.includes(numOf(d.npcId)) ||
      rows.some((r) => String(r.func).startsWith('hmt_guardian_fight_') || foldText(r.label) === 'xin chi giao');
    if (guardianDialog) {
      const row = hmtFightRow(rows);
      if (!row) { logOffered(rows, logs); return null; }
      choose(ws, row, logs, `⚔️ ${LABEL} Chọn "${row.label}" khiêu chiến Ma Ảnh${floorText()}!`);
      return `${TAG} ⚔️ Vào trận Ma Ảnh${floorText()}...`;
    }
    const row = hmtUpRow(rows);
    if (!row) { logOffered(rows, logs); return null; }
    const next = hmtFloorIn(row.label) || s.currentFloor + 1;
    const target = numOf(cfg.hmtMaxFloor);
    if (target > 0 && next > target) return bot.hmtDone(`đã hoàn thành tầng mục tiêu (${target}/${target}) sau ${s.battles} trận!`, logs);
    s.beatenFloor = Math.max(s.beatenFloor, next - 1);
    choose(ws, row, logs, `⬆️ ${LABEL} Chọn "${row.label}" để lên tầng tiếp theo (đã thắng ${s.wins} trận)!`);
    s.floorClears += 1;
    s.loseStreak = 0;
    s.currentFloor = next;
    s.guardianBeatenHere = false;
    s.needFightGuardian = false;
    return `${TAG} ⬆️ Lên tầng ${next}...`;
  }

  function logOffered(rows, logs) {
    logs.push(`⚠️ ${LABEL} Dialog không có dòng phù hợp; các dòng: ${rows.map((r) => `"${r.label}" (${r.func})`).join(', ') || '(trống)'}`);
  }

  // One click on an NPC instance, at most every 3 s and five times without an answer we use.
  function clickNpc(ws, npc, id, logs, line) {
    const s = hs();
    if (now() - s.clickedAt < HMT_CLICK_GAP_MS) return `${TAG} Chờ phản hồi sau khi click${floorText()}...`;
    if (s.clicks.npc === id && s.clicks.n >= HMT_MAX_CLICKS) {
      return bot.hmtStop(`click ${id} ${s.clicks.n} lần chưa mở/khớp được dialog; các dòng: ${s.clicks.rows || '(không có dialog)'}`, logs);
    }
    noteClick(id);
    s.clickedAt = now();
    s.lastActAt = now();
    const net = safeGet(safeGet(ws, 'game'), 'net');
    try { net.notify('clickNpc', [numOf(npc ? npc.id : id)]); } catch { /* clicked again after the gap */ }
    logs.push(line);
    return null;
  }

  function walkTo(ws, x, y, what) {
    const s = hs();
    if (now() - s.lastMoveAt >= 1_500) {
      s.lastMoveAt = now();
      try { ws.move.closeTo(numOf(x), numOf(y)); } catch { /* walked again next step */ }
    }
    return `${TAG} Đang đi tới ${what}${floorText()}...`;
  }

  function outside(ws, cfg, logs) {
    const level = numOf(playerOf(ws).level);
    if (level > 0 && level < HMT_MIN_LEVEL) {
      return bot.hmtStop(`nhân vật cấp ${level} chưa đạt yêu cầu cấp ${HMT_MIN_LEVEL} để vào Ảo Ma Tháp.`, logs);
    }
    if (mapOf(ws) !== HMT_ENTRY_MAP) {
      if (bot.teleportGate(ws, HMT_ENTRY_MAP, logs).failed) return bot.hmtStop('không dịch chuyển tới Bàng Bối Thành (map 38) được.', logs);
      bot.silentTeleport(ws, HMT_ENTRY_MAP, logs);
      return `${TAG} Đang dịch chuyển tới Bàng Bối Thành (map 38)...`;
    }
    const guard = liveNpc(ws, (n) => npcTid(n) === HMT_GUARD);
    const [gx, gy] = guard ? [guard.x, guard.y] : HMT_GUARD_POS;
    if (distTo(ws, gx, gy) > HMT_NEAR) return walkTo(ws, gx, gy, 'Thủ Vệ Ảo Ma Tháp');
    if (!guard) return `${TAG} Chưa thấy Thủ Vệ Ảo Ma Tháp...`;
    return clickNpc(ws, guard, HMT_GUARD, logs, `${LABEL} Click Thủ Vệ Ảo Ma Tháp (#${HMT_GUARD}) để vào tháp...`) ||
      `${TAG} Đang mở dialog Thủ Vệ Ảo Ma Tháp...`;
  }

  function inside(ws, logs) {
    const s = hs();
    const guardian = liveNpc(ws, isGuardian);
    if (guardian && (s.needFightGuardian || !s.guardianBeatenHere)) {
      if (distTo(ws, guardian.x, guardian.y) > HMT_NEAR) return walkTo(ws, guardian.x, guardian.y, 'Ma Ảnh');
      const name = guardian.name || 'Ma Ảnh';
      return clickNpc(ws, guardian, npcTid(guardian), logs, `⚔️ ${LABEL} Click ${name}${floorText()} để khiêu chiến...`) ||
        `${TAG} Đang mở dialog Ma Ảnh${floorText()}...`;
    }
    const tele = liveNpc(ws, (n) => npcTid(n) === HMT_TELEPORTER);
    const [tx, ty] = tele ? [tele.x, tele.y] : HMT_TELEPORTER_POS;
    if (distTo(ws, tx, ty) > HMT_NEAR || !tele) return walkTo(ws, tx, ty, 'Dịch Chuyển Ảo Ma Tháp');
    return clickNpc(ws, tele, HMT_TELEPORTER, logs, `⬆️ ${LABEL} Click Dịch Chuyển Ảo Ma Tháp (#${HMT_TELEPORTER}) lên tầng tiếp theo...`) ||
      `${TAG} Đang mở dialog Dịch Chuyển${floorText()}...`;
  }

  bot.stepHmtTower = async (ws, cfg, logs) => {
    const phase = await hmtStepBody(ws, cfg || {}, logs);
    const s = hs();
    return s.stopped ? endAnswer(endPhase(), s.finished, s.stopReason) : phase;
  };

  async function hmtStepBody(ws, cfg, logs) {
    const s = hs();
    bot.hmtHook(ws);
    if (s.stopped) return endPhase();
    const map = mapOf(ws);
    if (map !== s.lastMapId) {
      // A new map is a new place to click: the unanswered-click count starts again.
      if (map === HMT_TOWER_MAP && s.lastMapId !== HMT_TOWER_MAP) s.guardianBeatenHere = false;
      s.lastMapId = map;
      clearClicks();
    }
    if (safeGet(ws, 'inBattle')) {
      if (!s.inBattleSince) { s.inBattleSince = now(); s.justFought = true; }
      bot.ensureAutoCombat(ws, logs, `⚔️ ${LABEL} Đang trong trận Ma Ảnh${floorText()} -> bật Auto đánh hết trận.`);
      return `${TAG} ⚔️ Đang đánh Ma Ảnh${floorText()} (trận #${s.battles + 1})...`;
    }
    if (s.inBattleSince) {
      s.inBattleSince = 0;
      s.battles += 1;
      s.lastBattleEndAt = now();
      s.lastActAt = now();
      s.afterBattleWaitUntil = now() + HMT_AFTER_BATTLE_MS;
    }
    if (now() < s.afterBattleWaitUntil) return `${TAG} Đang đồng bộ kết quả trận #${s.battles}${floorText()}...`;
    if (s.justFought) {
      const stop = judgeBattle(ws, cfg, logs);
      if (stop) return stop;
    }
    const said = readMessage(ws, cfg, logs);
    if (said) return said;
    const target = numOf(cfg.hmtMaxFloor);
    if (target > 0 && s.beatenFloor >= target) {
      return bot.hmtDone(`đã đạt tầng mục tiêu (${s.beatenFloor}/${target}) sau ${s.battles} trận!`, logs);
    }
    const answered = handleDialog(ws, cfg, logs);
    if (answered) return answered;
    if (s.stopped) return endPhase();
    return map === HMT_TOWER_MAP ? inside(ws, logs) : outside(ws, cfg, logs);
  }

  bot.registerTask('hmt_tower_only', { step: (ws, cfg, logs) => bot.stepHmtTower(ws, cfg, logs) });
}
