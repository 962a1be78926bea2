// Loop quests (Trừ Ma, Thần Tu): find the loop, read its state, take it at the loop NPC, work
// each child under the loop label through the quest lines' child step, repair a lost child,
// and stop once the game marks the loop completed for today.
import { foldText, isFn, isObj, localDayKey as dayOf, numOf, parseGameDate as parseDate, safeGet } from '../../services/util.js';
import { qidOf, qtypeOf, dataOf } from './quest_rules.js';

export const TRU_MA_NPC_ID = 3;
export const THAN_TU_NPC_ID = 929;
export const TRU_MA_MAP_ID = 9;
export const THAN_TU_MAP_ID = 30;
export const TRU_MA_MIN_LEVEL = 50;
export const THAN_TU_MIN_LEVEL = 50;
export const THAN_TU_LOOP_ID = 7;
export const LOOP_REPAIR_WAIT_MS = 6000;
// The next child arrives a little after a turn-in: no repair inside that gap.
export const LOOP_REPAIR_SETTLE_MS = 3000;

export const LOOP_QUEST_DEFS = {
  tru_ma: {
    key: 'tru_ma', label: 'Trừ Ma', npcId: TRU_MA_NPC_ID, npcName: 'Quan Quân Nhu', mapId: TRU_MA_MAP_ID, mapName: 'Đông Huyền Thành',
    minLevel: TRU_MA_MIN_LEVEL, loopIdHint: 16, nameHint: 'tru ma', emoji: '👹', doneText: 'Đã hoàn thành vòng hôm nay',
  },
  than_tu: {
    key: 'than_tu', label: 'Thần Tu', npcId: THAN_TU_NPC_ID, npcName: 'Thành Chủ Quyến Cố', mapId: THAN_TU_MAP_ID, mapName: 'Quyến Cố Thành',
    minLevel: THAN_TU_MIN_LEVEL, loopIdHint: THAN_TU_LOOP_ID, nameHint: 'than tu', emoji: '🪷', doneText: 'Đã xong vòng Thần Tu, chờ 10 phút mới nhận lại',
  },
};

const values = (c) => {
  if (!isObj(c)) return [];
  if (c instanceof Map) return [...c.values()];
  if (Array.isArray(c)) return c;
  if (isFn(c.values)) { try { return [...c.values()]; } catch { /* plain object below */ } }
  return Object.values(c);
};

export function install(bot) {
  const now = () => bot.clock.now();
  bot.LOOP_QUEST_DEFS = LOOP_QUEST_DEFS;
  const st = () => bot.otherQuestState;
  const questsApi = (ws) => safeGet(safeGet(ws, 'game'), 'quests');

  bot.loopTableList = (ws) => {
    const tables = safeGet(questsApi(ws), 'tables');
    const out = new Map();
    const add = (r) => { if (isObj(r) && numOf(r.id) > 0 && !out.has(numOf(r.id))) out.set(numOf(r.id), r); };
    if (isFn(safeGet(tables, 'loopIds')) && isFn(safeGet(tables, 'loop'))) {
      try { for (const id of tables.loopIds()) add(tables.loop(id)); } catch { /* the collections below */ }
    }
    for (const name of ['loops', 'loopList', 'questLoop', 'quest_loop', 'loopTable']) values(safeGet(tables, name)).forEach(add);
    return [...out.values()];
  };

  bot.findLoopByDef = (ws, def) => {
    let best = null;
    let bestScore = -1;
    for (const r of bot.loopTableList(ws)) {
      let score = 0;
      if (bot.foldName(r.name).includes(def.nameHint)) score += 5;
      if (numOf(r.nid) === def.npcId) score += 3;
      if (numOf(r.num || 10) === 10) score += 1;
      if (numOf(r.id) === def.loopIdHint) score += 1;
      if (score > bestScore) { best = r; bestScore = score; }
    }
    return bestScore >= 4 ? best : null;
  };
  bot.findTruMaLoop = (ws) => bot.findLoopByDef(ws, LOOP_QUEST_DEFS.tru_ma);

  bot.loopStateOf = (ws, loopId) => {
    const book = safeGet(questsApi(ws), 'book');
    if (isFn(safeGet(book, 'myLoop'))) {
      try { const s = book.myLoop(loopId); if (isObj(s)) return s; } catch { /* the list below */ }
    }
    return values(safeGet(book, 'loopList')).find((s) => isObj(s) && numOf(s.qid ?? s.id) === numOf(loopId)) || null;
  };
  bot.isTakeLoop = (ws, loopId, loopRow, stateRow) => {
    const book = safeGet(questsApi(ws), 'book');
    if (isFn(safeGet(book, 'isTakeLoop'))) { try { return !!book.isTakeLoop(loopId); } catch { /* from the state */ } }
    return !!stateRow;
  };
  bot.loopChildQuest = (ws, loopId) => bot.bookQuests(ws).find((q) => qtypeOf(q) === 7 && String(dataOf(q).subType) === `7-${loopId}`) || null;

  bot.loopStatusOf = (ws, loop, state, child) => {
    const num = numOf(safeGet(loop, 'num')) || 10;
    const ft = numOf(safeGet(state, 'ft'));
    const takeDate = safeGet(state, 'takeDate') ?? '';
    const taken = parseDate(takeDate);
    const refresh = numOf(safeGet(loop, 'refresh'));
    let refreshElapsed = false;
    if (Number.isFinite(taken)) {
      // Without a refresh time a loop counts as renewed only on the next calendar day.
      refreshElapsed = refresh > 0 ? now() >= taken + refresh * 1000 : dayOf(now()) !== dayOf(taken);
    }
    let kind;
    if (child) kind = 'in_progress';
    else if (ft >= num) kind = refreshElapsed ? 'retake' : 'completed';
    else if (ft > 0) kind = refreshElapsed ? 'retake' : 'in_progress_no_child';
    else kind = 'not_taken';
    return { kind, ft, num, finishedFlag: !!safeGet(state, 'finished'), refreshElapsed, takeDate: String(takeDate || ''), hasState: !!state };
  };

  // The stats' `finished` is the game's completed loop of today, never an old 10/10.
  bot.loopStatsOf = (ws, def) => {
    const loop = bot.findLoopByDef(ws, def);
    if (!loop) return { loopId: 0, loopName: '', ft: 0, num: 0, finished: false, child: null };
    const state = bot.loopStateOf(ws, loop.id);
    const child = bot.loopChildQuest(ws, loop.id);
    const s = bot.loopStatusOf(ws, loop, state, child);
    return { loopId: numOf(loop.id), loopName: String(loop.name || ''), ft: s.ft, num: s.num, finished: s.kind === 'completed', child: child ? qidOf(child) : null };
  };
  // The loops' records in the quest statistics (the quest rules give the empty ones).
  bot.loopQuestStats = (ws) => ({
    truMa: bot.loopStatsOf(ws, LOOP_QUEST_DEFS.tru_ma),
    thanTu: bot.loopStatsOf(ws, LOOP_QUEST_DEFS.than_tu),
  });

  const levelOf = (ws) => numOf(safeGet(safeGet(safeGet(ws, 'game'), 'player'), 'level') ?? safeGet(safeGet(ws, 'player'), 'level'));
  const R = (phase, extra = {}) => bot.questResult(phase, extra);

  bot.stepLoopQuest = async (ws, cfg, logs, def) => {
    const { label, key } = def;
    const s = st();
    if (s.stoppedKey && String(s.stopLabel).startsWith(label)) return R(`⛔ ${s.stopReason}`, { doneAll: true, stopped: true });
    const loop = bot.findLoopByDef(ws, def);
    if (!loop) {
      return bot.otherQuestStop(`${key}-no-loop`, `[${label}] Không tra được vòng ${label} trong bảng quest_loop runtime (cần tên chứa "${def.nameHint}" hoặc nid=${def.npcId}). Hãy bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh sổ nhiệm vụ để đối chiếu (dòng [Khám phá NV]).`, logs, label);
    }
    const loopId = numOf(loop.id);
    const min = Math.max(def.minLevel, numOf(loop.minLevel));
    const max = numOf(loop.maxLevel);
    const level = levelOf(ws);
    if (level < min || (max > 0 && level > max)) {
      return bot.otherQuestStop(`${key}-level`, `[${label}] Cấp ${level} ngoài khoảng yêu cầu ${min}${max > 0 ? `-${max}` : '+'} của vòng ${label}. Dừng chế độ Chỉ ${label}.`, logs, label);
    }
    const state = bot.loopStateOf(ws, loopId);
    const child = bot.loopChildQuest(ws, loopId);
    const status = bot.loopStatusOf(ws, loop, state, child);
    const { ft, num, kind, takeDate } = status;
    s.lastLabel = `${label} ${Math.min(ft + (child ? 1 : 0), num)}/${num}`;
    const texts = {
      not_taken: `chưa nhận vòng hôm nay (${ft}/${num}${status.finishedFlag ? ', finished=true là trạng thái vòng cũ/chưa đồng bộ, không phải đã xong' : ''}) -> bay tới ${def.npcName} nhận vòng`,
      in_progress: `đang làm dở ${ft}/${num}, làm tiếp nhiệm vụ con`,
      in_progress_no_child: `đang làm dở ${ft}/${num} nhưng chưa thấy nhiệm vụ con -> sửa vòng/làm tiếp`,
      completed: `đã hoàn thành thật ${ft}/${num} hôm nay`,
      retake: `vòng cũ ${ft}/${num} đã qua thời gian làm mới -> nhận vòng mới`,
    };
    const statusKey = [loopId, kind, ft, status.finishedFlag, takeDate, child ? qidOf(child) : 0].join(':');
    if (s.loopStatusKey !== statusKey) {
      s.loopStatusKey = statusKey;
      logs.push(`${def.emoji} [${label}] Trạng thái vòng: ${texts[kind]} (loopId=${loopId}, takeDate=${takeDate || '-'}).`);
    }
    // The moment ft last changed: a repair waits until the next child has had time to arrive.
    if (s.loopFtKey !== `${loopId}:${ft}`) { s.loopFtKey = `${loopId}:${ft}`; s.loopFtAt = now(); s.loopBookReloaded = false; }

    if (child) {
      s.repairKey = '';
      bot.clearQuestCommand(`takeLoop:${loopId}`);
      const childLabel = `${label} ${Math.min(ft + 1, num)}/${num}`;
      if (key === 'than_tu') bot.noteThanTuChildLine(ws, def, state, child, ft, logs);
      // The envoy's child: answered at the envoy until the certificate is in the bag.
      const needsAnswer = key === 'than_tu' && (qidOf(child) === 7683 || (bot.getQuestProgress(child, ws).rows || []).some((r) => r.kind === 'item' && r.itemId === 5261 && !r.done));
      if (needsAnswer && bot.bagStackSum(ws, 5261) <= 0) return bot.handleThanTuAnswer(ws, cfg, logs, child, childLabel);
      // A herb child: gathered at its clan land until the herb is in the bag, then turned in.
      if (key === 'than_tu') {
        const herbRow = (bot.getQuestProgress(child, ws).rows || []).find((r) => !r.done && r.kind === 'item');
        const herb = herbRow ? bot.resolveThanTuHerb(child, herbRow) : null;
        if (herb) return bot.handleThanTuHerb(ws, cfg, logs, child, herbRow, childLabel, herb);
      }
      return bot.handleOtherQuestStep(ws, cfg, logs, child, childLabel);
    }
    if (kind === 'completed') {
      return bot.otherQuestStop(`${key}-done:${loopId}:${ft}:${takeDate}`, `[${label}] ${def.doneText} ${ft}/${num} (bằng chứng ft=${ft}/${num}, takeDate=${takeDate || '-'}). Dừng chế độ Chỉ ${label}, không tự chuyển loại nhiệm vụ khác.`, logs, label);
    }
    if (kind === 'in_progress_no_child') {
      if (now() - numOf(s.loopFtAt) < LOOP_REPAIR_SETTLE_MS) return R(`[${label}] Đã trả nhiệm vụ con ${ft}/${num}, chờ nhiệm vụ con tiếp theo...`);
      if (!s.loopBookReloaded) {
        s.loopBookReloaded = true;
        try { await bot.raceTimeout(Promise.resolve(questsApi(ws).init()), 5000); } catch { /* read again next step */ }
        return R(`[${label}] Đang đọc lại sổ nhiệm vụ (${ft}/${num})...`);
      }
      const rkey = `${loopId}:${ft}`;
      if (s.repairKey !== rkey) {
        s.repairKey = rkey;
        s.repairAt = now();
        logs.push(`🛠️ [${label}] Đã nhận vòng (${ft}/${num}) nhưng không có nhiệm vụ con, gọi loopRepaire một lần để cứu kẹt...`);
        try {
          const q = questsApi(ws);
          if (isFn(safeGet(q, 'repairLoop'))) q.repairLoop(loopId);
          else Promise.resolve(ws.game.net.call('loopRepaire', [loopId])).catch(() => {});
        } catch { /* the wait below decides */ }
        return R(`[${label}] Đang chờ server sửa vòng ${ft}/${num}...`);
      }
      if (now() - s.repairAt < LOOP_REPAIR_WAIT_MS) return R(`[${label}] Đang chờ server sửa vòng ${ft}/${num}...`);
      return bot.otherQuestStop(`repair:${loopId}:${ft}`, `[${label}] Đã nhận vòng ${ft}/${num} nhưng không có nhiệm vụ con và loopRepaire một lần vẫn chưa cứu được. Dừng chẩn đoán, hãy bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh sổ nhiệm vụ (dòng [Khám phá NV]).`, logs, label);
    }
    if (bot.bookCount(ws) >= 25) {
      return bot.otherQuestStop(`${key}-book-full`, `[${label}] Sổ nhiệm vụ đã đầy 25/25, không nhận vòng được. Hãy trả/bỏ bớt nhiệm vụ rồi bật lại; tool không tự hủy nhiệm vụ lạ.`, logs, label);
    }
    // not_taken or retake: travel to the loop NPC and take it.
    const go = await bot.goNearNpc(ws, def.npcId, logs, { purpose: 'take', questName: `vòng ${label}`, npcName: def.npcName, fallbackMapId: def.mapId });
    if (!go.ready) {
      if (numOf(safeGet(ws, 'templateId')) !== def.mapId && !bot.npcTableRow(def.npcId)) {
        bot.silentTeleport(ws, def.mapId, logs);
        return R(`[${label}] Đang về ${def.mapName} gặp ${def.npcName}...`);
      }
      return R(`[${label}] ${go.status}`);
    }
    const gate = bot.questCommandGate(`takeLoop:${loopId}`);
    if (gate.waiting) return R(`[${label}] Đang chờ server mở vòng (lần ${gate.attempts}/3)...`);
    if (gate.exhausted) {
      return bot.otherQuestStop(`take:${loopId}`, `[${label}] Đã thử nhận vòng tại ${def.npcName} 3 lần nhưng server chưa mở nhiệm vụ con (trạng thái ${kind} ${ft}/${num}, finished=${status.finishedFlag}, takeDate=${takeDate || '-'}; có thể chưa hết thời gian chờ nhận lại hoặc sổ chưa đồng bộ). Dừng để tránh spam, hãy bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh NPC/sổ nhiệm vụ (dòng [Khám phá NV]).`, logs, label);
    }
    try { ws.game.net.notify('clickNpc', [def.npcId]); } catch { /* the take says what happened */ }
    await bot.sleep(300);
    if (safeGet(ws, 'inBattle')) { bot.giveBackQuestCommand(`takeLoop:${loopId}`); return R(`[${label}] ⚔️ Đang đánh quái chen ngang, hết trận nhận vòng...`); }
    if (key === 'than_tu') {
      s.thanTuPendingTakeLineId = bot.currentLineId(ws);
      s.thanTuPendingTakeAt = now();
      s.thanTuLineKey = '';
      s.thanTuLineId = s.thanTuPendingTakeLineId;
      logs.push(`🪷 [Thần Tu] Nhận vòng ở K${s.thanTuLineId + 1} -> ghi nhớ đây là kênh nhận nhiệm vụ; boss Thần Tu chỉ có ở kênh này, tool không tự đổi kênh khi tìm boss.`);
    }
    logs.push(`${def.emoji} [${label}] Nhận vòng tại ${def.npcName} (loopId=${loopId}, lần ${gate.attempts}/3)...`);
    bot.setGoldSpendContext(`nhận vòng nhiệm vụ ${label}`);
    try {
      if (isFn(safeGet(ws.game, 'takeLoop'))) ws.game.takeLoop(loopId, def.npcId);
      else ws.game.net.notify('takeLoop', [loopId, def.npcId]);
    } catch { /* the gate retries */ }
    return R(`[${label}] Đang chờ nhiệm vụ con đầu tiên...`);
  };

  for (const def of Object.values(LOOP_QUEST_DEFS)) {
    bot.registerTask(`${def.key}_only`, {
      step: (ws, cfg, logs) => {
        bot.maybeLogQuestDiscovery(ws, cfg, logs);
        return bot.stepLoopQuest(ws, cfg, logs, bot.LOOP_QUEST_DEFS[def.key]);
      },
    });
  }
}
