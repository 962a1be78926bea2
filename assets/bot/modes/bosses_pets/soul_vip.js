// Soul draws "Xủ Quẻ VIP" as the account's single job: draws without pause into the result area
// and, when it is full, dissolves only the souls this run drew (known from the game's arrival
// pushes), never souls held before the run nor locked ones; paid draws are counted from what
// arrived and never sent past the free cells, the gold at hand or the user's limits.
import { isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { endAnswer } from '../../services/job_end.js';

export const SOUL_CELLS = 14;
export const SOUL_MIN_LEVEL = 80;
export const SOUL_ADVANCED_PRICE = 200;
export const SOUL_ORB_COSTS = [4000, 5000, 7000, 9000, 12000];
export const SOUL_DISSOLVE_GAP_MS = 1050;
export const SOUL_EFFECT_POLLS = 20;
export const SOUL_EFFECT_POLL_MS = 200;
export const SOUL_SINGLE_ROUNDS = 60;
export const SOUL_PASS_BUDGET_MS = 6_000;
export const SOUL_WATCHDOG_BASE_MS = 12_000;
export const SOUL_WATCHDOG_PER_DRAW_MS = 2_000;
export const SOUL_WATCHDOG_STOP = 3;
export const SOUL_PANEL = 'PANEL_SOUL_EXP';
const TAG = '[Xủ Quẻ VIP]';
const COLOUR_LABELS = ['Trắng', 'Lục', 'Lam', 'Tím', 'Cam'];

/** Draw kind, limits and switches of a cfg. */
export function soulSettings(cfg) {
  const mode = cfg.soulPreyMode === 'vip_advanced' || cfg.soulPreyMode === 'normal' ? cfg.soulPreyMode : 'vip_quick';
  const maxRuns = cfg.soulMaxRuns === undefined || cfg.soulMaxRuns === null ? 500000 : Math.max(1, Math.trunc(numOf(cfg.soulMaxRuns)) || 1);
  const pm = (pmLevel) => (pmLevel >= 5 ? 3 : 2);
  const wanted = numOf(cfg.soulResolveThreshold) >= 1 ? Math.min(3, Math.trunc(numOf(cfg.soulResolveThreshold))) : 2;
  return {
    mode, maxRuns,
    maxGold: Math.max(0, numOf(cfg.soulMaxGold)),
    fast: cfg.soulSpeed !== 'normal',
    tier: Math.min(5, Math.max(1, Math.trunc(numOf(cfg.soulTier)) || 1)),
    autoResolve: cfg.soulAutoResolve === true,
    keepPO: cfg.soulKeepPurpleOrange === true,
    threshold: (pmLevel) => Math.min(wanted, pm(pmLevel)),
  };
}

function freshSoulState() {
  return {
    stopped: false, finished: false, stopReason: '', runs: 0, resolved: 0, resolvedSouls: 0, received: 0, spentGold: 0, spentPnt: 0,
    baselineReady: false, baselineKeys: new Set(),
    // Souls of this run: result cell → template id, from the game's arrival pushes only.
    sessionCells: new Map(),
    queuedPrey: 0, queuedAdvanced: 0, queuedSince: 0, confirmedDraws: 0, lastSoulArrivalAt: 0, startedAt: 0,
    lastRateLogRun: 0, lastPreyAt: 0, lastCommandAt: 0, lastResolveCommandAt: 0,
    resolveFailures: 0, forceResolve: false, resolvedIndices: new Set(), bagUnknownLogged: false, lastReceiveKey: '',
    delPassPromise: null, watchdogRecoveries: 0, gapMs: SOUL_DISSOLVE_GAP_MS,
    // The worker's start token of this run; a new token starts a new run.
    runToken: null,
  };
}

export function install(bot) {
  const now = () => bot.clock.now();
  bot.soulState = freshSoulState();
  // "reset_soul" also starts the bounty board's per-run counters afresh.
  bot.resetSoulFlag = () => {
    if (bot.parallelSoulState) bot.parallelSoulState.generation = numOf(bot.parallelSoulState.generation) + 1;
    bot.soulState = freshSoulState();
    bot.resetBountyBoardState();
  };

  const playerOf = (ws) => safeGet(safeGet(ws, 'game'), 'player');
  bot.soulPlayerField = (ws, name) => {
    const p = playerOf(ws);
    const data = safeGet(p, 'data');
    const v = safeGet(data, name);
    if (v !== undefined && v !== null) return v;
    try { if (isFn(safeGet(p, 'field'))) { const f = p.field(name); if (f !== undefined && f !== null && f !== 0) return f; } } catch { /* fall through */ }
    return safeGet(p, name);
  };
  const panelOf = (ws) => {
    const vm = safeGet(ws, 'vm');
    try { return isObj(vm) && isFn(vm.id) && isFn(vm.getUI) ? vm.getUI(vm.id(SOUL_PANEL)) : null; } catch { return null; }
  };
  bot.soulPanelTempList = (ws) => {
    const panel = panelOf(ws);
    if (!isObj(panel)) return null;
    for (const name of ['tempList', 'tempData']) {
      try { if (isFn(panel[name])) return panel[name](); } catch { /* next shape */ }
    }
    return safeGet(panel, 'draft') || null;
  };
  // Result cells: index → template id; the longer of the player's field and the panel's list.
  bot.soulTempList = (ws) => {
    const fromField = new Map();
    const raw = bot.soulPlayerField(ws, 'tempSoulData');
    if (isObj(raw)) for (const [k, v] of Object.entries(raw)) if (numOf(k) >= 1 && numOf(k) <= SOUL_CELLS && numOf(v) > 0) fromField.set(numOf(k), numOf(v));
    const fromPanel = new Map();
    const list = bot.soulPanelTempList(ws);
    if (Array.isArray(list)) for (const e of list) if (isObj(e) && numOf(e.index) >= 1 && numOf(e.tid) > 0) fromPanel.set(numOf(e.index), numOf(e.tid));
    return fromPanel.size > fromField.size ? fromPanel : fromField;
  };
  bot.soulBagInfo = (ws) => {
    const raw = bot.soulPlayerField(ws, 'soulBagData');
    if (!isObj(raw)) return { open: 0, openKnown: false, rows: [] };
    const open = Math.min(16, Math.max(0, numOf(raw.open)));
    const rows = Object.entries(isObj(raw.data) ? raw.data : {}).filter(([, v]) => isObj(v))
      .map(([slot, v]) => ({ slot: numOf(slot), sid: numOf(v.sid ?? v.soulId), tid: numOf(v.tid), lock: !!v.lock }));
    return { open, openKnown: typeof raw.open === 'number', rows };
  };
  bot.soulTemplateOf = (ws, tid) => {
    const tbl = safeGet(safeGet(ws, 'ui'), 'petSoulTable');
    const row = isObj(tbl) ? (tbl instanceof Map ? tbl.get(numOf(tid)) : tbl[numOf(tid)]) : null;
    return isObj(row) ? row : null;
  };
  bot.soulQuality = (ws, tid) => {
    const t = bot.soulTemplateOf(ws, tid);
    const color = t && Number.isFinite(Number(t.color)) ? numOf(t.color) : -1;
    return { color, label: COLOUR_LABELS[color] || '?', name: t?.name ? String(t.name) : `ID ${tid}` };
  };
  bot.soulSnapshot = (ws) => {
    const out = new Map();
    for (const [i, tid] of bot.soulTempList(ws)) out.set(`temp:${i}:${tid}`, { key: `temp:${i}:${tid}`, where: 'temp', index: i, tid, lock: false });
    for (const r of bot.soulBagInfo(ws).rows) out.set(`bag:${r.slot}:${r.sid}`, { key: `bag:${r.slot}:${r.sid}`, where: 'bag', slot: r.slot, tid: r.tid, lock: r.lock });
    return out;
  };

  // The client writes its result cells only inside the soul panel's handlers; the bot applies
  // the same pushes itself and learns from them which souls this run drew.
  const writeCell = (ws, index, tid) => {
    const p = playerOf(ws);
    const data = safeGet(p, 'data');
    let cells = safeGet(data, 'tempSoulData');
    if (!isObj(cells)) cells = {};
    if (tid) cells[index] = tid;
    else delete cells[index];
    try {
      if (isFn(safeGet(p, 'setField'))) p.setField('tempSoulData', cells);
      else if (isObj(data)) data.tempSoulData = cells;
    } catch { /* a read-only player: the panel list still shows the cells */ }
  };
  bot.soulOnArrival = (ws, index, tid, paid) => {
    const st = bot.soulState;
    index = numOf(index);
    tid = numOf(tid);
    if (!(index >= 1 && index <= SOUL_CELLS && tid > 0)) return;
    writeCell(ws, index, tid);
    st.sessionCells.set(index, tid);
    st.confirmedDraws++;
    st.lastSoulArrivalAt = now();
    st.watchdogRecoveries = 0;
    if (st.queuedPrey > 0) st.queuedPrey--;
    if (paid) {
      st.spentGold += SOUL_ADVANCED_PRICE;
      if (st.queuedAdvanced > 0) st.queuedAdvanced--;
    }
  };
  const cellGone = (ws, index) => {
    const st = bot.soulState;
    writeCell(ws, numOf(index), 0);
    st.sessionCells.delete(numOf(index));
  };
  bot.ensureSoulHooks = (ws) => {
    const net = safeGet(ws, 'net') || safeGet(safeGet(ws, 'game'), 'net');
    if (!isObj(net) || !isFn(net.onPush)) return;
    try { net.__soulHookOwner = bot; } catch { /* frozen */ }
    if (net.__soulHooked) return;
    try { net.__soulHooked = true; } catch { return; }
    const acting = () => (isObj(net.__soulHookOwner) ? net.__soulHookOwner : bot);
    const first = (args) => (Array.isArray(args) ? args[0] : args);
    const single = (m, paid) => {
      if (!isObj(m)) return;
      if (numOf(m.type) === 1 && !m.sidObj) { acting().soulState.forceResolve = true; return; }
      const o = m.sidObj;
      if (isObj(o)) acting().soulOnArrival(ws, o.index, o.tid ?? o.sid, paid);
    };
    net.onPush('onPreySoulSingle', (a) => single(first(a), false));
    net.onPush('onPreySoulAll', (a) => { for (const m of safeGet(first(a), 'data') || []) single({ sidObj: m }, false); });
    net.onPush('onPreyByMoney', (a) => { const m = first(a); if (isObj(m)) acting().soulOnArrival(ws, m.index, m.ii, true); });
    net.onPush('onTransformExpInPanel', (a) => {
      const m = first(a);
      if (!isObj(m) || numOf(m.error)) return;
      acting().soulState.resolvedIndices.add(numOf(m.index));
      cellGone(ws, m.index);
    });
    net.onPush('onTransAllExpInPanel', (a) => {
      for (const i of safeGet(first(a), 'data') || []) { acting().soulState.resolvedIndices.add(numOf(i)); cellGone(ws, i); }
    });
    net.onPush('onPutSoulToBag', (a) => {
      const m = first(a);
      if (isObj(m) && m.f) { acting().soulState.received++; cellGone(ws, m.index); }
    });
  };

  bot.ensureDelPass = (ws, cfg, logs) => {
    const st = bot.soulState;
    if (st.delPassPromise) return st.delPassPromise;
    const p = (async () => {
      const game = safeGet(ws, 'game');
      if (safeGet(game, 'delPass') === true) return true;
      const pw = String(cfg.goldPassword || '');
      if (!pw) {
        logs.push(`🔒 ${TAG} Chẩn đoán: mật khẩu cấp hai (delPass) chưa mở và ô mật khẩu khóa vàng trên tool đang trống -> game chặn phân giải. Hãy nhập mật khẩu vào ô đó rồi bật lại Auto.`);
        return false;
      }
      logs.push(`🔓 ${TAG} Mật khẩu cấp hai (delPass) chưa mở, gửi mật khẩu đã lưu trên tool để mở trước khi phân giải...`);
      const digest = bot.md5Hex(pw);
      try {
        const req = isFn(safeGet(game, 'unlockMoney')) ? game.unlockMoney(digest) : safeGet(ws, 'net').call('unlockMoney', [digest]);
        await bot.raceTimeout(req, 8_000);
      } catch { /* the poll below tells */ }
      for (let i = 0; i < 30 && safeGet(game, 'delPass') !== true; i++) await bot.sleep(100);
      if (safeGet(game, 'delPass') === true) {
        logs.push(`✅ ${TAG} Đã mở mật khẩu cấp hai, bắt đầu phân giải mệnh hồn.`);
        return true;
      }
      logs.push(`⛔ ${TAG} Mở mật khẩu cấp hai chưa thành công (delPass vẫn đóng) -> chưa phân giải được, kiểm tra lại mật khẩu đã nhập trên tool.`);
      return false;
    })().finally(() => { st.delPassPromise = null; });
    st.delPassPromise = p;
    return p;
  };

  bot.paceSoulCommand = async (cfg) => {
    if (!cfg.parallelSoul) return;
    const st = bot.soulState;
    const wait = st.lastCommandAt + SOUL_DISSOLVE_GAP_MS - now();
    if (wait > 0) await bot.sleep(wait);
    st.lastCommandAt = now();
  };

  const sendQueued = (ws, name, args) => {
    const net = safeGet(ws, 'net') || safeGet(safeGet(ws, 'game'), 'net');
    net.notify(name, args, { queue: true });
    bot.soulState.lastCommandAt = now();
  };

  // `done`: the run reached its draw limit or its own gold limit; else it could not go on (the
  // profile's shared gold limit included: it guards every job and is told as a stop).
  const stop = (reason, logs, done = false) => {
    const st = bot.soulState;
    if (!st.stopped) logs.push(done ? `✅ ${TAG} Đã xong: ${reason}` : `⛔ ${TAG} Dừng: ${reason}`);
    st.stopped = true;
    st.finished = !!done;
    st.stopReason = reason;
    return done ? donePhase(reason) : `${TAG} ⛔ ${reason}`;
  };
  // Without the stop mark, so the worker tells it as done; its words still end the job.
  const donePhase = (reason) => `${TAG} ✅ Đã dừng vì đã xong: ${reason}`;
  const stoppedPhase = (st) => (st.finished ? donePhase(st.stopReason) : `${TAG} ⛔ Đã dừng: ${st.stopReason}`);

  // First call of a run: every soul there is a soul from before the run.
  bot.soulSyncSession = (ws, logs) => {
    const st = bot.soulState;
    const cells = bot.soulTempList(ws);
    const bag = bot.soulBagInfo(ws);
    if (!st.baselineReady) {
      st.baselineReady = true;
      st.startedAt = now();
      for (const key of bot.soulSnapshot(ws).keys()) st.baselineKeys.add(key);
      logs.push(`🔮 ${TAG} Chụp mốc mệnh hồn có sẵn trước phiên: tạm ${cells.size}, túi ${bag.rows.length} (được giữ, không phân giải); chỉ phân giải mệnh hồn vừa xủ ra trong phiên khi đầy.`);
    }
    // A soul of the run stays one only while its cell still shows it.
    for (const [i, tid] of [...st.sessionCells]) if (cells.get(i) !== tid) st.sessionCells.delete(i);
    const free = SOUL_CELLS - cells.size;
    if (st.queuedPrey > free) st.queuedPrey = Math.max(0, free);
    return { cells, bag };
  };

  const bagLabel = (bag) => (bag.openKnown ? `túi ${bag.rows.length}/${bag.open}` : `túi ${bag.rows.length}/chưa đọc được sức chứa`);
  const bagRoom = (bag) => !bag.openKnown || bag.rows.length < bag.open;

  // Work budget of one call: the runner's step in solo mode, the call itself in the background.
  let callDeadline = 0;
  const timeLeft = () => (callDeadline > 0 ? Math.max(0, callDeadline - now()) : bot.stepTimeLeft());

  async function receiveAll(ws, cfg, logs, set) {
    await bot.paceSoulCommand(cfg);
    sendQueued(ws, 'putSoulToBag', [-1, true]);
    await bot.sleep(set.fast ? 150 : 700);
    // The queue may hold it for a while; wait for the cells to move, within the step.
    for (let i = 0; i < 15 && bot.soulTempList(ws).size > 0 && timeLeft() > 2_000; i++) await bot.sleep(200);
    return bot.soulSyncSession(ws, logs);
  }

  const soulText = (ws, tid, where) => {
    const q = bot.soulQuality(ws, tid);
    return `${q.label} ${q.name} (ID ${tid}, ${where})`;
  };

  // Dissolves `cands` (cells of this run), one confirmed command at a time.
  async function dissolvePass(ws, cfg, logs, set, cands, pm) {
    const st = bot.soulState;
    const stale = () => bot.soulState !== st || st.stopped;
    const total = cands.length;
    const stillThere = () => {
      const cells = bot.soulTempList(ws);
      return cands.filter((c) => cells.get(c.index) === c.tid && st.sessionCells.get(c.index) === c.tid);
    };
    const waitEffect = async (before) => {
      for (let i = 0; i < SOUL_EFFECT_POLLS; i++) {
        await bot.sleep(SOUL_EFFECT_POLL_MS);
        if (stillThere().length < before) return true;
      }
      return false;
    };
    const pace = async () => {
      const wait = st.lastResolveCommandAt + st.gapMs - now();
      if (wait > 0) await bot.sleep(wait);
      st.lastResolveCommandAt = now();
    };
    const threshold = set.threshold(pm);
    const cells = bot.soulTempList(ws);
    const candIdx = new Set(cands.map((c) => c.index));
    const colourOf = (tid) => bot.soulQuality(ws, tid).color;
    // The bulk command takes every unlocked cell up to the threshold: only when each such cell
    // is a soul of this run that may go.
    const bulkSafe = [...cells].every(([i, tid]) => candIdx.has(i) || colourOf(tid) < 0 || colourOf(tid) > threshold);
    const bulkUseful = cands.some((c) => colourOf(c.tid) >= 0 && colourOf(c.tid) <= threshold);
    if (bulkSafe && bulkUseful) {
      await pace();
      const before = stillThere().length;
      logs.push(`♻️ ${TAG} Phân giải nhanh mệnh hồn vừa xủ đến màu ${COLOUR_LABELS[threshold]} (ngưỡng ${threshold}, ${before} con của phiên này).`);
      sendQueued(ws, 'transformExpInPanel', [threshold, true]);
      await waitEffect(before);
      const left = stillThere().length;
      logs.push(`♻️ ${TAG} Kết quả phân giải nhanh: xác nhận mất ${before - left} con, còn ${left}/${total} con, khu kết quả ${bot.soulTempList(ws).size}/14.`);
    }
    const tries = new Map();
    let attempts = 0;
    let unfinished = false;
    for (let round = 0; round < SOUL_SINGLE_ROUNDS; round++) {
      const left = stillThere();
      if (!left.length) break;
      if (timeLeft() < SOUL_PASS_BUDGET_MS) { unfinished = true; break; }
      if (stale()) return `${TAG} Đã dừng riêng vòng nền (lệnh phân giải đã gửi có thể vẫn chạy nốt)`;
      const c = left[0];
      await pace();
      if (!stillThere().some((x) => x.index === c.index)) continue;
      const n = (tries.get(c.index) || 0) + 1;
      tries.set(c.index, n);
      attempts++;
      const po = colourOf(c.tid) >= 3 ? ' ⚠️ Tím/Cam vẫn phân giải khi đầy theo cài đặt.' : '';
      logs.push(`♻️ ${TAG} Gửi lệnh phân giải lẻ lần ${attempts}: ${soulText(ws, c.tid, `ô tạm ${c.index}`)} vì khu kết quả đầy, là mệnh hồn vừa xủ trong phiên.${po}`);
      const before = left.length;
      sendQueued(ws, 'transformExpInPanel', [c.index, false]);
      if (await waitEffect(before)) {
        const rest = stillThere().length;
        logs.push(`✅ ${TAG} Đã xác nhận phân giải ${soulText(ws, c.tid, `ô tạm ${c.index}`)}, còn ${rest}/${total} con, khu kết quả ${bot.soulTempList(ws).size}/14.`);
      } else {
        logs.push(`⚠️ ${TAG} Chưa thấy ${soulText(ws, c.tid, `ô tạm ${c.index}`)} mất sau lệnh phân giải, sẽ thử lại.`);
        if (n >= 3) break;
      }
    }
    const remaining = stillThere();
    const gone = total - remaining.length;
    st.resolvedSouls += gone;
    const { cells: after } = bot.soulSyncSession(ws, logs);
    if (remaining.length) {
      if (unfinished) return `${TAG} Phân giải chưa xong, còn sót ${remaining.length} con, đang thử lại (không xủ chồng)`;
      st.resolveFailures = gone > 0 ? 0 : st.resolveFailures + 1;
      logs.push(`⚠️ ${TAG} Chẩn đoán: phân giải chưa xong, còn sót ${remaining.length}/${total} con, delPass=${safeGet(safeGet(ws, 'game'), 'delPass') === true ? 'mở' : 'đóng'}.`);
      if (st.resolveFailures >= 3) {
        return stop(`phân giải mệnh hồn khi đầy không mất con nào sau 3 đợt liên tiếp (còn sót ${remaining.length} con, delPass=${safeGet(safeGet(ws, 'game'), 'delPass') === true ? 'mở' : 'đóng'}). Hãy bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh bảng Xủ Quẻ để kiểm tra tiếp.`, logs);
      }
      await bot.sleep(1_200);
      return `${TAG} Phân giải chưa xong, còn sót ${remaining.length} con, đang thử lại (không xủ chồng)`;
    }
    st.resolveFailures = 0;
    st.forceResolve = false;
    st.queuedPrey = 0;
    st.resolved++;
    const free = SOUL_CELLS - after.size;
    logs.push(`✅ ${TAG} Đã xác nhận phân giải xong ${gone} mệnh hồn, khu kết quả còn ${after.size}/14 (trống ${free} chỗ) -> xủ tiếp tốc tối đa.`);
    return `${TAG} Đã phân giải ${gone} mệnh hồn vì đầy, trống ${free} chỗ (đợt ${st.resolved}, tổng ${st.resolvedSouls} con)`;
  }

  const candidatesOf = (ws, cells, set, maxColour = 4) => [...bot.soulState.sessionCells]
    .filter(([i, tid]) => cells.get(i) === tid)
    .map(([index, tid]) => ({ index, tid, color: bot.soulQuality(ws, tid).color }))
    .filter((c) => c.color <= maxColour && !(set.keepPO && c.color >= 3));

  bot.stepSoulVipOnce = async (ws, cfg, logs, { background = false, live = null } = {}) => {
    callDeadline = background ? now() + 15_000 : 0;
    const token = cfg.soulStartToken === undefined || cfg.soulStartToken === null ? '' : String(cfg.soulStartToken);
    if (bot.soulState.runToken === null) bot.soulState.runToken = token;
    else if (bot.soulState.runToken !== token) {
      // The worker started the soul job again: a new run with a new baseline.
      bot.soulState = freshSoulState();
      bot.soulState.runToken = token;
    }
    const st = bot.soulState;
    if (st.stopped) return stoppedPhase(st);
    const set = soulSettings(cfg);
    bot.ensureSoulHooks(ws);
    const level = numOf(bot.soulPlayerField(ws, 'level')) || numOf(safeGet(playerOf(ws), 'level'));
    const pm = numOf(bot.soulPlayerField(ws, 'pmLevel'));
    if (level < SOUL_MIN_LEVEL) return stop(`cấp ${level} chưa đủ 80 để Xủ Quẻ.`, logs);
    if (set.mode !== 'normal' && pm <= 0) return stop('chưa có VIP (pmLevel=0), Xủ Quẻ VIP/cao cấp chỉ dành cho VIP.', logs);
    let { cells, bag } = bot.soulSyncSession(ws, logs);
    if (!bag.openKnown && !st.bagUnknownLogged) {
      st.bagUnknownLogged = true;
      logs.push(`🔮 ${TAG} Chẩn đoán: chưa đọc được sức chứa túi mệnh hồn (soulBagData), coi như chưa đầy.`);
    }
    const full = cells.size >= SOUL_CELLS || st.forceResolve;
    if (full) {
      const cellsKey = [...cells].map(([i, t]) => `${i}:${t}`).join(',');
      const cands = set.autoResolve ? candidatesOf(ws, cells, set) : [];
      if (!cands.length) {
        if (bagRoom(bag) && cells.size > 0 && cellsKey !== st.lastReceiveKey) {
          st.lastReceiveKey = cellsKey;
          ({ cells, bag } = await receiveAll(ws, cfg, logs, set));
          st.forceResolve = false;
          return `${TAG} Đang nhận ${cells.size} mệnh hồn vào túi`;
        }
        if (!set.autoResolve) return stop(`mệnh hồn đầy (tạm ${cells.size}/14, ${bagLabel(bag)}) và tự phân giải mệnh hồn vừa xủ đang tắt.`, logs);
        return stop(`mệnh hồn đầy (tạm ${cells.size}/14, ${bagLabel(bag)}) nhưng không có mệnh hồn vừa xủ trong phiên để phân giải (phần đầy là mệnh hồn có sẵn trước phiên/mệnh hồn khóa${set.keepPO ? '/Tím-Cam vừa xủ đang giữ' : ''}, được bảo vệ). Hãy dọn tay hoặc tắt tùy chọn giữ Tím/Cam vừa xủ.`, logs);
      }
      logs.push(`🔮 ${TAG} Khu kết quả đầy (tạm ${cells.size}/14${st.forceResolve && cells.size < SOUL_CELLS ? ', server báo đầy nên theo server' : ''}, ${bagLabel(bag)}): phân giải ${cands.length} mệnh hồn vừa xủ trong phiên, giữ ${cells.size - cands.length} con có sẵn/được bảo vệ.`);
      if (!(await bot.ensureDelPass(ws, cfg, logs))) {
        return stop('mệnh hồn đầy nhưng mật khẩu cấp hai chưa mở được nên game chặn phân giải (xem log chẩn đoán delPass ở trên).', logs);
      }
      return dissolvePass(ws, cfg, logs, set, cands, pm);
    }
    if (cells.size >= 12 && bagRoom(bag)) {
      // White and green souls of this run go first, so that the bag keeps the better ones.
      const low = set.autoResolve ? candidatesOf(ws, cells, set, 1) : [];
      if (low.length && (await bot.ensureDelPass(ws, cfg, logs))) return dissolvePass(ws, cfg, logs, set, low, pm);
      const free = bag.openKnown ? bag.open - bag.rows.length : '?';
      logs.push(`🎒 ${TAG} Nhận nhanh ${cells.size} mệnh hồn vào túi (túi còn trống ${free} ô, chưa đầy nên không phân giải).`);
      await receiveAll(ws, cfg, logs, set);
      return `${TAG} Đang nhận mệnh hồn vào túi (${st.received} đã nhận)`;
    }
    if (st.runs >= set.maxRuns && st.queuedPrey === 0) {
      if (cells.size > 0 && bagRoom(bag) && st.sessionCells.size > 0) ({ cells, bag } = await receiveAll(ws, cfg, logs, set));
      return stop(`đã xủ đủ giới hạn ${set.maxRuns} lượt trong phiên (phân giải ${st.resolvedSouls} mệnh hồn vừa xủ trong ${st.resolved} đợt, nhận ${st.received} mệnh hồn, chi ${st.spentGold} vàng/${st.spentPnt} pha lê).`, logs, true);
    }
    if (st.queuedPrey > 0) {
      const from = Math.max(st.queuedSince, st.lastSoulArrivalAt);
      const limit = SOUL_WATCHDOG_BASE_MS + SOUL_WATCHDOG_PER_DRAW_MS * st.queuedPrey;
      if (now() - from > limit) {
        const waited = st.queuedPrey;
        // Gold booked for draws that never came goes back to the shared ledger.
        bot.releaseSharedGold(SOUL_ADVANCED_PRICE * st.queuedAdvanced);
        st.queuedPrey = 0;
        st.queuedAdvanced = 0;
        st.watchdogRecoveries++;
        if (cells.size >= 12) {
          st.forceResolve = true;
          logs.push(`🔮 ${TAG} Watchdog: chờ ${waited} lượt quá ${Math.round(limit / 1000)} giây không có mệnh hồn mới, khu kết quả đang ${cells.size}/14 -> coi như đầy, phân giải hết trước, không gửi lượt mới.`);
          return `${TAG} Khu kết quả ${cells.size}/14, phân giải trước khi xủ tiếp`;
        }
        if (st.watchdogRecoveries >= SOUL_WATCHDOG_STOP) {
          return stop(`gửi lệnh xủ quẻ ${SOUL_WATCHDOG_STOP} đợt liền không có mệnh hồn nào về (tạm ${cells.size}/14, ${bagLabel(bag)}); kiểm tra vàng/pha lê/VIP trong game rồi bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh.`, logs);
        }
        logs.push(`🔮 ${TAG} Watchdog: chờ ${waited} lượt quá ${Math.round(limit / 1000)} giây không có mệnh hồn mới, bỏ lượt chờ và xủ tiếp.`);
      }
    }
    const free = SOUL_CELLS - cells.size - st.queuedPrey;
    if (free <= 0 || st.runs >= set.maxRuns) {
      await bot.sleep(150);
      ({ cells } = bot.soulSyncSession(ws, logs));
      return `${TAG} Đã xếp đủ lượt chờ kết quả (tạm ${cells.size}/14, đang chờ ${st.queuedPrey} lượt), đầy sẽ phân giải trước khi xủ tiếp`;
    }
    const drawPhase = await draw(ws, cfg, logs, set, cells, bag, live);
    if (drawPhase) return drawPhase;
    await bot.sleep(set.fast ? 60 : 900);
    ({ cells } = bot.soulSyncSession(ws, logs));
    if (set.fast && st.runs - st.lastRateLogRun >= 10) {
      st.lastRateLogRun = st.runs;
      const secs = Math.max(1, (now() - st.startedAt) / 1000);
      logs.push(`🔮 ${TAG} Tốc độ thực tế: đã xếp ${st.runs} lượt, server trả ${st.confirmedDraws} mệnh hồn trong ${Math.round(secs)} giây (${(st.confirmedDraws / secs).toFixed(2)} lượt/giây xác nhận; giới hạn client preySoul 1 giây/lệnh nên tối đa khoảng 1 lượt/giây, hàng đợi tự phát đều không mất lượt).`);
    }
    return `${TAG} Đang xủ quẻ lượt ${st.runs}/${set.maxRuns} (tạm ${cells.size}/14)`;
  };

  async function draw(ws, cfg, logs, set, cells, bag, live) {
    const st = bot.soulState;
    // A wait may let another caller draw or stop meanwhile (the background loop ending while the
    // job goes on alone): nothing is sent past the limit, after a stop or for an ended loop.
    const stale = () => bot.soulState !== st || st.stopped || st.runs >= set.maxRuns || (isFn(live) && !live())
      || SOUL_CELLS - bot.soulTempList(ws).size - st.queuedPrey <= 0;
    const STALE_PHASE = `${TAG} Đã xếp đủ lượt chờ kết quả (tạm ${cells.size}/14, đang chờ ${st.queuedPrey} lượt), đầy sẽ phân giải trước khi xủ tiếp`;
    const noteSent = () => {
      if (st.queuedPrey === 0) st.queuedSince = now();
      st.runs++;
      st.queuedPrey++;
      st.lastPreyAt = now();
    };
    if (set.mode === 'vip_advanced') {
      if (cfg.autoSpendGold === false) return stop('Tự động tiêu vàng đang tắt, không xủ quẻ cao cấp (200 vàng/lượt).', logs);
      const booked = st.spentGold + SOUL_ADVANCED_PRICE * st.queuedAdvanced;
      if (set.maxGold > 0 && booked + SOUL_ADVANCED_PRICE > set.maxGold) return stop(`chạm giới hạn chi vàng xủ quẻ cao cấp (${booked}/${set.maxGold} vàng).`, logs, true);
      // The game takes bound gold first, then gold.
      const have = bot.getAvailableGold(ws).total - SOUL_ADVANCED_PRICE * st.queuedAdvanced;
      if (have < SOUL_ADVANCED_PRICE) return stop(`không đủ vàng xủ quẻ cao cấp (có ${Math.max(0, have)}, cần 200).`, logs);
      if (!(await bot.ensureGoldUnlocked(ws, cfg, logs, 'xủ quẻ cao cấp'))) return `${TAG} Chờ mở khóa vàng để xủ quẻ cao cấp (việc chính vẫn chạy song song)`;
      await bot.paceSoulCommand(cfg);
      if (stale()) return STALE_PHASE;
      if (!bot.reserveSharedGold(cfg, SOUL_ADVANCED_PRICE, 'Xủ Quẻ Cao Cấp VIP', logs)) {
        const limit = Math.max(0, numOf(cfg.sharedGoldLimit));
        return stop(`chạm giới hạn vàng chung của profile (sổ chung ${bot.goldState.sharedSpent}/${limit} vàng, Xủ Quẻ + việc chính cộng chung).`, logs);
      }
      bot.setGoldSpendContext('Xủ Quẻ Cao Cấp VIP', 5_000);
      bot.markGoldContextReserved(SOUL_ADVANCED_PRICE);
      sendQueued(ws, 'preySoul', [5, false, true]);
      noteSent();
      st.queuedAdvanced++;
      logs.push(`🔮 ${TAG} Xủ quẻ cao cấp lượt ${st.runs}/${set.maxRuns} (200 vàng, đã chi ${st.spentGold} vàng, tạm ${cells.size}/14, ${bagLabel(bag)}).`);
      return '';
    }
    if (set.mode === 'normal') {
      const cost = SOUL_ORB_COSTS[set.tier - 1];
      // Crystals of draws still in the client's queue are not taken yet.
      const have = numOf(bot.soulPlayerField(ws, 'soulPnt')) - cost * st.queuedPrey;
      if (have < cost) return stop(`không đủ pha lê xủ quẻ quả cầu cấp ${set.tier} (có ${have}, cần ${cost}).`, logs);
      await bot.paceSoulCommand(cfg);
      if (stale()) return STALE_PHASE;
      sendQueued(ws, 'preySoul', [set.tier, false, false]);
      noteSent();
      st.spentPnt += cost;
      logs.push(`🔮 [Xủ Quẻ] Xủ quẻ quả cầu cấp ${set.tier} lượt ${st.runs}/${set.maxRuns} (tốn ${cost} pha lê, còn ${have - cost}).`);
      return '';
    }
    await bot.paceSoulCommand(cfg);
    if (stale()) return STALE_PHASE;
    sendQueued(ws, 'preySoul', [1, true, false]);
    noteSent();
    logs.push(`🔮 ${TAG} Xủ quẻ nhanh VIP lượt ${st.runs}/${set.maxRuns} (tạm ${cells.size}/14, ${bagLabel(bag)}, pha lê ${numOf(bot.soulPlayerField(ws, 'soulPnt'))}).`);
    return '';
  }

  bot.stepSoulVip = async (ws, cfg, logs) => {
    const set = soulSettings(cfg);
    const calls = set.fast && !cfg.parallelSoul ? 5 : 1;
    let phase = '';
    for (let i = 0; i < calls; i++) {
      phase = await bot.stepSoulVipOnce(ws, cfg, logs);
      if (bot.soulState.stopped || bot.stepTimeLeft() < SOUL_PASS_BUDGET_MS) break;
    }
    const st = bot.soulState;
    if (!st.stopped && st.runs >= set.maxRuns && st.queuedPrey === 0) phase = await bot.stepSoulVipOnce(ws, cfg, logs);
    const end = bot.soulState;
    if (end.stopped) return endAnswer(phase || stoppedPhase(end), end.finished, end.stopReason);
    return phase;
  };

  bot.registerTask('soul_vip_only', { step: (ws, cfg, logs) => bot.stepSoulVip(ws, cfg, logs) });
}
