// The VIP shop (`vip_shop_only`): buys every slot the user listed, redraws when nothing listed
// is on offer, and ends or waits for the next rotation. Every purchase and paid redraw goes
// through the shared gold rule; a paid redraw is never assumed free.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { claimHost, markHost } from '../../services/hooks.js';
import { endAnswer } from '../../services/job_end.js';
import { VIP_SHOP_CATALOG } from './vip_shop_catalog.js';

export const VIP_SHOP_CALL_TIMEOUT_MS = 8000;
export const VIP_SHOP_REFRESH_PRICE = 20;
const LABEL = '🛒 [Shop VIP]';
const OWNER = '__bountyVipShopOwner';
const MARKER = '__bountyVipShopHooked';

const fresh = () => ({
  stopped: false, stopReason: '', isDone: false, slots: [], reflashTime: 0, nextCheckAt: 0, lastActionAt: 0, lastFetchAt: 0,
  boughtCount: 0, spentGold: 0, refreshCount: 0, paidRefreshStarted: false, refreshExhausted: false, skippedSlots: [],
  lastBoardSig: '', lastRedMsg: '', lastRedAt: 0, cycles: 0, dayRedraws: null, fetchFailures: 0,
});

// "{m}p{ss}s" from a minute on, else "{s}s".
export const vipShopLeft = (ms) => {
  const s = Math.max(0, Math.ceil(ms / 1000));
  return s >= 60 ? `${Math.floor(s / 60)}p${String(s % 60).padStart(2, '0')}s` : `${s}s`;
};
const clock2 = (t) => { const d = new Date(t); return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':'); };
// Wait phases of another task never carry this job's stop words.
const maskStopWords = (text) => String(text || '').replace(/⛔/g, '⏸').replace(/đã dừng/gi, 'dừng').replace(/đã xong/gi, 'xong');

export function install(bot) {
  const now = () => bot.clock.now();
  const vs = () => bot.vipShopState;
  bot.vipShopState = fresh();
  bot.resetVipShopFlag = () => { bot.vipShopState = fresh(); };
  bot.vipShopCatalog = () => VIP_SHOP_CATALOG.map((r) => ({ ...r }));

  bot.vipShopHook = (ws) => {
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!claimHost(bot, net, OWNER, MARKER) || !isFn(safeGet(net, 'onPush'))) return;
    try {
      net.onPush('onRedMsg', ([text]) => {
        const b = safeGet(net, OWNER) || bot;
        b.vipShopState.lastRedMsg = String(text ?? '').replace(/<[^>]*>/g, '').replace(/\s+/g, ' ').trim();
        b.vipShopState.lastRedAt = b.clock.now();
      });
    } catch {
      return;
    }
    markHost(net, MARKER);
  };

  bot.vipShopSlotName = (ws, slot) => {
    const type = numOf(slot.type) || 29;
    const id = numOf(slot.itemId);
    const data = safeGet(safeGet(ws, 'game'), 'data');
    const tpl = safeGet(data, 'templates');
    // Template tables first: a slot's item id is a template id, never an item instance.
    try { if (isFn(safeGet(tpl, 'get'))) { const r = tpl.get(type, id); if (safeGet(r, 'name')) return String(r.name); } } catch { /* next */ }
    try { const r = safeGet(tpl, 'item')?.get?.(id); if (safeGet(r, 'name')) return String(r.name); } catch { /* next */ }
    const row = VIP_SHOP_CATALOG.find((c) => c.type === type && c.itemId === id) || VIP_SHOP_CATALOG.find((c) => c.itemId === id);
    return row ? row.name : `Vật phẩm #${id}`;
  };

  const catalogNames = new Set(VIP_SHOP_CATALOG.map((c) => foldText(c.name)));
  bot.vipShopParseWanted = (cfg) => String(safeGet(cfg, 'vipShopItems') || '').split(/[\n,;]+/).map((s) => s.trim()).filter(Boolean).map((part) => {
    const m = /^(?:id\s*[:=#]?\s*)?(\d+)$/i.exec(part);
    if (m) return { kind: 'id', id: Number(m[1]) };
    const norm = bot.normalizeQuestText(part);
    return { kind: 'name', norm, exactOnly: catalogNames.has(norm) };
  });
  bot.vipShopSlotMatches = (ws, slot, wanted) => {
    const name = foldText(bot.vipShopSlotName(ws, slot));
    return wanted.some((w) => (w.kind === 'id' ? numOf(slot.itemId) === w.id || numOf(slot.id) === w.id : w.exactOnly ? name === w.norm : name.includes(w.norm)));
  };

  bot.vipShopStop = (reason, logs, isDone) => {
    const st = vs();
    st.stopped = true;
    st.stopReason = reason;
    st.isDone = !!isDone;
    logs.push(isDone ? `✅ [Shop VIP] Đã xong: ${reason}` : `⛔ [Shop VIP] Đã dừng: ${reason}`);
    return endResult();
  };
  const endResult = () => {
    const st = vs();
    return endAnswer(st.isDone ? `[Shop VIP] ✅ Đã xong: ${st.stopReason}` : `[Shop VIP] ⛔ Đã dừng: ${st.stopReason}`, st.isDone, st.stopReason);
  };

  const call = async (ws, name, args) => {
    vs().lastRedMsg = '';
    vs().lastActionAt = now();
    const net = safeGet(safeGet(ws, 'game'), 'net');
    try {
      return await bot.raceTimeout(net.call(name, args), VIP_SHOP_CALL_TIMEOUT_MS);
    } catch {
      return undefined;
    }
  };
  const redOr = (text) => (vs().lastRedMsg && now() - vs().lastRedAt <= 5000 ? vs().lastRedMsg : text);
  const slotsText = (ws, slots, marks) => slots.map((s) => `${bot.vipShopSlotName(ws, s)} (${numOf(s.gold)}v${marks && s.flag ? '·đã mua' : ''})`).join(', ');
  const sigOf = (slots) => slots.map((s) => `${s.id}:${s.flag ? 1 : 0}`).join(',');
  const wallet = (ws) => bot.getAvailableGold(ws).total;
  const keepSlots = (res) => (Array.isArray(res.vipShop) ? res.vipShop : []).filter(isObj).map((s) => ({
    id: numOf(s.id), type: numOf(s.type) || 29, itemId: numOf(s.itemId), gold: numOf(s.gold), flag: !!s.flag,
  }));
  const dayCount = (res) => (Number.isFinite(Number(res && res.refreshNum)) ? Number(res.refreshNum) : null);

  // Whether gold can be spent at all, and a lasting lock is not waited on for ever.
  const goldBlock = (ws, cfg) => {
    if (cfg.autoSpendGold === false) return 'cấu hình Tự động tiêu vàng đang tắt nên không mua Shop VIP.';
    const locked = safeGet(safeGet(safeGet(ws, 'game'), 'locks'), 'gold') === true;
    const gs = bot.goldState || {};
    const fp = cfg.goldPassword ? bot.md5Hex(String(cfg.goldPassword)) : '';
    if (locked && (!fp || (gs.unlockFingerprint === fp && numOf(gs.unlockAttempts) >= 2))) {
      return 'vàng đang khóa và chưa mở khóa được (kiểm tra ô mật khẩu khóa vàng trên giao diện tool).';
    }
    return '';
  };

  const endRound = (ws, cfg, logs, reason) => {
    const st = vs();
    const task = String(cfg.vipShopWaitTask || 'stop');
    if (task === 'stop') return bot.vipShopStop(reason, logs, true);
    const rt = numOf(st.reflashTime);
    st.nextCheckAt = rt > now() + 5000 ? rt : now() + 2 * 3600_000;
    logs.push(`⏳ ${LABEL} ${reason} -> chờ Shop VIP tự làm mới đợt kế lúc ${clock2(st.nextCheckAt)}.`);
    return { phase: `[Shop VIP] ⏳ Hết vòng này, chờ đợt kế lúc ${clock2(st.nextCheckAt)}...` };
  };

  bot.stepVipShop = async (ws, cfg, logs) => {
    const r = await vipShopStepBody(ws, cfg, logs);
    return vs().stopped ? { ...r, ...endResult() } : r;
  };

  async function vipShopStepBody(ws, cfg, logs) {
    const st = vs();
    bot.vipShopHook(ws);
    if (st.stopped) return endResult();
    const wanted = bot.vipShopParseWanted(cfg);
    if (!wanted.length) return bot.vipShopStop('chưa chọn món nào cần mua trong cấu hình Shop VIP (vào Trợ thủ -> 🛒 Shop VIP để tích chọn).', logs, false);
    const block = goldBlock(ws, cfg);
    if (block) return bot.vipShopStop(block, logs, false);
    const t = now();
    if (st.nextCheckAt > t) {
      const left = vipShopLeft(st.nextCheckAt - t);
      const task = String(cfg.vipShopWaitTask || 'stop');
      if (['stop', 'wait_rotation', 'vip_shop_only'].includes(task)) {
        return { phase: `[Shop VIP] ⏳ Đang chờ Shop VIP tự làm mới đợt kế (còn ${left}, đã mua ${st.boughtCount} món)...` };
      }
      const inner = await bot.runTaskMode(ws, cfg, logs, task);
      return { activeTask: inner.activeTask, phase: `[Shop VIP chờ đợt mới (${left}) -> ${task}] ${maskStopWords(inner.phase)}` };
    }
    if (st.nextCheckAt) {
      st.nextCheckAt = 0; st.slots = []; st.lastFetchAt = 0; st.skippedSlots = []; st.refreshExhausted = false;
      st.cycles += 1;
      logs.push(`🔄 ${LABEL} Đã tới giờ Shop VIP tự làm mới (vòng #${st.cycles + 1}) -> kiểm tra danh sách món đang bán!`);
    }
    if (t - st.lastActionAt < 900) return { phase: `[Shop VIP] Đang đồng bộ Shop VIP (đã mua ${st.boughtCount} món)...` };
    if (!st.slots.length || t - st.lastFetchAt > 20_000) {
      const res = await call(ws, 'getVipShopConfig', []);
      if (!isObj(res) || !res.flag || !Array.isArray(res.vipShop)) {
        // One late answer is retried; a plain refusal (no VIP card) ends at once.
        if (res === undefined && st.fetchFailures < 1) { st.fetchFailures += 1; return { phase: '[Shop VIP] Chưa đọc được Shop VIP, thử lại...' }; }
        return bot.vipShopStop(redOr('không mở được Shop VIP (kiểm tra trạng thái thẻ VIP)'), logs, false);
      }
      st.fetchFailures = 0;
      st.slots = keepSlots(res);
      st.lastFetchAt = now();
      if (numOf(res.reflashTime)) st.reflashTime = numOf(res.reflashTime);
      if (dayCount(res) !== null) st.dayRedraws = dayCount(res);
      const sig = sigOf(st.slots);
      if (sig !== st.lastBoardSig) { st.lastBoardSig = sig; logs.push(`🛍️ ${LABEL} Quầy hiện tại: ${slotsText(ws, st.slots, true)}`); }
    }
    const maxGold = numOf(cfg.vipShopMaxGold);
    for (const slot of st.slots) {
      if (slot.flag || st.skippedSlots.includes(slot.id) || !bot.vipShopSlotMatches(ws, slot, wanted)) continue;
      const name = bot.vipShopSlotName(ws, slot);
      const price = numOf(slot.gold);
      if (maxGold > 0 && st.spentGold + price > maxGold) {
        st.skippedSlots.push(slot.id);
        logs.push(`⚠️ ${LABEL} Bỏ qua "${name}" (${price}v) vì vượt giới hạn ${maxGold} vàng (đã chi ${st.spentGold}v).`);
        continue;
      }
      const have = wallet(ws);
      if (isObj(safeGet(ws.game, 'player')) && have < price) {
        return bot.vipShopStop(`không đủ vàng để mua "${name}" (cần ${price} vàng, hiện có ${have} vàng; đã mua ${st.boughtCount} món).`, logs, false);
      }
      bot.setGoldSpendContext(`mua ${name} trong Shop VIP`, 15_000);
      if (!(await bot.ensureGoldUnlocked(ws, cfg, logs, `mua ${name} trong Shop VIP`))) {
        const lasting = goldBlock(ws, cfg);
        if (lasting) return bot.vipShopStop(lasting, logs, false);
        return { phase: `[Shop VIP] 🔒 Chờ mở khóa vàng để mua "${name}" (${price}v)...` };
      }
      const ticket = bot.goldCommandBegin(ws, cfg, `mua ${name} trong Shop VIP`, price, logs);
      if (!ticket) return bot.vipShopStop(`sổ vàng chung profile không còn chỗ cho "${name}" (${price} vàng; đã mua ${st.boughtCount} món).`, logs, false);
      const res = await call(ws, 'buyVipShopItem', [slot.id, 1]);
      let bought = isObj(res) && !!res.flag;
      if (res === undefined) {
        // A late answer may still have sold the slot: the shop and the wallet decide.
        const again = await call(ws, 'getVipShopConfig', []);
        const now2 = isObj(again) && Array.isArray(again.vipShop) ? keepSlots(again).find((s) => s.id === slot.id) : null;
        bought = (now2 && now2.flag) || ticket.before - wallet(ws) >= price;
        if (now2) { st.slots = keepSlots(again); st.lastFetchAt = now(); }
      }
      const drop = bot.goldCommandSettle(ws, ticket, cfg);
      if (bought) {
        slot.flag = true;
        st.boughtCount += 1;
        st.spentGold += drop > 0 ? drop : price;
        logs.push(`✅ ${LABEL} Đã mua "${name}" giá ${price} vàng (tổng đã mua ${st.boughtCount} món, chi ${st.spentGold} vàng)!`);
        return { phase: `[Shop VIP] ✅ Đã mua "${name}" (${price}v) — tổng ${st.boughtCount} món` };
      }
      const err = redOr('mua thất bại');
      if (/vàng|gold/i.test(err)) return bot.vipShopStop(`${err} (đã mua ${st.boughtCount} món, chi ${st.spentGold} vàng).`, logs, false);
      st.skippedSlots.push(slot.id);
      logs.push(`⚠️ ${LABEL} Mua "${name}" không thành công (${err}) -> bỏ qua ô này.`);
      return { phase: `[Shop VIP] ⚠️ ${err}, kiểm tra tiếp...` };
    }
    return redraw(ws, cfg, logs);
  }

  async function redraw(ws, cfg, logs) {
    const st = vs();
    const n = st.boughtCount, spent = st.spentGold, r = st.refreshCount;
    const max = safeGet(cfg, 'vipShopMaxRefreshes') === undefined || cfg.vipShopMaxRefreshes === null ? 5 : numOf(cfg.vipShopMaxRefreshes);
    const freeOnly = !!cfg.vipShopFreeRefreshOnly;
    const maxGold = numOf(cfg.vipShopMaxGold);
    // Free only when the game's own day count says so; a run may not be the day's first.
    const free = st.dayRedraws === 0;
    const cost = free ? 0 : VIP_SHOP_REFRESH_PRICE;
    if (cfg.vipShopAutoRefresh === false || max === 0) return endRound(ws, cfg, logs, `quét xong quầy hiện tại (đã mua ${n} món, chi ${spent} vàng; tự làm mới đang tắt)`);
    if (st.refreshExhausted) return endRound(ws, cfg, logs, `đã hết lượt làm mới Shop VIP hôm nay (đã mua ${n} món, làm mới ${r} lần, chi ${spent} vàng)`);
    if (r >= max) return endRound(ws, cfg, logs, `đã đạt giới hạn ${r}/${max} lần làm mới (đã mua ${n} món, chi ${spent} vàng)`);
    if (freeOnly && (st.paidRefreshStarted || !free)) return endRound(ws, cfg, logs, `đã hết lượt làm mới miễn phí (đã mua ${n} món, làm mới ${r} lần, chi ${spent} vàng)`);
    if (!freeOnly && maxGold > 0 && spent + cost > maxGold) return endRound(ws, cfg, logs, `không làm mới tiếp vì chạm giới hạn ${maxGold} vàng (đã mua ${n} món, chi ${spent} vàng)`);
    if (!freeOnly && cost > 0 && isObj(safeGet(ws.game, 'player')) && wallet(ws) < cost) return endRound(ws, cfg, logs, `không đủ 20 vàng để làm mới tiếp (đã mua ${n} món, chi ${spent} vàng)`);
    let ticket = null;
    if (cost > 0) {
      bot.setGoldSpendContext('làm mới Shop VIP', 15_000);
      if (safeGet(safeGet(ws.game, 'locks'), 'gold') === true && !(await bot.ensureGoldUnlocked(ws, cfg, logs, 'làm mới Shop VIP'))) {
        const lasting = goldBlock(ws, cfg);
        if (lasting) return bot.vipShopStop(lasting, logs, false);
        return { phase: '[Shop VIP] 🔒 Chờ mở khóa vàng để làm mới Shop VIP...' };
      }
      ticket = bot.goldCommandBegin(ws, cfg, 'làm mới Shop VIP', cost, logs);
      if (!ticket) return endRound(ws, cfg, logs, `sổ vàng chung profile không còn chỗ để làm mới (đã mua ${n} món, chi ${spent} vàng)`);
    }
    const before = wallet(ws);
    const res = await call(ws, 'getVipShopCharConfig', []);
    const drop = ticket ? bot.goldCommandSettle(ws, ticket, cfg) : Math.max(0, before - wallet(ws));
    if (!isObj(res) || !res.flag || !Array.isArray(res.vipShop)) {
      const err = redOr('không thể làm mới thêm');
      if (/đủ số lần|hôm nay/i.test(err)) st.refreshExhausted = true;
      return endRound(ws, cfg, logs, `${err} (đã mua ${n} món, làm mới ${r} lần, chi ${spent} vàng)`);
    }
    if (drop > 0 || r > 0) st.paidRefreshStarted = true;
    st.spentGold += drop;
    st.refreshCount += 1;
    st.dayRedraws = dayCount(res) !== null ? dayCount(res) : (st.dayRedraws === null ? null : st.dayRedraws + 1);
    st.slots = keepSlots(res);
    st.lastFetchAt = now();
    if (numOf(res.reflashTime)) st.reflashTime = numOf(res.reflashTime);
    st.skippedSlots = [];
    st.lastBoardSig = sigOf(st.slots);
    logs.push(`🔄 ${LABEL} Đã làm mới lần ${st.refreshCount}/${max} (${drop > 0 ? `-${drop} vàng` : 'miễn phí/đồng bộ'}) -> quầy mới: ${slotsText(ws, st.slots, false)}`);
    return { phase: `[Shop VIP] 🔄 Làm mới lần ${st.refreshCount}/${max}, đang quét món cần mua...` };
  }

  bot.registerTask('vip_shop_only', { stepNamesTask: true, step: (ws, cfg, logs) => bot.stepVipShop(ws, cfg, logs) });
}
