// Farming: plant a crop on a plot, remember the plot, channel and ripening time (page storage,
// per character), do the wait task meanwhile, come back to the same channel and plot, harvest
// and plant again.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';

export const FARM_MAP_ID = 57;
export const PLOT_IDS = [1228, ...Array.from({ length: 19 }, (_, i) => 1707 + i)];
export const FIELD_CENTRE = [1522, 458];
export const SHORT_MS = 4 * 60_000 + 8000;
export const LONG_MS = 40 * 60_000 + 8000;
export const PLANT_MIN_ENERGY = 25;
const LABEL = '🌱 [Trồng Trọt]';
const DIALOG_MAX_AGE_MS = 20_000;
const CLICK_GAP_MS = 3000;
const PAGE_FLIPS_MAX = 10;
const UNMATCHED_MAX = 5;
const CENTRE_WAIT_MAX_MS = 60_000;
const NEAR = 200;
const PLOT_REACH = 100;
const TASK_LABELS = {
  stop: 'Đứng chờ', bounty_only: 'Treo Thưởng', main_and_side: 'Nhiệm Vụ Chính/Phụ', fishing_only: 'Câu Cá',
  herb_only: 'Hái Thuốc', tru_ma_only: 'Trừ Ma',
};
const EXIT_FUNC = /close|cancel|dong|huy|thoat|exit|leave|back|return/i;
const EXIT_LABELS = new Set(['roi khoi', 'dong', 'huy', 'thoat', 'quay lai', 'tro ve', 'bo qua']);

const BOUNTY_END = ['đã chạm trần làm mới bảng', 'hết lệnh kỳ làm mới', 'hết lệnh kỳ tìm nhiệm vụ', 'hết lượt làm mới bảng'];

/**
 * How a wait task's phase tells that the task has ended: 'stopped' (its own stop), 'done' (the
 * end its job is finished on when it runs alone), or '' while it still has work.
 */
export function waitTaskEnd(task, phase) {
  const text = String(phase || '');
  const low = text.toLowerCase();
  if (!text.includes('⛔') && low.includes('đã dừng vì đã xong')) return 'done';
  if (text.includes('⛔') || low.includes('đã dừng')) return 'stopped';
  switch (task) {
    case 'bounty_only':
      return !low.includes('đang làm nốt nv') && BOUNTY_END.some((w) => low.includes(w)) ? 'done' : '';
    case 'main_and_side':
      return low.includes('không còn nhiệm vụ') && low.includes('dừng chế độ') ? 'done' : '';
    case 'tru_ma_only':
      return low.includes('đã xong vòng') ? 'done' : '';
    default:
      return '';
  }
}

export const plantWaitTaskOf = (cfg) => String(safeGet(cfg, 'plantWaitTask') || 'bounty_only');
export const plantWaitTaskLabel = (cfg) => TASK_LABELS[plantWaitTaskOf(cfg)] || 'Treo Thưởng';
export const lineLabel = (id) => (numOf(id) >= 0 ? `K${numOf(id) + 1}` : 'kênh hiện tại');

export function leftText(ms) {
  const s = Math.max(0, Math.ceil(ms / 1000));
  if (s >= 60) return `${Math.floor(s / 60)}p${String(s % 60).padStart(2, '0')}s`;
  return `${s}s`;
}
const two = (n) => String(n).padStart(2, '0');
const clockText = (ms) => { const d = new Date(ms); return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`; };
const emptyMemory = (mode = 'short') => ({ lineId: -1, plotNpcId: 0, plotX: 0, plotY: 0, cropName: '', mode, plantedAt: 0, readyAt: 0 });

// Rows a dialog offers, exit rows left out.
export function actionRows(rows) {
  return (rows || []).filter((r) => r && r.func !== undefined && r.func !== null && r.func !== '')
    .filter((r) => !EXIT_FUNC.test(String(r.func)) && !EXIT_LABELS.has(foldText(r.label)));
}
const isModeRow = (r) => /^plant_(short|long)_term_/.test(String(r.func)) || /ngắn ngày|ngan ngay|dài ngày|dai ngay/i.test(String(r.label));
const isLongRow = (r) => /^plant_long_term_/.test(String(r.func)) || /dài ngày|dai ngay/.test(foldText(r.label).replace(/dai ngay/, 'dai ngay'));
// "hái"/"hai" as a word, so that "khai" or "chai" never read as a harvest.
export const isHarvestRow = (r) => String(r.func).startsWith('farm_harvest_now_') || /thu hoach|\bhai\b/.test(foldText(r.label));
const isPageRow = (r) => /trang sau|trang ke|tiep theo|next/.test(foldText(r.label)) || /next|page/i.test(String(r.func));

// Plots share NPC ids: the remembered one is the live plot of that id nearest to where it stood.
export function rememberedPlot(live, mem, reach = PLOT_REACH) {
  let best = null;
  let bestD = Infinity;
  for (const n of live || []) {
    if (n.nid !== numOf(mem.plotNpcId)) continue;
    const d = Math.hypot(n.x - numOf(mem.plotX), n.y - numOf(mem.plotY));
    if (d <= reach && d < bestD) { best = n; bestD = d; }
  }
  return best;
}

export function install(bot) {
  const now = () => bot.clock.now();
  bot.plantDialogState = { lastDialogAt: 0, clickedAt: 0, plotNpcId: 0, plotX: 0, plotY: 0, step: '', flips: 0, unmatched: 0, unmatchedPlot: 0, centreSince: 0, waitStopped: '' };
  bot.plantMemoryCache = null;
  bot.plantWaitTaskLabel = plantWaitTaskLabel;
  const ds = () => bot.plantDialogState;
  const playerId = (ws) => numOf(safeGet(safeGet(safeGet(ws, 'game'), 'player'), 'id') ?? safeGet(safeGet(ws, 'player'), 'id'));
  const storage = () => safeGet(bot.win, 'localStorage');
  const memKey = (ws) => `veskPlantMemory:${playerId(ws)}`;

  bot.loadPlantMemory = (ws) => {
    const key = memKey(ws);
    if (bot.plantMemoryCache && bot.plantMemoryCache.key === key) return bot.plantMemoryCache.mem;
    let mem = emptyMemory();
    try {
      const raw = storage()?.getItem(key);
      const parsed = raw ? JSON.parse(raw) : null;
      if (isObj(parsed)) mem = { ...mem, ...parsed };
    } catch { /* a damaged record reads as nothing planted */ }
    bot.plantMemoryCache = { key, mem };
    return mem;
  };
  bot.savePlantMemory = (ws, mem) => {
    const key = memKey(ws);
    bot.plantMemoryCache = { key, mem: { ...mem } };
    try { storage()?.setItem(key, JSON.stringify(mem)); } catch { /* kept in the bot for this page */ }
  };
  bot.clearPlantMemory = (ws) => bot.savePlantMemory(ws, emptyMemory(bot.loadPlantMemory(ws).mode));

  // Back on the channel the crop grows on; answers a phase while switching, or null.
  bot.ensurePlantLine = async (ws, logs, lineId) => {
    const here = bot.currentLineId(ws);
    const want = lineLabel(lineId);
    const sw = safeGet(bot.merchantState, 'switching');
    if (here === lineId) {
      if (sw && sw.owner === 'plant') { bot.clearChannelSwitch(); logs.push(`✅ [Trồng Trọt] Đã quay về đúng ${want} đã trồng cây!`); }
      return null;
    }
    if (sw && sw.owner === 'plant' && bot.channelSwitchLive()) return { phase: `[Trồng Trọt] 🔀 Đang chuyển về ${want} đã trồng cây...` };
    if (sw && sw.owner === 'plant') bot.clearChannelSwitch();
    if (!bot.channelHost(ws)) {
      const k = `noline:${lineId}`;
      if (ds().noLineLogged !== k) { ds().noLineLogged = k; logs.push(`⚠️ [Trồng Trọt] Đang ở ${lineLabel(here)} (cây trồng ở ${want}), không đổi kênh tự động được -> thử về Nông Trường kiểm tra.`); }
      return null;
    }
    const lines = await bot.readChannels(ws);
    const lineObj = (lines || []).find((l) => l.id === lineId) || { id: lineId };
    logs.push(`🔀 [Trồng Trọt] Cây đã chín ở ${want} (đang ở ${lineLabel(here)}) -> tự chuyển về ${want} để thu hoạch!`);
    bot.startChannelSwitch(ws, { owner: 'plant', label: 'Trồng Trọt', lineId, lineObj });
    return { phase: `[Trồng Trọt] 🔀 Đang chuyển về ${want} để thu hoạch...` };
  };

  const stop = (reason, logs, done = false) => bot.lifeStop('plant', LABEL, reason, logs, done);
  const pos = (ws) => { const p = safeGet(ws, 'player') || {}; return { x: numOf(p.posX ?? p.x), y: numOf(p.posY ?? p.y) }; };

  bot.stepSmartPlant = async (ws, cfg, logs) => {
    bot.lifeHook(ws);
    bot.ensureNpcDialogHooks(ws);
    const s = bot.lifeState;
    const d = ds();
    if (s.stopped.plant) return { phase: bot.lifeEndPhase('plant', LABEL) };
    const anim = s.gatheringUntil - now();
    if (anim > 0) return { phase: `${LABEL} Đang thu hoạch/trồng cây, còn ${Math.max(1, Math.ceil(anim / 1000))} giây...` };
    const mem = bot.loadPlantMemory(ws);
    const crop = mem.cropName || String(cfg.plantCrop || 'Lúa Mạch');
    const channel = mem.lineId >= 0 ? lineLabel(mem.lineId) : '';

    if (mem.readyAt > now()) {
      const left = leftText(mem.readyAt - now());
      const task = plantWaitTaskOf(cfg);
      if (task === 'stop' || task === 'plant_only' || d.waitStopped) {
        return { phase: `[Trồng Trọt] Đang chờ "${crop}" chín (còn ${left}${channel ? ` · ${channel}` : ''})...` };
      }
      const inner = await bot.runTaskMode(ws, cfg, logs, task);
      const phase = String((inner && inner.phase) || '');
      // A wait task that stopped or ran out of work is not stepped again in this wait, and its
      // end never ends the farm job: wait here for the crop instead.
      const end = waitTaskEnd(task, phase);
      if (end) {
        d.waitStopped = phase;
        logs.push(end === 'stopped'
          ? `⚠️ [Trồng Trọt] Việc chờ "${plantWaitTaskLabel(cfg)}" đã dừng (${phase}) -> đứng chờ cây chín tại chỗ.`
          : `💤 [Trồng Trọt] Việc chờ "${plantWaitTaskLabel(cfg)}" đã hết việc (${phase}) -> đứng chờ cây chín tại chỗ.`);
        return { phase: `[Trồng Trọt] Đang chờ "${crop}" chín (còn ${left}${channel ? ` · ${channel}` : ''})...` };
      }
      return { phase: `[Trồng Trọt chờ chín (${left}${channel ? ` · ${channel}` : ''} · ${crop}) -> ${plantWaitTaskLabel(cfg)}] ${phase}` };
    }
    d.waitStopped = '';
    if (safeGet(ws, 'inBattle')) {
      bot.ensureAutoCombat(ws, logs, `⚔️ ${LABEL} Đến giờ thu hoạch/trồng cây nhưng đang trong trận -> bật Auto đánh nốt trận rồi bay về Nông Trường.`);
      return { phase: `${LABEL} ⚔️ Đang đánh nốt trận, hết trận bay về Nông Trường...` };
    }
    const harvesting = mem.readyAt > 0 && mem.readyAt <= now();
    if (harvesting && mem.lineId >= 0) {
      const r = await bot.ensurePlantLine(ws, logs, mem.lineId);
      if (r) return r;
    }
    const here = numOf(safeGet(ws, 'templateId'));
    if (here !== FARM_MAP_ID) {
      if (bot.teleportGate(ws, FARM_MAP_ID, logs).failed) return stop('không dịch chuyển tới Nông Trường Pháp Thuật (map 57) được.', logs);
      bot.silentTeleport(ws, FARM_MAP_ID, logs);
      return { phase: `${LABEL} Đang bay về Nông Trường Pháp Thuật để ${harvesting ? 'thu hoạch ' : 'trồng '}"${crop}"...` };
    }
    const lineNow = bot.currentLineId(ws);
    const dialog = bot.npcDialogSince(Math.max(d.clickedAt, d.lastDialogAt + 1));
    if (dialog && now() - dialog.at < DIALOG_MAX_AGE_MS && dialog.at > d.lastDialogAt) {
      d.lastDialogAt = dialog.at;
      const rows = actionRows(dialog.rows);
      const modes = rows.filter(isModeRow);
      if (harvesting) {
        const h = rows.find(isHarvestRow);
        if (h) {
          d.harvestTries = (d.harvestTries || 0) + 1;
          if (d.harvestTries > 3) return stop(`đã chọn thu hoạch "${crop}" 3 lần nhưng game chưa thu hoạch (túi đầy?), giữ nguyên ô đất đã trồng.`, logs);
          logs.push(`${LABEL} Chọn "${h.label}" để thu hoạch "${crop}" tại ${lineLabel(lineNow)}!`);
          d.step = 'harvesting';
          // The memory stays until the game confirms the harvest (the animation starts).
          d.harvestSentAt = now();
          bot.runNpcScript(ws, h.func);
          d.clickedAt = now();
          return { phase: `${LABEL} 🌾 Đang thu hoạch "${crop}"...` };
        }
        if (modes.length) {
          logs.push(`${LABEL} Ô đất đã trống -> chuyển sang trồng lứa mới ngay!`);
          bot.clearPlantMemory(ws);
          return plantFrom(ws, cfg, logs, rows, modes, lineNow);
        }
      } else if (rows.length) {
        const r = plantFrom(ws, cfg, logs, rows, modes, lineNow);
        if (r) return r;
      }
      return unmatched(ws, dialog, rows, logs);
    }
    // The harvest is confirmed by its animation; only then is the plot forgotten.
    if (d.step === 'harvesting' && d.harvestSentAt && s.lastGatherAt >= d.harvestSentAt) {
      d.step = '';
      d.harvestSentAt = 0;
      d.harvestTries = 0;
      s.harvests = numOf(s.harvests) + 1;
      bot.clearPlantMemory(ws);
      return { phase: `${LABEL} 🌾 Đã thu hoạch "${crop}", chuẩn bị trồng lứa mới...` };
    }
    const energy = bot.lifeEnergy(ws);
    if (!harvesting && energy !== null && energy < PLANT_MIN_ENERGY) return stop(`sức lực ${energy} không đủ trồng mới (cần tối thiểu ${PLANT_MIN_ENERGY} sức lực).`, logs, true);
    const foldedCrop = foldText(crop);
    const live = bot.liveNpcRows(ws).filter((n) => {
      if (PLOT_IDS.includes(n.nid)) return true;
      if (numOf(safeGet(bot.npcTableRow(n.nid), 'type')) === 22) return true;
      const f = foldText(n.name);
      return /dat trong|o dat/.test(f) || (harvesting && foldedCrop && f.includes(foldedCrop));
    });
    const me = pos(ws);
    let plot = null;
    if (harvesting && mem.plotNpcId) {
      plot = rememberedPlot(live, mem);
    } else {
      const free = live.filter((n) => /dat trong|o dat/.test(foldText(n.name)) || !/\(/.test(n.name));
      plot = (free.length ? free : live).map((n) => ({ n, dd: Math.hypot(n.x - me.x, n.y - me.y) })).sort((a, b) => a.dd - b.dd)[0]?.n || null;
    }
    if (!plot) {
      const [cx, cy] = harvesting && mem.plotX ? [mem.plotX, mem.plotY] : FIELD_CENTRE;
      if (!d.centreSince) d.centreSince = now();
      if (now() - d.centreSince > CENTRE_WAIT_MAX_MS) return stop('không thấy ô đất nào ở Nông Trường sau 60 giây.', logs);
      ws.move.closeTo(cx, cy);
      return { phase: `${LABEL} Đang di chuyển tới khu ruộng Nông Trường tìm ô đất...` };
    }
    d.centreSince = 0;
    const name = plot.name || `ô đất #${plot.nid}`;
    const dist = Math.hypot(plot.x - me.x, plot.y - me.y);
    if (dist > NEAR) { ws.move.closeTo(plot.x, plot.y); return { phase: `${LABEL} Đang bay tới ${name} (cách ${Math.round(dist)})...` }; }
    if (now() - d.clickedAt < CLICK_GAP_MS) return { phase: `${LABEL} Đang chờ phản hồi tại ${name}...` };
    const mv = safeGet(ws, 'move');
    if (safeGet(mv, 'target') && isFn(safeGet(mv, 'stop'))) { try { mv.stop(); } catch { /* clicked anyway */ } }
    Object.assign(d, { plotNpcId: plot.nid, plotX: plot.x, plotY: plot.y, clickedAt: now() });
    bot.clickLiveNpc(ws, plot);
    logs.push(`${LABEL} Click ${name} tại ${lineLabel(lineNow)} (${harvesting ? 'thu hoạch' : 'trồng mới'})...`);
    return { phase: `${LABEL} Đang ${harvesting ? 'thu hoạch' : 'mở ô đất trồng'} ${plot.name || `#${plot.nid}`}...` };
  };

  function unmatched(ws, dialog, rows, logs) {
    const d = ds();
    d.unmatched = d.unmatchedPlot === d.plotNpcId ? d.unmatched + 1 : 1;
    d.unmatchedPlot = d.plotNpcId;
    const info = String(dialog.info || '').replace(/<[^>]*>/g, '').replace(/\s+/g, ' ').trim().slice(0, 120);
    const list = (dialog.rows || []).map((r) => `"${r.label}" [${r.func}]`).join(', ');
    logs.push(`⚠️ ${LABEL} Dialog Người Rơm chưa khớp bước chọn cây (info="${info}", rows=[${list}]).`);
    if (d.unmatched >= UNMATCHED_MAX) return stop(`dialog ô đất #${d.plotNpcId} ${d.unmatched} lần chưa khớp bước chọn cây; các dòng: ${list}`, logs);
    return { phase: `${LABEL} Dialog ô đất chưa khớp, thử lại...` };
  }

  function plantFrom(ws, cfg, logs, rows, modes, lineNow) {
    const d = ds();
    const want = String(cfg.plantCrop || 'Lúa Mạch');
    const long = String(cfg.plantMode || '') === 'long';
    const cycle = long ? 'Dài ngày 40 phút' : 'Ngắn ngày 4 phút';
    if (!modes.length) {
      const pages = rows.filter(isPageRow);
      const others = rows.filter((r) => !isPageRow(r));
      const wanted = others.find((r) => foldText(r.label).includes(foldText(want)));
      if (!wanted && pages.length && d.flips < PAGE_FLIPS_MAX) {
        d.flips++;
        logs.push(`${LABEL} Chưa thấy "${want}" ở trang này -> bấm "${pages[0].label}" để tìm tiếp...`);
        d.step = 'picking_crop';
        bot.runNpcScript(ws, pages[0].func);
        d.clickedAt = now();
        return { phase: `${LABEL} Đang lật trang tìm cây "${want}"...` };
      }
      const pick = wanted || others.find((r) => String(r.func).startsWith('plant_crop_')) ||
        others.find((r) => /plant|crop|farm|grow|seed/i.test(String(r.func)) && !/harvest|short_term|long_term/i.test(String(r.func))) ||
        (d.step === 'picking_crop' ? others[0] : null);
      if (!pick) return null;
      const picked = String(pick.label).replace(/\s*\(.*\)\s*$/, '') || want;
      if (!wanted) logs.push(`⚠️ ${LABEL} "${want}" chưa có trong danh sách, trồng "${picked}".`);
      logs.push(`${LABEL} Chọn trồng "${pick.label}" (func=${pick.func}, ${cycle}) tại ${lineLabel(lineNow)}!`);
      d.step = 'planted';
      d.flips = 0;
      d.unmatched = 0;
      bot.runNpcScript(ws, pick.func);
      d.clickedAt = now();
      const readyAt = now() + (long ? LONG_MS : SHORT_MS);
      bot.savePlantMemory(ws, { lineId: lineNow, plotNpcId: d.plotNpcId, plotX: d.plotX, plotY: d.plotY, cropName: picked, mode: long ? 'long' : 'short', plantedAt: now(), readyAt });
      bot.lifeState.plantings = numOf(bot.lifeState.plantings) + 1;
      const at = clockText(readyAt);
      logs.push(`⏰ ${LABEL} Đã ghi nhớ: "${picked}" tại ${lineLabel(lineNow)} (ô #${d.plotNpcId}), hẹn tự quay về thu hoạch lúc ${at}. Trong lúc chờ chuyển sang: ${plantWaitTaskLabel(cfg)}!`);
      return { phase: `${LABEL} ✅ Đã trồng "${picked}" (${long ? '40p' : '4p'}) tại ${lineLabel(lineNow)}, hẹn thu hoạch lúc ${at}` };
    }
    const mode = modes.find((r) => (long ? isLongRow(r) : !isLongRow(r)));
    if (!mode) return null;
    logs.push(`${LABEL} Chọn chế độ "${mode.label}"...`);
    d.step = 'picking_crop';
    d.flips = 0;
    bot.runNpcScript(ws, mode.func);
    d.clickedAt = now();
    return { phase: `${LABEL} Đã chọn ${long ? 'Dài ngày' : 'Ngắn ngày'}, đang chọn cây "${want}"...` };
  }
}
