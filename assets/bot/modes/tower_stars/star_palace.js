// The star palaces "Tinh Cung" in one flow: train the cheapest palace the character may train,
// raise aptitudes with star flowers while the training runs, complete it once the server
// confirms the time is over, and stop when nothing is left to do so the queue moves on.
import { isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { endAnswer } from '../../services/job_end.js';

export const STAR_FLOWER = 3315;
export const STAR_CALL_MS = 8_000;
export const STAR_BEGIN_GAP_MS = 1_500;
export const STAR_FINISH_RETRY_MS = 5_000;
export const STAR_FINISH_MAX_REFUSALS = 5;
export const STAR_ADD_MAX_ATTEMPTS = 20;
export const STAR_ADD_STEP_MS = 9_000;
export const STAR_BAG_WAIT_MS = 15_000;
// The panel's own begin shows its finish date within this, or the network call is asked.
export const STAR_PANEL_CHECK_MS = 600;
export const STAR_PANEL = 'PANEL_CHARACTOR';
export const STAR_PALACE_TAB = 3;
export const STAR_NAMES = [
  'Cung Bạch Dương', 'Cung Kim Ngưu', 'Cung Song Tử', 'Cung Cự Giải', 'Cung Sư Tử', 'Cung Xử Nữ',
  'Cung Thiên Bình', 'Cung Hổ Cáp', 'Cung Nhân Mã', 'Cung Ma Kết', 'Cung Bảo Bình', 'Cung Song Ngư',
];
const MONEY = [300, 4500, 18000, 1200, 36000, 18000, 36000, 36000, 4500, 1200, 18000, 9000];
const BASIC = [1, 0.045, 0.0225, 0.01125, 0.005625];
const ADD = [0, 0.015, 0.0075, 0.00375, 0.001875];
const REQ_BASE = [0, 2, 4, 1, 5, 4, 5, 5, 2, 1, 4, 3];
const TAG = '[Tinh Cung]';
const LOG = '⭐ [Tinh Cung]';
const PUSH_MARK = '__bountyStarAddHooked';
const PUSH_OWNER = '__bountyStarAddOwner';
const MAX_REASON = 'tư chất đã max';

const pad = (n) => String(n);
/** "{h}g{m}p{s}s" of a duration. */
export const starDuration = (ms) => {
  const t = Math.max(0, Math.ceil(ms / 1000));
  return `${pad(Math.floor(t / 3600))}g${pad(Math.floor((t % 3600) / 60))}p${pad(t % 60)}s`;
};
const dots = (n) => String(Math.round(numOf(n))).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
const two = (v) => numOf(v).toFixed(2);

const colourOf = (addition) => (addition <= 1 ? 0 : Math.min(4, Math.ceil(addition - 1 - 1e-9)));

/** Chance, flowers for 100 % and silver fee of one aptitude attempt. */
export function starAdditionQuote(type, addition, count) {
  const a = numOf(addition) || 1;
  const colour = colourOf(a);
  const chance = Math.min(1, BASIC[colour] * count + ADD[colour]);
  const full = Math.max(1, Math.ceil((1 - ADD[colour]) / BASIC[colour]));
  return { colour, chance, full, fee: Math.round(20 * MONEY[type - 1] * chance * a) };
}

/** Flowers per attempt: the configured count, else the fewest reaching the target chance. */
export function starAdditionCount(cfg, type, addition) {
  const fixed = numOf(cfg.starAdditionFlowers);
  if (fixed > 0) return Math.floor(fixed);
  const rate = numOf(cfg.starAdditionRate);
  const target = (rate >= 1 && rate <= 100 ? rate : 50) / 100;
  const q = starAdditionQuote(type, addition, 1);
  return Math.min(q.full, Math.max(1, Math.ceil((target - ADD[q.colour]) / BASIC[q.colour] - 1e-9)));
}

/** The built-in 144-row palace table used when the game's reads empty. */
export function starFallbackRows() {
  const rows = [];
  for (let type = 1; type <= 12; type++) {
    const top = type === 5 ? 9_540_000 : 7_969_200;
    for (let level = 1; level <= 12; level++) {
      const reqMoney = Math.round(MONEY[type - 1] * (top / MONEY[type - 1]) ** ((level - 1) / 11));
      rows.push({
        id: (type - 1) * 12 + level, type, level, name: STAR_NAMES[type - 1],
        reqStarLevel: REQ_BASE[type - 1] + 6 * (level - 1), reqLevel: 75 + 5 * level, reqMoney, reqSeconds: reqMoney / 10,
      });
    }
  }
  return rows;
}

const listOf = (v) => {
  if (Array.isArray(v)) return v;
  if (v instanceof Map) return [...v.values()];
  if (isObj(v)) return Object.values(v);
  return [];
};
const normRow = (r) => (isObj(r) ? {
  id: numOf(r.id), type: numOf(r.type), level: numOf(r.level), name: String(r.name || STAR_NAMES[numOf(r.type) - 1] || ''),
  reqStarLevel: numOf(r.reqStarLevel), reqLevel: numOf(r.reqLevel), reqMoney: numOf(r.reqMoney), reqSeconds: numOf(r.reqSeconds),
} : null);

const freshState = () => ({
  stopped: false, stopReason: '', spent: 0, runs: 0, lastAt: 0, addSpentGold: 0, addSpentSilver: 0, addAttempts: 0,
  addSuccess: 0, addFlowersUsed: 0, addDoneReason: '', addPush: null, addHookedWs: null, logKeys: new Set(),
  finishRefusals: 0, finishRetryAt: 0, waitRetried: '', awaitBag: null, finished: false, finishes: 0, handover: '',
});

export function install(bot) {
  bot.starState = freshState();
  bot.starTableCache = null;
  const ss = () => bot.starState;
  const now = () => bot.clock.now();
  const once = (key, line, logs) => { if (!ss().logKeys.has(key)) { ss().logKeys.add(key); logs.push(line); } };

  bot.resetStarFlag = () => {
    Object.assign(ss(), { stopped: false, finished: false, stopReason: '', addDoneReason: '', logKeys: new Set(), finishRefusals: 0, waitRetried: '' });
  };
  // `done`: the palaces reached what was asked or the run's silver limit; else it could not go on.
  bot.starStop = (reason, logs, done = false) => {
    Object.assign(ss(), { stopped: true, finished: !!done, stopReason: reason });
    logs.push(done ? `${LOG} ✅ Đã xong: ${reason}` : `${LOG} ⛔ Đã dừng: ${reason}`);
    return stopPhase();
  };
  const stopPhase = () => (ss().finished ? `${TAG} ✅ Đã dừng vì đã xong: ${ss().stopReason}` : `${TAG} ⛔ Đã dừng: ${ss().stopReason}`);
  // The counters a long run shows its progress by.
  bot.collectStarPalaceStats = () => {
    const s = ss();
    return { runs: s.runs, finishes: s.finishes, spent: s.spent, addAttempts: s.addAttempts, addSuccess: s.addSuccess, stopped: s.stopped };
  };
  bot.starFallbackRows = starFallbackRows;
  bot.starAdditionQuote = starAdditionQuote;
  bot.starAdditionCount = starAdditionCount;

  const tableRows = (v) => listOf(v).map(normRow).filter((r) => r && r.id > 0 && r.type >= 1 && r.type <= 12);
  const templateRows = (ws) => {
    for (const tpl of [safeGet(safeGet(safeGet(ws, 'game'), 'data'), 'templates'), safeGet(safeGet(ws, 'ui'), 'templatesShared')]) {
      for (const key of ['star', 'stars_template']) {
        const rows = tableRows(safeGet(tpl, key));
        if (rows.length) return rows;
      }
    }
    return [];
  };
  const cacheTable = (rows) => (bot.starTableCache = { rows, byId: new Map(rows.map((r) => [r.id, r])) });
  // The game's table: among the templates, else asked for, else after loading the templates;
  // the built-in rows only when all of these read empty.
  bot.starTable = async (ws, logs) => {
    if (bot.starTableCache) return bot.starTableCache;
    let rows = templateRows(ws);
    const ui = safeGet(ws, 'ui');
    if (!rows.length && isFn(safeGet(ui, 'table'))) {
      try { rows = tableRows(await bot.raceTimeout(ui.table('star'), STAR_CALL_MS)); } catch { rows = []; }
    }
    if (!rows.length && isFn(safeGet(ui, 'loadTemplates'))) {
      try {
        const loaded = await bot.raceTimeout(ui.loadTemplates(), STAR_CALL_MS);
        rows = tableRows(safeGet(loaded, 'star')) ;
        if (!rows.length) rows = tableRows(safeGet(loaded, 'stars_template'));
      } catch { rows = []; }
      if (!rows.length) rows = templateRows(ws);
    }
    if (!rows.length) {
      rows = starFallbackRows();
      if (Array.isArray(logs)) logs.push(`⚠️ ${TAG} Không đọc được bảng star của game, dùng bảng dự phòng 144 dòng.`);
    }
    return cacheTable(rows);
  };
  // Rows by id at once, for readers that cannot wait: the cached table, else the templates,
  // else the built-in rows (not cached, so that a later read may still ask the game).
  bot.starRowsById = (ws) => {
    if (bot.starTableCache) return bot.starTableCache.byId;
    const rows = templateRows(ws);
    if (rows.length) return cacheTable(rows).byId;
    return new Map(starFallbackRows().map((r) => [r.id, r]));
  };
  // The character panel's controller, looked up by its name through the view manager.
  const panelCtrl = (ws) => {
    const vm = safeGet(ws, 'vm');
    let ui = null;
    let vid = 0;
    try {
      if (isFn(safeGet(vm, 'id')) && isFn(safeGet(vm, 'getUI'))) {
        vid = numOf(vm.id(STAR_PANEL));
        if (vid) ui = vm.getUI(vid);
      }
    } catch { ui = null; }
    if (!isObj(ui)) {
      const found = bot.viewPanels(ws).find((p) => p.name === STAR_PANEL);
      if (found) { ui = found.ctrl; vid = found.vid; }
    }
    const ctrl = isObj(safeGet(ui, 'controller')) ? ui.controller : ui;
    return isObj(ctrl) ? { ctrl, vid } : null;
  };
  // Opens the palace tab of the character panel and loads its palaces; none when the game has
  // no such panel (the network calls then do the work).
  bot.starOpenPanel = (ws) => {
    const found = panelCtrl(ws);
    if (!found) return null;
    const { ctrl, vid } = found;
    if (!isFn(safeGet(ctrl, 'clickStar')) || !isFn(safeGet(ctrl, 'beginStarLvUp'))) return null;
    try {
      const hidden = safeGet(ctrl, 'visible') === false || safeGet(safeGet(ctrl, 'win'), 'visible') === false;
      if (hidden) {
        if (vid && bot.showPanel(ws, vid)) { /* shown by the view manager */ } else if (isFn(ctrl.show)) ctrl.show();
        else if (isFn(ctrl.showPanel)) ctrl.showPanel();
      }
      if (isFn(ctrl.tabClick)) ctrl.tabClick(STAR_PALACE_TAB);
      else if (isFn(ctrl.selectTab)) ctrl.selectTab(STAR_PALACE_TAB);
      if (isFn(ctrl.initStars)) ctrl.initStars();
      else if (isFn(ctrl.updateStarsData)) ctrl.updateStarsData();
    } catch { return null; }
    return ctrl;
  };
  bot.starClosePanel = (ws) => {
    const found = panelCtrl(ws);
    if (!found) return;
    try {
      if (found.vid && bot.hidePanel(ws, found.vid)) return;
      if (isFn(found.ctrl.hide)) found.ctrl.hide();
      else if (isFn(found.ctrl.hidePanel)) found.ctrl.hidePanel();
    } catch { /* closing is a courtesy */ }
  };

  // Palace commands go through the game's mystery channel when it has one, else the network.
  const call = (ws, name, args) => {
    if (isFn(bot.mystreAsk)) return Promise.resolve(bot.mystreAsk(ws, name, args)).catch(() => undefined);
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!isObj(net) || !isFn(net.call)) return Promise.resolve(undefined);
    let p;
    try { p = net.call(name, args); } catch { return Promise.resolve(undefined); }
    return bot.raceTimeout(p, STAR_CALL_MS).catch(() => undefined);
  };
  const shop = (ws, name, args) => {
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!isObj(net) || !isFn(net.call)) return Promise.resolve(undefined);
    let p;
    try { p = net.call(name, args); } catch { return Promise.resolve(undefined); }
    return bot.raceTimeout(p, STAR_CALL_MS).catch(() => undefined);
  };
  // The blinking dot of a palace: true, false, or null when the panel does not say.
  const glowOf = (ctrl, type) => {
    const g = safeGet(ctrl, 'glow');
    if (g instanceof Map) return g.has(type) ? !!g.get(type) : null;
    if (Array.isArray(g) || isObj(g)) return type in g ? !!g[type] : null;
    return null;
  };
  const glowing = (ctrl) => {
    const out = [];
    for (let t = 1; t <= 12; t++) if (glowOf(ctrl, t)) out.push(t);
    return out;
  };
  // Trains through the panel: select the palace, press its begin, and accept only when the
  // finish date shows within the check time. False sends the network call instead.
  async function beginByPanel(ws, ctrl, row, logs) {
    try { if (ctrl.clickStar(row.type) === false) return false; } catch { return false; }
    if (glowOf(ctrl, row.type) === false) {
      // The game does not mark this palace: its button would refuse. The server decides.
      const lit = glowing(ctrl).map((t) => STAR_NAMES[t - 1]);
      once(`glow:${row.id}:${lit.join(',')}`, `${LOG} Dấu nhấp nháy của game ${lit.length ? `đang ở ${lit.join(', ')}` : 'không sáng ở Cung nào'}, không ở ${row.name}; gửi thẳng beginStarLvUp cho ${row.name} cấp ${row.level}.`, logs);
      return false;
    }
    try { if (ctrl.beginStarLvUp() === false) return false; } catch { return false; }
    await bot.sleep(STAR_PANEL_CHECK_MS);
    if (numOf(stars(ws)[row.type]?.finishDate) > 0) return true;
    once(`panel-late:${row.id}`, `⚠️ ${TAG} Bảng Tinh Cung chưa hiện giờ xong sau ${STAR_PANEL_CHECK_MS}ms, gửi beginStarLvUp qua kênh lệnh.`, logs);
    return false;
  }
  const player = (ws) => safeGet(safeGet(ws, 'game'), 'player') || {};
  const stars = (ws) => { const d = safeGet(player(ws), 'starsData'); return isObj(d) ? d : {}; };
  const merge = (ws, answer) => {
    if (!isObj(answer)) return;
    const p = player(ws);
    const data = isObj(p.starsData) ? p.starsData : (p.starsData = {});
    for (const [k, v] of Object.entries(answer)) if (isObj(v)) data[k] = { ...(data[k] || {}), ...v };
  };
  const levelOf = (byId, e) => (isObj(e) && numOf(e.tid) > 0 ? numOf(byId.get(numOf(e.tid))?.level) || ((numOf(e.tid) - 1) % 12) + 1 : 0);
  const selected = (cfg) => {
    const t = numOf(cfg.starType);
    return t >= 1 && t <= 12 ? [t] : Array.from({ length: 12 }, (_, i) => i + 1);
  };
  const silverFor = (ws, mode) => {
    const p = player(ws);
    if (mode === 'bind') return numOf(p.moneyBind);
    if (mode === 'money') return numOf(p.money);
    return numOf(p.money) + numOf(p.moneyBind);
  };
  const flowersHeld = (ws) => bot.fusionBagScan(ws, STAR_FLOWER).count;

  const hookPush = (ws) => {
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!isObj(net) || !isFn(net.onPush)) return;
    try { net[PUSH_OWNER] = bot; } catch { return; }
    if (safeGet(net, PUSH_MARK)) return;
    try {
      net.onPush('onAddStarAddition', ([p]) => {
        const b = safeGet(net, PUSH_OWNER) || bot;
        if (isObj(p)) b.starState.addPush = { ...p, at: b.clock.now() };
      });
      net[PUSH_MARK] = true;
      ss().addHookedWs = ws;
    } catch { /* no pushes: attempts are judged by the entry */ }
  };

  const endAdd = (reason, logs) => {
    const s = ss();
    s.addDoneReason = reason;
    logs.push(`${LOG} Dừng tăng tư chất: ${reason} (thử ${s.addAttempts} lần, thành công ${s.addSuccess}, dùng ${s.addFlowersUsed} Hoa Tinh Tú, chi ${dots(s.addSpentSilver)} bạc/${s.addSpentGold} vàng).`);
    return null;
  };

  // Buys star flowers: a silver slot whenever one exists, gold only when allowed and within
  // both limits. Answers { ok } or { ok: false, end } with the reason aptitude work ends for.
  bot.starFlowerShopSlot = (ws) => {
    const slots = bot.fusionShopSlots(ws).filter((s) => s.itemId === STAR_FLOWER && s.amount !== 0);
    const silver = slots.filter((s) => s.gold <= 0 && s.money > 0).sort((a, b) => a.money - b.money);
    const gold = slots.filter((s) => s.gold > 0).sort((a, b) => a.gold - b.gold);
    return silver[0] || gold[0] || null;
  };
  bot.starBuyFlowers = async (ws, cfg, logs, count) => {
    const s = ss();
    const slot = bot.starFlowerShopSlot(ws);
    if (!slot) { logs.push(`⚠️ ${TAG} Không thấy shop nào bán Hoa Tinh Tú.`); return { ok: false, end: 'không mua được Hoa Tinh Tú' }; }
    const goldCost = slot.gold * count;
    const silverCost = slot.money * count;
    if (goldCost > 0) {
      if (!bot.goldSpendAllowed(cfg)) return { ok: false, end: cfg.autoSpendGold === false ? 'không mua được Hoa Tinh Tú' : 'chạm giới hạn vàng chung của profile' };
      const max = numOf(cfg.starAdditionMaxGold);
      if (max > 0 && s.addSpentGold + goldCost > max) return { ok: false, end: 'chạm giới hạn chi vàng mua Hoa Tinh Tú' };
      bot.setGoldSpendContext('mua Hoa Tinh Tú', 20_000);
      if (!(await bot.ensureGoldUnlocked(ws, cfg, logs, 'mua Hoa Tinh Tú'))) return { ok: false, end: 'không mua được Hoa Tinh Tú' };
      if (!bot.reserveSharedGold(cfg, goldCost, 'mua Hoa Tinh Tú', logs)) return { ok: false, end: 'chạm giới hạn vàng chung của profile' };
      bot.markGoldContextReserved(goldCost);
    } else if (silverFor(ws, '') < silverCost) {
      return { ok: false, end: 'không mua được Hoa Tinh Tú' };
    }
    const before = flowersHeld(ws);
    const ans = await shop(ws, 'buyAmountItemClient', [slot.id, count]);
    if (isObj(ans) && (ans.f === false || ans.ok === false)) {
      if (goldCost > 0) bot.releaseSharedGold(goldCost);
      return { ok: false, end: 'không mua được Hoa Tinh Tú' };
    }
    // Any other answer, or none, may have bought: it is counted, and nothing is bought again
    // until the bag has been read afresh.
    s.addSpentGold += goldCost;
    s.addSpentSilver += silverCost;
    let after = flowersHeld(ws);
    for (let i = 0; i < 10 && after <= before; i++) {
      if (i === 3) await bot.refreshBagSlots(ws, 29);
      await bot.sleep(400);
      after = flowersHeld(ws);
    }
    if (after <= before) { s.awaitBag = { before, until: now() + STAR_BAG_WAIT_MS }; return { ok: false, pending: true }; }
    logs.push(`🛒 ${TAG} Đã mua ${count} Hoa Tinh Tú ở shop sid ${slot.sid} giá ${slot.gold} vàng/${slot.money} bạc mỗi hoa (túi ${before} -> ${after}, tổng chi tư chất ${s.addSpentGold} vàng/${dots(s.addSpentSilver)} bạc).`);
    return { ok: true };
  };

  bot.stepStarAddition = async (ws, cfg, logs, rows, byId, forceAll) => {
    const s = ss();
    if (cfg.starAdditionEnabled === false || s.addDoneReason) return null;
    if (s.awaitBag) {
      // A purchase the bag has not shown yet: no second purchase until it shows, or until the
      // bag has been read afresh after the wait.
      if (flowersHeld(ws) > s.awaitBag.before) s.awaitBag = null;
      else if (now() < s.awaitBag.until) return `${TAG} Đang tăng tư chất: chờ túi cập nhật Hoa Tinh Tú vừa mua...`;
      else { s.awaitBag = null; await bot.refreshBagSlots(ws, 29); }
    }
    const target = Math.min(5, numOf(cfg.starAdditionTarget) > 0 ? numOf(cfg.starAdditionTarget) : 5);
    const only = numOf(cfg.starAdditionType);
    const types = (!forceAll && only >= 1 && only <= 12 ? [only] : Array.from({ length: 12 }, (_, i) => i + 1))
      .filter((t) => isObj(stars(ws)[t]));
    const pendingTypes = () => types.filter((t) => (numOf(stars(ws)[t]?.addition) || 1) < target - 1e-9);
    if (!pendingTypes().length) return endAdd(MAX_REASON, logs);
    hookPush(ws);
    const started = now();
    let tries = 0;
    while (tries < STAR_ADD_MAX_ATTEMPTS && now() - started < STAR_ADD_STEP_MS) {
      const type = pendingTypes()[0];
      if (!type) return endAdd(MAX_REASON, logs);
      const name = STAR_NAMES[type - 1];
      const entry = stars(ws)[type];
      const before = numOf(entry.addition) || 1;
      const count = starAdditionCount(cfg, type, before);
      const q = starAdditionQuote(type, before, count);
      const p = player(ws);
      if (q.fee > numOf(p.money) && q.fee > numOf(p.moneyBind)) return endAdd('không đủ bạc phí tăng tư chất', logs);
      const have = flowersHeld(ws);
      if (have < count) {
        if (cfg.starAdditionAutoBuy === false) return endAdd('hết Hoa Tinh Tú', logs);
        const bought = await bot.starBuyFlowers(ws, cfg, logs, count - have);
        if (bought.pending) return `${TAG} Đang tăng tư chất: chờ túi cập nhật Hoa Tinh Tú vừa mua...`;
        if (!bought.ok) return endAdd(bought.end, logs);
        continue;
      }
      let slot = bot.merchantBagRows(ws).find((r) => bot.bagRowTemplateId(ws, r) === STAR_FLOWER && bot.bagRowStack(r) >= count);
      if (!slot) {
        await bot.refreshBagSlots(ws, 29);
        slot = bot.merchantBagRows(ws).find((r) => bot.bagRowTemplateId(ws, r) === STAR_FLOWER && bot.bagRowStack(r) >= count);
      }
      if (!slot) return endAdd('không thấy ô Hoa Tinh Tú trong túi', logs);
      tries += 1;
      s.addAttempts += 1;
      logs.push(`${LOG} Tăng tư chất ${name} (lần ${s.addAttempts}): tư chất ${two(before)}, dùng ${count} Hoa Tinh Tú (tỉ lệ ${Math.round(q.chance * 1000) / 10}%), phí ${dots(q.fee)} bạc, còn ${have} hoa...`);
      const sentAt = now();
      s.addPush = null;
      try { ws.game.net.notify('addStarAddition', [type, count, numOf(slot.id ?? slot.sid)]); } catch { /* judged as no push */ }
      let push = null;
      for (let i = 0; i < 12 && !push; i++) {
        await bot.sleep(250);
        if (s.addPush && s.addPush.at >= sentAt && numOf(s.addPush.t) === type) push = s.addPush;
      }
      if (!push) {
        logs.push(`⚠️ ${TAG} Chưa thấy kết quả tăng tư chất ${name}, chờ rồi thử tiếp.`);
        await bot.sleep(700);
        continue;
      }
      s.addSpentSilver += q.fee;
      const used = numOf(push.n) || count;
      s.addFlowersUsed += used;
      if (isObj(push.d)) merge(ws, { [type]: push.d });
      const after = numOf(stars(ws)[type]?.addition) || before;
      if (push.f) {
        s.addSuccess += 1;
        logs.push(`✅ ${TAG} Tăng tư chất ${name} THÀNH CÔNG: ${two(before)} -> ${two(after)}, mất ${used} Hoa Tinh Tú (tổng dùng ${s.addFlowersUsed}, thành công ${s.addSuccess}/${s.addAttempts} lần).`);
        if (after <= before) return endAdd(MAX_REASON, logs);
      } else {
        logs.push(`❌ ${TAG} Tăng tư chất ${name} THẤT BẠI (tỉ lệ ${Math.round(q.chance * 1000) / 10}%): tư chất giữ ${two(after)}, mất ${used} Hoa Tinh Tú (tổng dùng ${s.addFlowersUsed}, thành công ${s.addSuccess}/${s.addAttempts} lần).`);
      }
      await bot.sleep(550);
    }
    const left = pendingTypes();
    if (!left.length) return endAdd(MAX_REASON, logs);
    const t = left[0];
    return `${TAG} Đang tăng tư chất ${STAR_NAMES[t - 1]}: ${two(stars(ws)[t]?.addition || 1)}/${two(target)} (thành công ${ss().addSuccess}/${ss().addAttempts} lần, dùng ${ss().addFlowersUsed} hoa)`;
  };

  const waitPhase = (cfg, name, level, left, total) => {
    const apt = cfg.starAdditionEnabled === false ? 'đang tắt' : `đã xong/dừng (${ss().addDoneReason || MAX_REASON})`;
    // The job ends on this phase; the queue holds the job again to complete the training.
    return ss().handover = `${TAG} Đang chờ tu luyện ${name} cấp ${level}, còn ${starDuration(left)} (tổng cấp ${total}); tư chất ${apt}, đóng bảng chuyển việc kế tiếp trong hàng đợi, hết giờ tự quay lại ấn dấu nhấp nháy tiếp theo`;
  };

  async function finishTraining(ws, cfg, logs, type, e, byId) {
    const s = ss();
    const name = STAR_NAMES[type - 1];
    const level = levelOf(byId, e) + 1;
    if (now() < s.finishRetryAt) return `${TAG} Chờ máy chủ xác nhận hoàn thành tu luyện ${name} cấp ${level}...`;
    const tidBefore = numOf(e.tid);
    merge(ws, await call(ws, 'finishStarLvUp', [type]));
    const after = stars(ws)[type] || {};
    if (numOf(after.tid) !== tidBefore || numOf(after.finishDate) <= 0) {
      s.finishRefusals = 0;
      s.finishes += 1;
      logs.push(`${LOG} ${name} đã hết thời gian tu luyện, hoàn thành cấp ${level} (finishStarLvUp).`);
      return `${TAG} Vừa hoàn thành tu luyện ${name}`;
    }
    s.finishRefusals += 1;
    s.finishRetryAt = now() + STAR_FINISH_RETRY_MS;
    if (s.finishRefusals >= STAR_FINISH_MAX_REFUSALS) {
      return bot.starStop(`server chưa xác nhận finishStarLvUp cho ${name} cấp ${level} sau ${s.finishRefusals} lần; kiểm tra giờ máy và mở thẻ Tinh Cung xem trạng thái.`, logs);
    }
    logs.push(`⚠️ ${TAG} Server chưa xác nhận hoàn thành ${name} cấp ${level} (lần ${s.finishRefusals}/${STAR_FINISH_MAX_REFUSALS}), thử lại sau ${STAR_FINISH_RETRY_MS / 1000}s.`);
    return `${TAG} Chờ máy chủ xác nhận hoàn thành tu luyện ${name} cấp ${level}...`;
  }

  bot.stepStarPalace = async (ws, cfg, logs) => {
    const s = ss();
    s.handover = '';
    const phase = await starStepBody(ws, cfg || {}, logs);
    // The panel stays open while a palace waits on the player; it closes when the job hands on.
    if (s.stopped) {
      if (s.finished) bot.starClosePanel(ws);
      return endAnswer(stopPhase(), s.finished, s.stopReason);
    }
    // A training under way with nothing else to do hands the queue on: this job is done for now.
    if (phase && phase === s.handover) { bot.starClosePanel(ws); return endAnswer(phase, true, phase); }
    return phase;
  };

  async function starStepBody(ws, cfg, logs) {
    const s = ss();
    if (s.stopped) return stopPhase();
    const panel = bot.starOpenPanel(ws);
    const { rows, byId } = await bot.starTable(ws, logs);
    if (!rows.length) return bot.starStop('không đọc được bảng star; mở tab Nhân vật > Tinh Cung một lần rồi bật lại.', logs);
    const data = stars(ws);
    const levels = Array.from({ length: 13 }, (_, t) => (t ? levelOf(byId, data[t]) : 0));
    const total = levels.reduce((a, v) => a + v, 0);
    once('plan', `${LOG} Kế hoạch: (1) tu luyện Cung có thể lên cấp, (2) tăng tư chất trong lúc chờ, (3) hết giờ hoàn thành rồi tu luyện tiếp.`, logs);
    const picked = selected(cfg);
    for (const type of picked) {
      const e = data[type];
      if (!isObj(e) || numOf(e.finishDate) <= 0) continue;
      const name = STAR_NAMES[type - 1];
      const level = levels[type] + 1;
      const left = numOf(e.finishDate) - now();
      if (left <= 0) return finishTraining(ws, cfg, logs, type, e, byId);
      once(`wait:${type}:${e.finishDate}`, `${LOG} ${name} đang tu luyện cấp ${level}, còn ${starDuration(left)}.`, logs);
      const key = `${type}:${e.finishDate}`;
      if (s.addDoneReason && s.addDoneReason !== MAX_REASON && s.waitRetried !== key) { s.waitRetried = key; s.addDoneReason = ''; }
      const apt = await bot.stepStarAddition(ws, cfg, logs, rows, byId, true);
      if (apt) return apt;
      return waitPhase(cfg, name, level, numOf(e.finishDate) - now(), total);
    }
    const target = numOf(cfg.starTargetLevel) > 0 ? Math.min(12, numOf(cfg.starTargetLevel)) : 12;
    const mode = String(cfg.starMoneyMode || '');
    const cands = [];
    const blocked = [];
    for (const type of picked) {
      if (!isObj(data[type]) || levels[type] >= target) continue;
      const row = rows.find((r) => r.type === type && r.level === levels[type] + 1);
      if (!row) continue;
      const why = [];
      const lv = numOf(player(ws).level);
      if (lv < row.reqLevel) why.push(`cần cấp nhân vật ${row.reqLevel} (đang ${lv})`);
      if (total < row.reqStarLevel) why.push(`cần tổng cấp Tinh Cung ${row.reqStarLevel} (đang ${total})`);
      const have = silverFor(ws, mode);
      if (have < row.reqMoney) why.push(`cần ${dots(row.reqMoney)} bạc (đang ${dots(have)})`);
      if (why.length) blocked.push(`${STAR_NAMES[type - 1]} cấp ${row.level}: ${why.join(', ')}`);
      else cands.push(row);
    }
    cands.sort((a, b) => a.reqMoney - b.reqMoney || a.type - b.type);
    const stateKey = `${total}:${cands.map((r) => r.id).join(',')}|${blocked.length}`;
    once(`cand:${stateKey}`, `${LOG} Có thể tu luyện: ${cands.map((r) => `${r.name} cấp ${r.level} (${dots(r.reqMoney)} bạc)`).join('; ') || 'không'}; chưa đủ điều kiện: ${blocked.join('; ') || 'không'}.`, logs);
    if (!cands.length) {
      const apt = await bot.stepStarAddition(ws, cfg, logs, rows, byId, false);
      if (apt) return `${apt} (không có Cung tu luyện được, tăng tư chất ngay)`;
      if (!blocked.length) {
        return bot.starStop(`các Cung đã chọn đã đạt cấp ${target === 12 ? 'tối đa' : target} (tổng cấp ${total}, đã chi ${dots(s.spent)} bạc trong phiên). Chỉ số đã cộng ngay; cấp mới hiện trong bảng Nhân vật sau đăng nhập lại.`, logs, true);
      }
      return bot.starStop(`chưa đủ điều kiện tu luyện tiếp: ${blocked.join('; ')}. Bảng Tinh Cung giữ mở, không đóng trước khi kiểm tra xong.`, logs);
    }
    const row = cands[0];
    const maxSilver = numOf(cfg.starMaxSilver);
    if (maxSilver > 0 && s.spent + row.reqMoney > maxSilver) {
      return bot.starStop(`chạm giới hạn bạc tu luyện ${dots(maxSilver)} trong phiên (đã chi ${dots(s.spent)}, ${row.name} cấp ${row.level} cần ${dots(row.reqMoney)}).`, logs, true);
    }
    if (now() - s.lastAt < STAR_BEGIN_GAP_MS) return `${TAG} Chuẩn bị tu luyện ${row.name} cấp ${row.level}...`;
    s.lastAt = now();
    logs.push(`${LOG} Bắt đầu tu luyện ${row.name} cấp ${row.level}: ${dots(row.reqMoney)} bạc (${mode || 'bạc khóa/bạc'}), ${starDuration(row.reqSeconds * 1000)} (tổng cấp ${total}).`);
    const byPanel = panel ? await beginByPanel(ws, panel, row, logs) : false;
    if (!byPanel) merge(ws, await call(ws, 'beginStarLvUp', [row.id]));
    const e = stars(ws)[row.type] || {};
    if (!(numOf(e.finishDate) > 0)) {
      return bot.starStop(`server chưa xác nhận beginStarLvUp cho ${row.name} cấp ${row.level}; kiểm tra bạc khóa/bạc và mở thẻ Tinh Cung xem trạng thái, rồi bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh thẻ Tinh Cung.`, logs);
    }
    s.spent += row.reqMoney;
    s.runs += 1;
    logs.push(`${LOG} Đã bắt đầu tu luyện ${row.name} cấp ${row.level}; tăng tư chất trong lúc chờ.`);
    const apt = await bot.stepStarAddition(ws, cfg, logs, rows, byId, true);
    if (apt) return apt;
    return waitPhase(cfg, row.name, row.level, numOf(e.finishDate) - now(), total);
  }

  bot.registerTask('star_palace_only', { step: (ws, cfg, logs) => bot.stepStarPalace(ws, cfg, logs) });
}
