// The travelling merchant (`merchant_only`): cycles over every channel, radar, travel, the
// dialog whose buy row charges gold, the spin board (merchant_spin.js), the buy limit per
// channel, and the wait between cycles. Channels change through the shared channel switch.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { claimHost, markHost } from '../../services/hooks.js';
import { jobEnd } from '../../services/job_end.js';
import {
  MERCHANT_RADAR_ITEMS, MERCHANT_NPC_FALLBACKS, MERCHANT_RADAR_SCAN_MAX, MERCHANT_RADAR_SCAN_GAP_MS,
  MERCHANT_FALLBACK_LINES, MERCHANT_RADAR_WAIT_MS, MERCHANT_DIALOG_WAIT_MS, MERCHANT_NPC_WAIT_MS,
  MERCHANT_CLICK_DISTANCE, MERCHANT_WATCHDOG_MAX_RECOVERIES, MERCHANT_NAME_NORM, MERCHANT_BAG_SETTLE_MS,
  merchantLineLabel, merchantPhaseLabel, merchantWaitTaskLabel, merchantWaitTaskOf, parseMerchantNotice,
} from './merchant_text.js';

const OWNER = '__bountyMerchantOwner';
const MARKER = '__bountyMerchantHooked';
const SPIN_PUSHES = ['onTurnTable', 'onAnniTurnTable', 'onMWTurnTable', 'showAnniTurntablePanel', 'onGetAnniTurntablePanelData'];
const PURCHASE_KINDS = new Set(['buyOk', 'received', 'bagFull', 'noGold', 'spinMiss', 'noTurns']);
const RADAR_KINDS = new Set(['pos', 'none', 'notyet']);
const KNOWN_TEMPLATES = new Set(MERCHANT_NPC_FALLBACKS.map(([id]) => id));
const TAG = '[Thương Nhân]';

export function freshMerchantState(keep = {}) {
  return {
    phase: 'idle', activeCycle: false, stopped: false, finished: false, stopReason: '', status: '', cycleCount: 0,
    lineOrder: [], lineObjs: {}, lineIndex: 0, pendingSwitchLineId: null, homeLineId: -1, afterReturn: null,
    buysThisLine: 0, buysTotal: 0, radarUsedCycle: 0, lastRadarTotal: 0,
    radarSentAt: 0, radarResult: null, radarSilentAttempts: 0, radarIdIndex: 0, radarCountBefore: 0,
    radarScanAttempts: 0, radarScanNextAt: 0, radarRejectText: '', radarRejectAt: 0, npcTemplateId: 0, npcName: '',
    discoveryKey: '', target: null, targetSince: 0, targetSeenAt: 0, lastMoveAt: 0, skippedMapCount: 0,
    busySince: 0, clickAt: 0, clickAttempts: 0, dialog: null,
    buySentAt: 0, goldBeforeBuy: 0, buyTicket: null, lastBuyDrop: 0, buyNotice: '', buyNoticeAt: 0, buyNoticeKind: '',
    spinPanelsBefore: [], spinPanelVid: 0, spinPanelName: '', spinBoardSeenAt: 0, spinPressAt: 0, spinPressAttempts: 0,
    spinsThisEncounter: 0, goldBeforeSpin: 0, spinTickets: [], spinPushName: '', spinPushAt: 0, spinTakeAt: 0,
    spinTakeAttempts: 0, lastSpinResult: '', spinWaitStartedAt: 0, spinWaitDeadlineAt: 0, spinMerchantGoneSince: 0,
    spinReclickAt: 0, spinBattleLimitReached: false, spinRewardSnapshot: null, lastSpinAbandonReason: '', spinReopenLogged: false,
    spinWorld: null, spinRelogin: null, booksNotReceived: 0,
    battleInterrupt: null, consecutiveBattles: 0, watchdogRecoveries: 0, lastBattleResult: '',
    nextRecheckAt: 0, waitTask: '', recheckMinutes: 0, lastNotice: '', pendingLogs: [], switching: null,
    ...keep,
  };
}

const clampInt = (v, lo, hi, dflt) => {
  const n = Math.floor(numOf(v));
  return n === 0 ? dflt : Math.min(hi, Math.max(lo, n));
};
export const merchantLimits = (cfg) => ({
  maxBuys: clampInt(cfg.merchantMaxBuysPerLine, 1, 200, 20),
  maxRadar: clampInt(cfg.merchantMaxRadarPerCycle, 1, 1000, 100),
  maxSpins: clampInt(cfg.merchantMaxSpinsPerEncounter, 1, 20, 1),
  recheck: Math.min(1440, Math.max(0, Math.floor(numOf(cfg.merchantRecheckMinutes)))),
});

export function install(bot) {
  const now = () => bot.clock.now();
  const ms = () => bot.merchantState;
  const label = (id) => merchantLineLabel(id, ms().lineObjs[id]);
  const order = () => ms().lineOrder.map((id) => `K${id + 1}`).join(' -> ');
  const curLine = (ws) => bot.currentLineId(ws);
  const radarLeft = (ws) => bot.merchantRadarCounts(ws).total;

  bot.merchantState = freshMerchantState();
  bot.resetMerchantFlag = () => {
    const logs = bot.merchantState?.pendingLogs || [];
    bot.merchantState = freshMerchantState({ pendingLogs: logs });
  };
  bot.merchantLineLabel = label;
  bot.merchantPhaseLabel = merchantPhaseLabel;
  bot.merchantWaitTaskLabel = merchantWaitTaskLabel;
  bot.parseMerchantNotice = parseMerchantNotice;

  // Notices: radar answers and purchase outcomes, only while a cycle or a switch is under way.
  bot.noteMerchantNotice = (text) => {
    const st = ms();
    const p = parseMerchantNotice(text);
    if (!p || !(st.activeCycle || st.switching)) return;
    st.lastNotice = p.text.slice(0, 220);
    if (RADAR_KINDS.has(p.kind)) {
      if (st.radarSentAt && !st.radarResult) {
        st.radarResult = { kind: p.kind, at: now(), entries: p.entries || [], text: p.text, viaText: true };
        st.pendingLogs.push(`🧭 ${TAG} Nhận kết quả rada qua thông báo chữ: "${p.text}"`);
      }
    } else if (p.kind === 'radarNoUses' || p.kind === 'radarMissing') {
      st.radarRejectText = p.text;
      st.radarRejectAt = now();
    } else if (PURCHASE_KINDS.has(p.kind)) {
      st.buyNotice = p.text;
      st.buyNoticeKind = p.kind;
      st.buyNoticeAt = now();
    }
  };

  bot.ensureMerchantHooks = (ws) => {
    bot.ensureNoticeTap(ws);
    bot.addNoticeListener('merchant', (text) => bot.noteMerchantNotice(text));
    bot.ensureNpcDialogHooks(ws);
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!claimHost(bot, net, OWNER, MARKER) || !isFn(safeGet(net, 'onPush'))) return;
    const acting = () => safeGet(net, OWNER) || bot;
    try {
      net.onPush('onNpcPos', ([arg]) => {
        const b = acting();
        const st = b.merchantState;
        if (!st.activeCycle || !st.radarSentAt || st.radarResult) return;
        const t = b.clock.now();
        if (arg === null || arg === undefined) st.radarResult = { kind: 'none', at: t, entries: [], text: 'Không tìm thấy NPC trên ở kênh này.' };
        else {
          const entries = (Array.isArray(arg) ? arg : [arg]).filter((e) => isObj(e) && numOf(e.posMapId) > 0);
          st.radarResult = entries.length
            ? { kind: 'pos', at: t, entries, text: '' }
            : { kind: 'notyet', at: t, entries: [], text: 'NPC vẫn chưa xuất hiện lại ở kênh này.' };
        }
      });
      for (const name of SPIN_PUSHES) {
        net.onPush(name, () => { const st = acting().merchantState; st.spinPushName = name; st.spinPushAt = acting().clock.now(); });
      }
    } catch {
      return;
    }
    markHost(net, MARKER);
  };

  // Radar counts: the game's count, raised by a direct scan of the bag slots.
  bot.merchantRadarCounts = (ws) => {
    const game = safeGet(ws, 'game');
    const counts = {};
    let itemTotal = 0, directTotal = 0, other = 0, unresolved = 0;
    const direct = {};
    const rows = bot.merchantBagRows(ws);
    const near = [];
    for (const row of rows) {
      const type = numOf(row.type);
      if (type && type !== 28 && type !== 29) continue;
      const n = bot.bagRowStack(row);
      if (n <= 0) continue;
      const tid = bot.bagRowTemplateId(ws, row);
      if (tid <= 0) { unresolved += 1; continue; }
      if (MERCHANT_RADAR_ITEMS.includes(tid)) { direct[tid] = (direct[tid] || 0) + n; continue; }
      const name = bot.foldName(safeGet(bot.merchantTemplateOf(ws, tid), 'name'));
      if (name.startsWith('rada') || name.startsWith('radar')) { other += n; near.push(`"${name}"#${tid}x${n} (rada ID lạ, dùng được)`); }
    }
    for (const id of MERCHANT_RADAR_ITEMS) {
      let num = 0;
      try { num = isFn(safeGet(game, 'itemNum')) ? numOf(game.itemNum(29, id)) : 0; } catch { num = 0; }
      itemTotal += num;
      directTotal += direct[id] || 0;
      counts[id] = Math.max(num, direct[id] || 0);
    }
    const total = Math.max(itemTotal, directTotal) + other;
    const diag = `quét ${rows.length} ô túi (${rows.length - unresolved} ô item, ${Object.keys(direct).length} loại item đã nhận diện, ` +
      `${unresolved} ô chưa tải dữ liệu instance, itemNum=${itemTotal}, quét thẳng=${directTotal}` +
      `${near.length ? `, gần giống rada: ${near.join(', ')}` : ', không thấy item gần giống rada'}, túi ${rows.length || isObj(safeGet(game, 'slots')) ? 'đọc được' : 'chưa đồng bộ/không đọc được ngăn túi'})`;
    return { counts, total, diag };
  };
  bot.merchantRadarDiagText = (scan) => scan.diag;
  bot.merchantTemplateOf = (ws, id) => {
    const data = safeGet(safeGet(ws, 'game'), 'data');
    const tpl = safeGet(data, 'templates');
    try { if (isFn(safeGet(tpl, 'get'))) { const r = tpl.get(29, id); if (isObj(r)) return r; } } catch { /* next reader */ }
    const item = safeGet(tpl, 'item');
    try { if (isFn(safeGet(item, 'get'))) return item.get(id); } catch { /* none */ }
    return null;
  };
  const radarSplit = (c) => `thường ${c[1397] || 0}, tuần ${c[1615] || 0}, tháng ${c[1484] || 0}`;

  // Radars in the bag, rescanning (and asking the game to load unknown slots) before concluding none is left.
  bot.ensureMerchantRadar = async (ws, logs) => {
    const st = ms();
    let scan = bot.merchantRadarCounts(ws);
    if (scan.total > 0) {
      if (st.radarScanAttempts > 0) {
        logs.push(`✅ ${TAG} Quét lại túi thấy rada còn ${scan.total} (${radarSplit(scan.counts)}) sau ${st.radarScanAttempts} lần chờ đồng bộ túi — dữ liệu túi vừa tải xong, không phải hết rada.`);
      }
      st.radarScanAttempts = 0;
      return { scan, waiting: false };
    }
    if (now() < st.radarScanNextAt) return { scan, waiting: true };
    if (st.radarScanAttempts >= MERCHANT_RADAR_SCAN_MAX) {
      const refusal = st.radarRejectText && now() - st.radarRejectAt <= 10 * 60_000 ? ` Server gần đây từ chối rada: "${st.radarRejectText}".` : '';
      bot.merchantStop(`hết item rada trong túi thật sau 4 lần làm mới/quét lại (cần rada thường 1397, rada tuần 1615 hoặc rada tháng 1484; ${scan.diag}).${refusal} Nếu túi đồ vẫn nhìn thấy rada, hãy bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh túi đồ.`, logs, ws);
      return { scan, waiting: true, stopped: true };
    }
    st.radarScanAttempts += 1;
    logs.push(`🔎 ${TAG} Chưa thấy rada trong túi, chưa kết luận hết: làm mới/quét lại lần ${st.radarScanAttempts}/4 (${scan.diag}).`);
    await bot.refreshBagSlots(ws, 29);
    scan = bot.merchantRadarCounts(ws);
    if (scan.total > 0) {
      logs.push(`✅ ${TAG} Tải dữ liệu ô túi xong thấy rada còn ${scan.total} (${radarSplit(scan.counts)}) — trước đó túi chưa đồng bộ nên đếm thiếu.`);
      st.radarScanAttempts = 0;
      return { scan, waiting: false };
    }
    st.radarScanNextAt = now() + MERCHANT_RADAR_SCAN_GAP_MS;
    return { scan, waiting: true };
  };

  bot.findMerchantNpcTemplate = (ws, logs) => {
    const st = ms();
    if (st.radarIdIndex > 0) return MERCHANT_NPC_FALLBACKS[st.radarIdIndex % MERCHANT_NPC_FALLBACKS.length][0];
    const rows = (bot.npcTableRows() || []).filter((r) => foldText(r.name) === MERCHANT_NAME_NORM && numOf(r.id) > 0)
      .map((r) => ({ id: numOf(r.id), fd: Math.max(numOf(r.fd), KNOWN_TEMPLATES.has(numOf(r.id)) ? 1 : 0) }))
      .sort((a, b) => a.id - b.id);
    const pick = rows.find((r) => r.fd > 0);
    const id = pick ? pick.id : MERCHANT_NPC_FALLBACKS[0][0];
    const key = `${rows.length}|${id}`;
    if (st.discoveryKey !== key) {
      st.discoveryKey = key;
      logs.push(`🧭 ${TAG} Dùng NPC ID ${id} cho Thương Nhân Thần Bí (${rows.length} dòng trong bảng NPC).`);
    }
    return id;
  };

  bot.liveMerchantNpc = (ws) => {
    const st = ms();
    const ids = [st.npcTemplateId, ...KNOWN_TEMPLATES].filter((n) => n > 0);
    return bot.findLiveNpc(ws, { templateIds: ids, name: 'Thương Nhân Thần Bí' });
  };

  // Why gold cannot be spent on a book now, or '' (checked before any radar or teleport).
  bot.merchantSpendBlock = (ws, cfg) => {
    if (cfg.autoSpendGold === false) return 'cấu hình Tự động tiêu vàng đang tắt nên tool không chọn option mua sách bằng vàng.';
    if (bot.getAvailableGold(ws).total <= 0) return 'không còn vàng để mua sách của thương nhân.';
    const gs = bot.goldState || {};
    const locked = safeGet(safeGet(safeGet(ws, 'game'), 'locks'), 'gold') === true;
    const pwFp = cfg.goldPassword ? bot.md5Hex(String(cfg.goldPassword)) : '';
    const exhausted = pwFp && gs.unlockFingerprint === pwFp && numOf(gs.unlockAttempts) >= 2;
    if (locked && (!cfg.goldPassword || exhausted)) return 'vàng đang khóa và chưa mở khóa được (kiểm tra ô mật khẩu khóa vàng trên giao diện tool).';
    if (!bot.goldSpendAllowed(cfg)) return '[Vàng chung] sổ vàng chung profile đã đủ giới hạn, không mua sách thêm.';
    return '';
  };

  // ---- Channels -------------------------------------------------------------------------
  bot.merchantBuildLineOrder = async (ws, logs) => {
    const st = ms();
    const lines = await bot.readChannels(ws);
    st.lineObjs = {};
    if (!lines) {
      logs.push(`⚠️ ${TAG} Không đọc được danh sách kênh từ game, dùng thứ tự dự phòng tất cả kênh 1-8 (gồm kênh bang hội và kênh đấu giá).`);
      const known = safeGet(safeGet(safeGet(bot.win, '__mc'), 'flow'), 'session')?.lines;
      if (Array.isArray(known) && known.length) {
        for (const l of known) st.lineObjs[numOf(l.id)] = l;
        return known.map((l) => numOf(l.id)).sort((a, b) => a - b);
      }
      return MERCHANT_FALLBACK_LINES.slice();
    }
    const out = [];
    for (const l of lines) {
      st.lineObjs[l.id] = l;
      const block = bot.channelBlock(l);
      if (block === 'full') logs.push(`⚠️ ${TAG} Bỏ qua tạm thời ${label(l.id)} vì kênh đầy (${numOf(l.clients)}/${numOf(l.max)}), vòng sau thử lại.`);
      else if (block === 'closed') logs.push(`⚠️ ${TAG} Bỏ qua tạm thời ${label(l.id)} vì kênh đang không vào được (status 20), vòng sau thử lại.`);
      else out.push(l.id);
    }
    return out;
  };

  bot.merchantStartSwitch = (ws, lineId, logs, reason) => {
    const st = ms();
    const ok = bot.startChannelSwitch(ws, { owner: 'merchant', label: 'Thương Nhân', lineId, lineObj: st.lineObjs[lineId] || { id: lineId } });
    if (!ok) {
      bot.merchantStop('game không có lineHost để chuyển kênh (không đọc được cơ chế đổi kênh trong game).', logs, ws, { noReturn: true });
      return false;
    }
    st.phase = 'switching';
    st.pendingSwitchLineId = null;
    clearEncounter(st);
    st.target = null;
    clearRadar(st);
    logs.push(`🔀 ${TAG} ${reason} Chuyển sang ${label(lineId)} (chờ 5 giây theo cơ chế đổi kênh của game)...`);
    return true;
  };

  // The switch timer; also run by the frame while the page is out of the world.
  bot.merchantProcessSwitchTimer = (logs) => {
    const r = bot.tickChannelSwitch(logs, (id) => label(id));
    if (!r.expired) return r.phase || '';
    const sw = r.expired;
    if (sw.owner !== 'merchant') return `[${sw.label}] Chuyển sang ${label(sw.targetLineId)} quá lâu chưa vào được, thử lại...`;
    const st = ms();
    logs.push(`⚠️ ${TAG} Chuyển sang ${label(sw.targetLineId)} quá 120 giây chưa vào được -> bỏ qua tạm thời kênh này, vòng sau thử lại.`);
    if (st.afterReturn) {
      const { reason, done } = st.afterReturn;
      st.afterReturn = null;
      bot.merchantStop(reason, logs, null, { done, noReturn: true });
    } else if (st.activeCycle && st.lineOrder[st.lineIndex] === sw.targetLineId) {
      st.lineIndex += 1;
      resetLineCounters(st);
      if (st.lineIndex >= st.lineOrder.length) {
        bot.merchantFinishCycle(bot.__goldCfg || {}, logs, `Đã quét/bỏ qua tạm thời hết ${st.lineOrder.length} kênh trong vòng này, chờ vòng sau thử lại các kênh chưa vào được.`, { noReturn: true });
      } else {
        st.pendingSwitchLineId = st.lineOrder[st.lineIndex];
        st.phase = 'radar';
      }
    }
    return `${TAG} Chuyển kênh quá lâu, vào lại game để đi tiếp.`;
  };

  // The channel a reconnect should enter: the switch's target, else the cycle's current entry.
  bot.merchantReconnectLineId = () => {
    const st = ms();
    if (st.switching && bot.channelSwitchLive()) return st.switching.targetLineId;
    if (!st.activeCycle) return null;
    if (st.pendingSwitchLineId !== null && st.pendingSwitchLineId !== undefined) return st.pendingSwitchLineId;
    const id = st.lineOrder[st.lineIndex];
    return id === undefined ? null : id;
  };

  function resetLineCounters(st) {
    st.buysThisLine = 0;
    st.radarIdIndex = 0;
    st.skippedMapCount = 0;
    st.consecutiveBattles = 0;
    st.watchdogRecoveries = 0;
    st.target = null;
    clearRadar(st);
  }

  bot.merchantNextLine = (ws, cfg, logs, reason) => {
    const st = ms();
    logs.push(`➡️ ${TAG} ${reason} (đã mua ${st.buysThisLine} lần ở ${label(st.lineOrder[st.lineIndex])}).`);
    st.lineIndex += 1;
    resetLineCounters(st);
    clearEncounter(st);
    if (st.lineIndex >= st.lineOrder.length) {
      return bot.merchantFinishCycle(cfg, logs, `Đã quét hết ${st.lineOrder.length} kênh (${order()}), chờ NPC hồi.`, { ws });
    }
    const next = st.lineOrder[st.lineIndex];
    if (curLine(ws) === next) {
      st.phase = 'radar';
      return `${TAG} Đang ở ${label(next)}, bắt đầu dò rada...`;
    }
    bot.merchantStartSwitch(ws, next, logs, 'Kênh tiếp theo trong vòng tuần tự.');
    return `${TAG} Chuyển sang ${label(next)}...`;
  };

  // Back to the fixed or starting channel before the wait task or the next job runs there.
  function returnHome(ws, logs, after) {
    const st = ms();
    const home = st.homeLineId;
    if (!ws || home < 0 || curLine(ws) === home || !bot.channelHost(ws)) return false;
    st.afterReturn = after;
    const ok = bot.startChannelSwitch(ws, { owner: 'merchant', label: 'Thương Nhân', lineId: home, lineObj: st.lineObjs[home] || { id: home } });
    if (!ok) { st.afterReturn = null; return false; }
    st.phase = 'switching';
    logs.push(`🔀 ${TAG} Về lại ${label(home)} (kênh cố định/kênh bắt đầu vòng) trước khi làm việc khác.`);
    return true;
  }

  bot.merchantFinishCycle = (cfg, logs, reason, { ws = null, noReturn = false } = {}) => {
    const st = ms();
    const lim = merchantLimits(cfg);
    st.activeCycle = false;
    st.phase = 'waiting';
    st.recheckMinutes = lim.recheck;
    st.waitTask = merchantWaitTaskOf(cfg);
    st.nextRecheckAt = lim.recheck > 0 ? now() + lim.recheck * 60_000 : 0;
    const tail = lim.recheck > 0
      ? ` Sẽ kiểm tra lại thương nhân sau ${lim.recheck} phút; trong lúc chờ làm việc: ${merchantWaitTaskLabel(cfg)}.`
      : ` Kiểm tra lại đang tắt (0 phút); trong lúc chờ làm việc: ${merchantWaitTaskLabel(cfg)}.`;
    logs.push(`🏁 ${TAG} ${reason} Tổng đã mua ${st.buysTotal} lần, dùng rada ${st.radarUsedCycle} lần trong vòng này.${tail}`);
    clearEncounter(st);
    st.target = null;
    // With rechecks off and nothing to do meanwhile the job is over: it ends and the queue moves on.
    const done = lim.recheck === 0 && st.waitTask === 'stop' ? 'đã quét hết kênh, kiểm tra lại đang tắt' : '';
    if (!noReturn && returnHome(ws, logs, done ? { reason: done, done: true } : { reason: '', done: false })) return `${TAG} ${reason}`;
    if (done) bot.merchantStop(done, logs, null, { done: true, noReturn: true });
    return `${TAG} ${reason}`;
  };

  // A stop that finished what was asked (every channel swept, rechecks off) is a done end; any
  // other could not go on and carries the stop mark.
  bot.merchantStop = (reason, logs, ws = null, { done = false, noReturn = false } = {}) => {
    const st = ms();
    if (!noReturn && returnHome(ws, logs, { reason, done })) {
      st.activeCycle = false;
      return `${TAG} Về kênh ban đầu rồi dừng: ${reason}`;
    }
    st.stopped = true;
    st.finished = done;
    st.activeCycle = false;
    st.phase = 'stopped';
    st.stopReason = reason;
    st.status = reason;
    bot.clearChannelSwitch();
    st.target = null;
    clearEncounter(st);
    bot.clearGoldSpendContext();
    const radar = ws ? radarLeft(ws) : '?';
    const line = ws ? label(curLine(ws)) : '?';
    logs.push(done
      ? `🏁 ${TAG} Xong việc thương nhân: ${reason} (kênh hiện tại ${line}, đã mua ${st.buysTotal} lần, rada còn ${radar}).`
      : `⛔ ${TAG} Dừng vòng thương nhân: ${reason} (kênh hiện tại ${line}, đã mua ${st.buysTotal} lần, rada còn ${radar}). Bật lại Auto để chạy vòng mới.`);
    return bot.merchantEndResult().phase;
  };

  // The result of a step of the stopped job: its end phase and how it ended.
  bot.merchantEndResult = () => {
    const st = ms();
    const phase = st.finished ? `${TAG} ✅ Đã xong: ${st.stopReason}` : `${TAG} ⛔ Đã dừng: ${st.stopReason}`;
    return { phase, outcome: jobEnd(st.finished, st.stopReason) };
  };

  // A safe point to start a new cycle: not in battle, no quest command just sent, no match board running.
  bot.merchantSafePoint = (ws, cfg) => {
    if (safeGet(ws, 'inBattle')) return false;
    const task = merchantWaitTaskOf(cfg || {});
    if (task !== 'stop' && task !== 'bounty_only') {
      const sent = numOf(safeGet(bot.otherQuestState, 'lastCommandAt'));
      if (sent && now() - sent < 15_000) return false;
    }
    if (task === 'combo') {
      const board = safeGet(bot.xcdsState, 'board');
      if (isObj(board) && numOf(board.state) !== 2 && numOf(board.moves) > 0) return false;
    }
    return true;
  };
  bot.merchantAtSafePoint = (ws, cfg) => bot.merchantSafePoint(ws, cfg || bot.__goldCfg || {});

  // ---- Recovery -------------------------------------------------------------------------
  function clearRadar(st) {
    st.radarSentAt = 0;
    st.radarResult = null;
    st.radarSilentAttempts = 0;
  }
  function clearEncounter(st) {
    st.clickAt = 0; st.clickAttempts = 0; st.dialog = null; st.busySince = 0;
    st.buySentAt = 0; st.buyNotice = ''; st.buyNoticeAt = 0; st.buyNoticeKind = ''; st.buyTicket = null;
    st.spinPanelsBefore = []; st.spinPanelVid = 0; st.spinPanelName = ''; st.spinBoardSeenAt = 0; st.spinPressAt = 0;
    st.spinPressAttempts = 0; st.spinsThisEncounter = 0; st.spinTickets = []; st.spinTakeAt = 0; st.spinTakeAttempts = 0;
    st.spinWaitStartedAt = 0; st.spinWaitDeadlineAt = 0; st.spinMerchantGoneSince = 0; st.spinReclickAt = 0;
    st.spinBattleLimitReached = false; st.spinRewardSnapshot = null; st.spinReopenLogged = false; st.battleInterrupt = null;
    st.spinWorld = null; st.spinRelogin = null;
  }
  bot.merchantClearEncounter = () => clearEncounter(ms());
  bot.merchantClearRadar = () => clearRadar(ms());
  bot.merchantResetLineCounters = () => resetLineCounters(ms());

  bot.merchantWatchdogRecover = (ws, cfg, logs, reason, action) => {
    const st = ms();
    st.watchdogRecoveries += 1;
    if (st.watchdogRecoveries > MERCHANT_WATCHDOG_MAX_RECOVERIES) {
      logs.push(`🔁 ${TAG} Watchdog: ${reason} Đã khôi phục 5 lần ở kênh này vẫn không mua được -> chuyển kênh tiếp theo tìm thương nhân mới, không lặp rada vô hạn.`);
      return bot.merchantNextLine(ws, cfg, logs, 'Watchdog khôi phục quá 5 lần.');
    }
    clearEncounter(st);
    bot.clearNpcDialog();
    if (action === 'nextLine') return bot.merchantNextLine(ws, cfg, logs, reason);
    if (action === 'reclick' && st.target && bot.liveMerchantNpc(ws)) {
      st.phase = 'travel';
      return `${TAG} Watchdog click lại thương nhân (khôi phục ${st.watchdogRecoveries}/5)...`;
    }
    if (/biến mất/.test(reason)) logs.push(`👻 ${TAG} ${reason}`);
    st.target = null;
    clearRadar(st);
    st.phase = 'radar';
    return `${TAG} Watchdog dò rada tìm lượt mới (khôi phục ${st.watchdogRecoveries}/5)...`;
  };

  // ---- Step -----------------------------------------------------------------------------
  bot.stepMerchant = async (ws, cfg, logs) => {
    const r = await merchantStepBody(ws, cfg, logs);
    // Whatever stopped the job in this step, the step tells its end.
    return ms().stopped ? { ...r, ...bot.merchantEndResult() } : r;
  };

  async function merchantStepBody(ws, cfg, logs) {
    const st = ms();
    bot.setEventPopupContext('thương nhân thần bí');
    bot.ensureMerchantHooks(ws);
    logs.push(...st.pendingLogs.splice(0));
    if (st.stopped) return bot.merchantEndResult();
    if (!st.switching) {
      const gate = bot.merchantBattleGate(ws, cfg, logs);
      if (gate) return { phase: gate };
    }
    st.lastRadarTotal = radarLeft(ws);
    if (st.switching) return { phase: arrival(ws, cfg, logs) };
    if (!st.activeCycle && st.phase !== 'waiting' && st.phase !== 'switching') return { phase: await startCycle(ws, cfg, logs) };
    if (!st.activeCycle && st.phase === 'waiting') return { phase: await startCycle(ws, cfg, logs) };
    if (st.pendingSwitchLineId !== null && st.pendingSwitchLineId !== undefined) {
      const next = st.pendingSwitchLineId;
      st.pendingSwitchLineId = null;
      if (curLine(ws) !== next) {
        bot.merchantStartSwitch(ws, next, logs, 'Kênh tiếp theo trong vòng tuần tự.');
        return { phase: `${TAG} Chuyển sang ${label(next)}...` };
      }
      st.phase = 'radar';
    }
    if (st.phase !== 'spinWait' && st.phase !== 'spinResult' && bot.merchantOwnBoardReady(ws)) st.phase = 'spinWait';
    if (st.phase === 'spinWait' || st.phase === 'spinResult') return { phase: await bot.merchantSpinStep(ws, cfg, logs) };
    if (st.phase === 'dialog') return { phase: await dialogPhase(ws, cfg, logs) };
    if (st.phase === 'travel') return { phase: travelPhase(ws, cfg, logs) };
    return { phase: await radarPhase(ws, cfg, logs) };
  }

  function arrival(ws, cfg, logs) {
    const st = ms();
    const sw = st.switching;
    const state = bot.channelArrival(ws);
    if (state === 'arrived') {
      bot.clearChannelSwitch();
      if (st.afterReturn) {
        const { reason, done } = st.afterReturn;
        st.afterReturn = null;
        logs.push(`✅ ${TAG} Đã về ${label(sw.targetLineId)}.`);
        if (reason) return bot.merchantStop(reason, logs, ws, { done, noReturn: true });
        st.phase = 'waiting';
        return `${TAG} Đã về ${label(sw.targetLineId)}, chờ NPC hồi.`;
      }
      logs.push(`✅ ${TAG} Đã vào ${label(sw.targetLineId)}, tiếp tục dò rada.`);
      st.phase = 'radar';
      st.watchdogRecoveries = 0;
      return `${TAG} Đã vào ${label(sw.targetLineId)}, tiếp tục dò rada.`;
    }
    if (state === 'wrong') {
      if (numOf(sw.attempts) >= 2 && !st.afterReturn) {
        bot.clearChannelSwitch();
        return bot.merchantNextLine(ws, cfg, logs, `Chuyển kênh 2 lần vẫn chưa vào được ${label(sw.targetLineId)} (đang ở kênh ${curLine(ws) + 1}) -> bỏ qua tạm thời kênh này, vòng sau thử lại.`);
      }
      logs.push(`⚠️ ${TAG} Vào lại game nhưng đang ở kênh ${curLine(ws) + 1}, chưa đúng kênh đích ${sw.targetLineId + 1}; thử chuyển lại.`);
      bot.startChannelSwitch(ws, { owner: 'merchant', label: 'Thương Nhân', lineId: sw.targetLineId, lineObj: sw.lineObj });
      return `${TAG} Chuyển lại sang ${label(sw.targetLineId)}...`;
    }
    const timer = bot.merchantProcessSwitchTimer(logs);
    return timer || `${TAG} Đang chuyển sang ${label(sw.targetLineId)}...`;
  }

  async function startCycle(ws, cfg, logs) {
    const st = ms();
    const block = bot.merchantSpendBlock(ws, cfg);
    if (block) return bot.merchantStop(block, logs, ws, { noReturn: true });
    const lim = merchantLimits(cfg);
    st.activeCycle = true;
    st.nextRecheckAt = 0;
    st.cycleCount += 1;
    st.radarUsedCycle = 0;
    st.buysThisLine = 0;
    st.radarIdIndex = 0;
    st.watchdogRecoveries = 0;
    st.lineOrder = await bot.merchantBuildLineOrder(ws, logs);
    const here = curLine(ws);
    const pref = cfg.preferredLineId;
    st.homeLineId = typeof pref === 'number' && pref >= 0 ? pref : here;
    if (!st.lineOrder.length) {
      return bot.merchantFinishCycle(cfg, logs, 'Mọi kênh hiện có đều đang đầy/không vào được trong vòng này, bỏ qua tạm thời và thử lại vòng sau.', { ws });
    }
    const startAtHere = cfg.merchantStartLine === 'current' && st.lineOrder.includes(here);
    st.lineIndex = startAtHere ? st.lineOrder.indexOf(here) : 0;
    const first = st.lineOrder[st.lineIndex];
    logs.push(`🕵️ ${TAG} Bắt đầu vòng quét kênh lần ${st.cycleCount}: thứ tự ${order()} (tất cả kênh, gồm kênh bang hội và kênh đấu giá, không loại trừ kênh nào), bắt đầu từ ${label(first)}, rada còn ${radarLeft(ws)}, giới hạn mua ${lim.maxBuys} lần/kênh, dùng rada tối đa ${lim.maxRadar} lần/vòng.`);
    if (here !== first) {
      bot.merchantStartSwitch(ws, first, logs, 'Về kênh bắt đầu vòng quét thương nhân.');
      return `${TAG} Chuyển sang ${label(first)}...`;
    }
    st.phase = 'radar';
    return `${TAG} Đang ở ${label(first)}, bắt đầu dò rada...`;
  }

  async function radarPhase(ws, cfg, logs) {
    const st = ms();
    const lim = merchantLimits(cfg);
    const line = st.lineOrder[st.lineIndex];
    st.phase = 'radar';
    if (st.buysThisLine >= lim.maxBuys) return bot.merchantNextLine(ws, cfg, logs, `Đã mua đủ giới hạn ${lim.maxBuys} lần ở kênh này.`);
    if (st.radarResult) return radarResult(ws, cfg, logs);
    if (st.radarSentAt) {
      if (now() - st.radarSentAt < MERCHANT_RADAR_WAIT_MS) return `${TAG} Đang chờ kết quả rada ở ${label(line)}...`;
      st.radarSilentAttempts += 1;
      if (st.radarSilentAttempts >= 2) {
        const refused = st.radarRejectText && now() - st.radarRejectAt <= 20_000;
        const reason = refused
          ? `server từ chối rada ở ${label(line)}: "${st.radarRejectText}".`
          : `dùng rada 2 lần ở ${label(line)} mà server không trả vị trí/thông báo nào (rada còn ${radarLeft(ws)}).`;
        return bot.merchantWatchdogRecover(ws, cfg, logs, reason, 'nextLine');
      }
      logs.push(`⚠️ ${TAG} Rada chưa trả kết quả sau 10 giây ở ${label(line)}, thử lại lần 2/2...`);
      st.radarSentAt = 0;
      return sendRadar(ws, cfg, logs, { retry: true });
    }
    if (st.radarUsedCycle >= lim.maxRadar) {
      return bot.merchantFinishCycle(cfg, logs, `Đã dùng rada đủ giới hạn ${lim.maxRadar} lần trong vòng này, tạm dừng quét để tránh lặp vô hạn.`, { ws });
    }
    return sendRadar(ws, cfg, logs, {});
  }

  async function sendRadar(ws, cfg, logs, { retry }) {
    const st = ms();
    const line = st.lineOrder[st.lineIndex];
    const block = bot.merchantSpendBlock(ws, cfg);
    if (block) return bot.merchantStop(block, logs, ws);
    const r = await bot.ensureMerchantRadar(ws, logs);
    if (r.stopped) return bot.merchantEndResult().phase;
    if (r.waiting) return `${TAG} Chưa thấy rada, đang làm mới/quét lại túi (${st.radarScanAttempts}/4)...`;
    const id = bot.findMerchantNpcTemplate(ws, logs);
    st.npcTemplateId = id;
    st.radarCountBefore = r.scan.total;
    st.radarUsedCycle += 1;
    st.radarResult = null;
    if (!retry) st.radarSilentAttempts = 0;
    logs.push(`📡 ${TAG} ${label(line)} dò ID ${id}, rada còn ${r.scan.total}.`);
    try {
      const game = safeGet(ws, 'game');
      if (isFn(safeGet(game, 'send'))) game.send('useRadar', [id]);
      else game.net.notify('useRadar', [id]);
    } catch (err) {
      return bot.merchantWatchdogRecover(ws, cfg, logs, `gửi rada lỗi: ${err && err.message ? err.message : err}.`, 'nextLine');
    }
    st.radarSentAt = now();
    return `${TAG} Đã dùng rada ở ${label(line)}, chờ kết quả...`;
  }

  function radarResult(ws, cfg, logs) {
    const st = ms();
    const res = st.radarResult;
    const line = st.lineOrder[st.lineIndex];
    if (res.kind === 'none' || res.kind === 'notyet') {
      const left = radarLeft(ws);
      const notUsed = left >= st.radarCountBefore;
      // The bag may show the used radar only after the answer: give it time before trying another id.
      if (notUsed && now() - res.at < MERCHANT_BAG_SETTLE_MS) return `${TAG} Chờ túi đồ đồng bộ số rada ở ${label(line)}...`;
      if (notUsed && st.radarIdIndex + 1 < MERCHANT_NPC_FALLBACKS.length) {
        const next = MERCHANT_NPC_FALLBACKS[st.radarIdIndex + 1][0];
        logs.push(`📡 ${TAG} ${label(line)} ID ${st.npcTemplateId}: không thấy, rada còn ${left} -> thử ID ${next} cùng kênh.`);
        st.radarIdIndex += 1;
        st.radarUsedCycle = Math.max(0, st.radarUsedCycle - 1);
        clearRadar(st);
        return `${TAG} Thử ID ${next} ở ${label(line)}...`;
      }
      st.radarIdIndex = 0;
      return bot.merchantNextLine(ws, cfg, logs, `Rada ${label(line)}: không thấy thương nhân (rada còn ${left}${notUsed ? '' : ', đã trừ rada nên không thử ID khác'}).`);
    }
    const named = res.entries.filter((e) => foldText(e.name) === MERCHANT_NAME_NORM);
    const pool = named.length ? named : res.entries;
    const open = pool.find((e) => !bot.isSkippedMap(ws, e.posMapId));
    const pick = open || pool[0];
    if (open && open !== pool[0]) logs.push(`⏭️ ${TAG} Bỏ qua vị trí trên map mật đạo (không dịch chuyển tới được), dùng vị trí khác.`);
    if (!pick || bot.isSkippedMap(ws, pick.posMapId)) {
      // A merchant in a secret passage stays there for minutes: another radar here shows the same map.
      return bot.merchantNextLine(ws, cfg, logs, `Thương nhân ở ${label(line)} đứng trên map không dịch chuyển tới được [${bot.mapNameOf(ws, pick && pick.posMapId)}].`);
    }
    st.target = { mapId: numOf(pick.posMapId), x: numOf(pick.posX), y: numOf(pick.posY), name: pick.name || 'Thương Nhân Thần Bí' };
    st.targetSince = now();
    st.targetSeenAt = 0;
    st.npcName = st.target.name;
    clearRadar(st);
    st.phase = 'travel';
    logs.push(`📍 ${TAG} Rada tìm thấy "${st.target.name}" ở ${label(line)}: map [${bot.mapNameOf(ws, st.target.mapId)}] tọa độ hiển thị ${Math.trunc(st.target.x / 10)},${Math.trunc(st.target.y / 10)} (rada còn ${radarLeft(ws)}). Dịch chuyển tới đó...`);
    return `${TAG} Đi tới thương nhân ở [${bot.mapNameOf(ws, st.target.mapId)}]...`;
  }

  const dist = (ws, x, y) => Math.hypot(numOf(safeGet(ws.player, 'posX')) - x, numOf(safeGet(ws.player, 'posY')) - y);
  const curMap = (ws) => numOf(safeGet(ws, 'templateId'));

  function travelPhase(ws, cfg, logs) {
    const st = ms();
    const tg = st.target;
    if (!tg) { st.phase = 'radar'; return `${TAG} Mất mục tiêu, dò rada lại...`; }
    const mapLabel = `[${bot.mapNameOf(ws, tg.mapId)}]`;
    bot.ensureAutoCombatOff(ws, logs, `🛑 ${TAG} Tắt Auto chiến đấu để bay đi gặp thương nhân (tránh đánh quái dọc đường).`);
    const npc = curMap(ws) === tg.mapId ? bot.liveMerchantNpc(ws) : null;
    const near = !!npc && dist(ws, numOf(npc.x), numOf(npc.y)) <= MERCHANT_CLICK_DISTANCE;
    const fl = bot.ensureNpcTravelFlight(ws, logs, { key: 'merchant', npcName: tg.name, metNpc: near });
    if (fl && fl.proceed === false) return fl.status || `${TAG} Đang cất/hạ cánh...`;
    if (curMap(ws) !== tg.mapId) {
      if (bot.isSkippedMap(ws, tg.mapId)) { st.target = null; st.phase = 'radar'; return `${TAG} Map đích không tới được, dò rada lại...`; }
      const gate = bot.teleportGate(ws, tg.mapId, logs);
      if (gate.failed) return bot.merchantWatchdogRecover(ws, cfg, logs, `dịch chuyển tới ${mapLabel} không được.`, 'radar');
      bot.silentTeleport(ws, tg.mapId, logs);
      return `${TAG} Dịch chuyển tới ${mapLabel}...`;
    }
    const t = now();
    if (npc) {
      st.targetSeenAt = t;
      if (near) {
        if (npc.busy) {
          if (!st.busySince) st.busySince = t;
          if (t - st.busySince > 30_000) return bot.merchantWatchdogRecover(ws, cfg, logs, 'thương nhân bận quá 30 giây.', 'radar');
          return `${TAG} Thương nhân đang bận, chờ...`;
        }
        st.busySince = 0;
        st.phase = 'dialog';
        st.clickAttempts += 1;
        st.clickAt = t;
        bot.clearNpcDialog();
        logs.push(`👆 ${TAG} Đã tới gần "${npc.name || tg.name}" tại ${mapLabel} tọa độ hiển thị ${Math.trunc(numOf(npc.x) / 10)},${Math.trunc(numOf(npc.y) / 10)} (${label(curLine(ws))}) -> click nói chuyện (lần ${st.clickAttempts}/3).`);
        ws.game.net.notify('clickNpc', [npc.id]);
        return `${TAG} Click nói chuyện với thương nhân...`;
      }
      if (t - st.lastMoveAt >= 2500) { st.lastMoveAt = t; ws.move.closeTo(numOf(npc.x), numOf(npc.y)); }
      return `${TAG} Đi tới gần thương nhân ở ${mapLabel}...`;
    }
    if (st.targetSeenAt && t - st.targetSeenAt <= 3000 && dist(ws, tg.x, tg.y) <= 400) {
      return bot.merchantWatchdogRecover(ws, cfg, logs, 'thương nhân vừa biến mất khỏi map.', 'radar');
    }
    if (dist(ws, tg.x, tg.y) > 180) {
      if (t - st.lastMoveAt >= 2500) { st.lastMoveAt = t; ws.move.closeTo(tg.x, tg.y); st.targetSince = t; }
      return `${TAG} Đi tới tọa độ thương nhân ở ${mapLabel}...`;
    }
    if (t - st.targetSince >= MERCHANT_NPC_WAIT_MS) {
      return bot.merchantWatchdogRecover(ws, cfg, logs, `tới tọa độ ${Math.trunc(tg.x / 10)},${Math.trunc(tg.y / 10)} ở ${mapLabel} (${label(curLine(ws))}) chờ 8 giây vẫn không thấy NPC, thương nhân đã biến mất.`, 'radar');
    }
    return `${TAG} Chờ thương nhân hiện ra ở ${mapLabel}...`;
  }

  async function dialogPhase(ws, cfg, logs) {
    const st = ms();
    const t = now();
    const dialog = bot.npcDialogSince(st.clickAt);
    if (dialog) {
      st.dialog = dialog;
      const row = dialog.rows.find((r) => { const f = foldText(r.label); return f.includes('mua sach') && f.includes('vang'); });
      if (!row) {
        return bot.merchantWatchdogRecover(ws, cfg, logs, `dialog thương nhân không có option mua sách bằng vàng (${dialog.rows.map((r) => `"${r.label}"`).join(', ') || 'không có dòng nào'}).`, 'radar');
      }
      if (cfg.autoSpendGold === false) return bot.merchantStop('cấu hình Tự động tiêu vàng đang tắt nên tool không chọn option mua sách bằng vàng.', logs, ws);
      if (bot.getAvailableGold(ws).total <= 0) return bot.merchantStop('không còn vàng để mua sách của thương nhân.', logs, ws);
      bot.setGoldSpendContext('mua sách của Thương Nhân Thần Bí', 90_000);
      const unlocked = await bot.ensureGoldUnlocked(ws, cfg, logs, 'mua sách của Thương Nhân Thần Bí');
      if (safeGet(ws, 'inBattle')) return `${TAG} Gặp trận khi mở khóa vàng, đánh xong tiếp tục...`;
      if (!unlocked) {
        const block = bot.merchantSpendBlock(ws, cfg);
        if (block || t - st.clickAt > MERCHANT_DIALOG_WAIT_MS) return bot.merchantStop('vàng đang khóa và chưa mở khóa được (kiểm tra ô mật khẩu khóa vàng trên giao diện tool).', logs, ws);
        return `${TAG} 🔒 Đang mở khóa vàng để mua sách...`;
      }
      const price = bot.parseGoldAmount(row.label) || st.lastBuyDrop;
      const ticket = bot.goldCommandBegin(ws, cfg, 'mua sách của Thương Nhân Thần Bí', price, logs);
      if (!ticket) return bot.merchantStop('[Vàng chung] sổ vàng chung profile không còn chỗ cho giá một cuốn sách, không mua thêm.', logs, ws);
      st.goldBeforeBuy = bot.getAvailableGold(ws).total;
      clearSpin(st);
      st.spinPanelsBefore = bot.viewPanels(ws).map((p) => p.vid);
      st.buyTicket = ticket;
      logs.push(`📚 ${TAG} Chọn option "${row.label}" (func=${row.func}) ở ${label(curLine(ws))}. Chờ bảng quay sách hiện ra để ấn quay ngay (hạn chờ tối đa 25 giây)...`);
      try {
        bot.runNpcScript(ws, row.func);
      } catch (err) {
        bot.goldCommandSettle(ws, ticket, cfg);
        return bot.merchantWatchdogRecover(ws, cfg, logs, `chạy option mua sách lỗi: ${err && err.message ? err.message : err}.`, 'reclick');
      }
      st.consecutiveBattles = 0;
      bot.merchantBeginSpinWait();
      return `${TAG} Đã chọn mua sách, chờ bảng quay sách...`;
    }
    if (numOf(bot.npcDialogState.shopAt) >= st.clickAt && t - bot.npcDialogState.shopAt <= 30_000) {
      return bot.merchantWatchdogRecover(ws, cfg, logs, 'click thương nhân mở cửa hàng thay vì dialog mua sách.', 'radar');
    }
    if (!bot.liveMerchantNpc(ws) && t - st.clickAt >= 3000) {
      return bot.merchantWatchdogRecover(ws, cfg, logs, 'thương nhân đã biến mất sau khi click.', 'radar');
    }
    if (t - st.clickAt >= MERCHANT_DIALOG_WAIT_MS) {
      if (st.clickAttempts >= 3) return bot.merchantWatchdogRecover(ws, cfg, logs, 'click thương nhân 3 lần không mở dialog.', 'radar');
      st.phase = 'travel';
      logs.push(`⚠️ ${TAG} Click NPC chưa mở dialog sau 10 giây, tới gần và click lại (lần ${st.clickAttempts + 1}/3)...`);
      return `${TAG} Click lại thương nhân...`;
    }
    return `${TAG} Chờ dialog của thương nhân...`;
  }

  function clearSpin(st) {
    st.spinPanelVid = 0; st.spinPanelName = ''; st.spinBoardSeenAt = 0; st.spinPressAt = 0; st.spinPressAttempts = 0;
    st.spinsThisEncounter = 0; st.spinTickets = []; st.spinTakeAt = 0; st.spinTakeAttempts = 0; st.spinRewardSnapshot = null;
    st.buyNotice = ''; st.buyNoticeAt = 0; st.buyNoticeKind = ''; st.spinPushName = ''; st.spinPushAt = 0;
  }

  bot.collectMerchantStats = (ws) => {
    const st = ms();
    try {
      const scan = bot.merchantRadarCounts(ws);
      return {
        phase: st.phase, status: st.status, stopReason: st.stopReason, cycleCount: st.cycleCount,
        lineOrder: st.lineOrder.map((id) => id + 1), lineIndex: st.lineIndex, currentLine: curLine(ws) + 1,
        buysThisLine: st.buysThisLine, buysTotal: st.buysTotal, radarUsedCycle: st.radarUsedCycle, radarLeft: scan.total,
        radarCounts: scan.counts, npcId: st.npcTemplateId, targetMap: st.target ? st.target.mapId : 0,
        targetX: st.target ? Math.trunc(st.target.x / 10) : 0, targetY: st.target ? Math.trunc(st.target.y / 10) : 0,
        nextRecheckAt: st.nextRecheckAt, waitTask: st.waitTask, switchingTo: st.switching ? st.switching.targetLineId + 1 : 0,
        spinPhase: st.phase === 'spinWait' ? 'chờ bảng quay' : st.phase === 'spinResult' ? 'đã ấn quay, chờ kết quả' : '',
        spinsThisEncounter: st.spinsThisEncounter, spinPanelName: st.spinPanelName, lastSpinResult: st.lastSpinResult,
        battleInterrupt: st.battleInterrupt ? merchantPhaseLabel(st.battleInterrupt.phase) : '',
        consecutiveBattles: st.consecutiveBattles, watchdogRecoveries: st.watchdogRecoveries,
        spinWaitRemainingSec: st.phase === 'spinWait' ? Math.max(0, Math.ceil((st.spinWaitDeadlineAt - now()) / 1000)) : 0,
        lastSpinAbandonReason: st.lastSpinAbandonReason, lastBattleResult: st.lastBattleResult,
        booksNotReceived: st.booksNotReceived,
      };
    } catch {
      // The short record still carries the stop, which ends the job.
      return { phase: st.phase, status: st.status, stopReason: st.stopReason, buysTotal: 0, radarLeft: 0 };
    }
  };

  bot.registerTask('merchant_only', { stepNamesTask: true, step: (ws, cfg, logs) => merchantRule(bot, ws, cfg, logs) });
}

const MERCHANT_WAIT_LOG_GAP_MS = 15_000;

// "merchant_only": a scan cycle while one is due or running, else the chosen wait task (or a
// plain wait) until the next recheck, which starts only at a safe point.
async function merchantRule(bot, ws, cfg, logs) {
  bot.ensureMerchantHooks(ws);
  const ms = bot.merchantState;
  if (ms.stopped) return { activeTask: 'merchant', ...bot.merchantEndResult() };
  const t = bot.clock.now();
  const recheckDue = ms.phase === 'waiting' && numOf(ms.nextRecheckAt) > 0 && t >= ms.nextRecheckAt;
  const safe = recheckDue ? bot.merchantSafePoint(ws, cfg) : false;
  if (ms.activeCycle || ms.switching || ms.phase === 'idle' || (recheckDue && safe)) {
    if (recheckDue && !ms.activeCycle) {
      logs.push('⏰ [Thương Nhân] Tới giờ kiểm tra lại, đang ở điểm an toàn -> bắt đầu vòng quét kênh mới.');
    }
    return bot.stepMerchant(ws, cfg, logs);
  }
  const waitTask = merchantWaitTaskOf(cfg);
  const next = numOf(ms.nextRecheckAt) > 0
    ? `, kiểm tra lại thương nhân sau ${Math.max(0, Math.ceil((ms.nextRecheckAt - t) / 60_000))} phút`
    : ', kiểm tra lại đang tắt';
  if (recheckDue && !safe) {
    const inBattle = !!safeGet(ws, 'inBattle');
    if (inBattle && !bot.merchantRecheckAutoOn) {
      bot.merchantRecheckAutoOn = true;
      // The merchant's own line below says it; the switch itself writes nothing.
      bot.ensureAutoCombat(ws, null);
      logs.push('⚔️ [Thương Nhân] Tới giờ kiểm tra lại nhưng đang trong trận -> bật Auto đánh nốt trận rồi quét lại ngay.');
    }
    if (!inBattle) bot.merchantRecheckAutoOn = false;
    if (t - numOf(bot.merchantRecheckWaitLogAt) >= MERCHANT_WAIT_LOG_GAP_MS) {
      bot.merchantRecheckWaitLogAt = t;
      logs.push(`⏰ [Thương Nhân] Tới giờ kiểm tra lại nhưng ${inBattle ? 'đang trong trận' : 'đang hoàn tất bước dở'}, chờ xong ngay rồi quét lại.`);
    }
  }
  const label = merchantWaitTaskLabel(cfg);
  if (waitTask === 'stop') return { activeTask: 'merchant', phase: `[Thương Nhân] Chờ NPC hồi (${label}${next})` };
  // The merchant never waits on itself: that wait runs the bounty board, as any unknown job does.
  const inner = await bot.runTaskMode(ws, cfg, logs, waitTask === 'merchant_only' ? 'bounty_only' : waitTask);
  return { activeTask: inner.activeTask, phase: `[Thương Nhân chờ hồi -> ${label}${next}] ${maskStopWords(inner.phase)}` };
}

// The wait task's own stops never end the merchant job: only the merchant decides its end.
const maskStopWords = (text) => String(text || '').replace(/⛔/g, '⏸');
