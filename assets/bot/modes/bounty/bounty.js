// The plain bounty board: fill the book with pure kill quests up to the target, hunt them,
// turn them in, and redraw the board with a flag when it offers no kill quest.
import { numOf, safeGet } from '../../services/util.js';
import { collectionValues } from '../../services/table_shapes.js';
import { CALLBOARD_NPC_ID, ITEM_CALLBOARD, MAX_QUEST_NUM, QUEST_TYPE_CALLBOARD } from './bounty_board.js';

const LABEL = 'Treo Thưởng';
const BOARD_LABEL = 'Bảng Treo Thưởng';
const RESYNC_GAP_MS = 8_000;
// Backs off a board that keeps failing to read, or a redraw that keeps failing.
export const BOARD_BACKOFF_BASE_MS = 2_000;
export const BOARD_BACKOFF_MAX_MS = 60_000;
// How long the bag gets to load before "no flags left" is believed.
export const FLAG_RECHECK_WAIT_MS = 1_500;
export const ENDING_NO_FLAGS = 'Hết Lệnh Kỳ làm mới!';
export const ENDING_LIMIT = 'Đã chạm trần làm mới bảng 1000 lần/ngày, chờ qua ngày';

// The book target: absent or unreadable means 20, anything else is clamped to 1..25.
export function questTarget(value) {
  const n = value === undefined || value === null || value === '' ? NaN : Number(value);
  if (!Number.isFinite(n)) return 20;
  return Math.max(1, Math.min(MAX_QUEST_NUM, Math.trunc(n)));
}

const qid = (q) => numOf(safeGet(safeGet(q, 'data'), 'id') ?? safeGet(q, 'id'));
const qname = (q) => String(safeGet(safeGet(q, 'data'), 'name') ?? '');

export function install(bot) {
  bot.bountyBackoff = { key: '', failures: 0, until: 0, loggedKey: '' };
  bot.bountyFlagCheck = { refreshedAt: 0, settled: false };
  bot.bountyOnceKeys = new Set();
  bot.lastResyncTs = 0;
  const now = () => bot.clock.now();
  const onceLog = (key, line, logs) => {
    if (bot.bountyOnceKeys.has(key)) return;
    bot.bountyOnceKeys.add(key);
    logs.push(line);
  };

  // An account switch starts the job's log-once lines and the filtered board's memory afresh,
  // so the next account's first warnings are written too.
  bot.resetBountyJobLogs = () => {
    bot.bountyOnceKeys.clear();
    bot.bountyDiagState = { logKey: '', huntKey: '', stuckKey: '' };
    bot.bountyBackoff = { key: '', failures: 0, until: 0, loggedKey: '' };
    bot.bountyFlagCheck = { refreshedAt: 0, settled: false };
    bot.resetBountyFilteredMemo();
  };

  const heldBoardQuests = (ws) =>
    collectionValues(safeGet(safeGet(safeGet(safeGet(ws, 'game'), 'quests'), 'book'), 'questList'))
      .filter((q) => numOf(safeGet(safeGet(q, 'data'), 'type')) === QUEST_TYPE_CALLBOARD);

  const finishNpcOf = (q) => numOf(safeGet(safeGet(q, 'data'), 'finishNpc'));
  const finishMapOf = (q) => numOf(safeGet(q, 'fMid') ?? safeGet(safeGet(q, 'data'), 'fMid')) || bot.npcMapId(finishNpcOf(q));

  // Candidate hunting maps of a kill row: the quest's own map, then the creature's maps.
  const huntCandidates = (q, row) => {
    const out = [];
    const pm = numOf(safeGet(safeGet(q, 'pos'), 'map'));
    if (pm > 0) out.push(pm);
    for (const m of bot.findMapsForCreature(row.creatureId)) if (!out.includes(m)) out.push(m);
    return out;
  };

  bot.bountyClassify = (ws, logs) => {
    const held = heldBoardQuests(ws);
    const done = [], kill = [], other = [], skipped = [], unmapped = [];
    for (const q of held) {
      const p = bot.getQuestProgress(q, ws);
      if (p.done) {
        const fm = finishMapOf(q);
        if (fm > 0 && bot.isSkippedMap(ws, fm)) {
          onceLog(`skipfin:${qid(q)}`, `⏭️ [Treo Thưởng] Bỏ qua trả nhiệm vụ "${qname(q)}": NPC trả ở [${bot.mapNameOf(ws, fm)}] (map ID ${fm}) không dịch chuyển tới được, chọn nhiệm vụ khác tới được.`, logs);
          skipped.push(q);
        } else done.push(q);
        continue;
      }
      const row = p.rows.find((r) => r.kind === 'kill' && !r.done);
      if (!row) { other.push(q); continue; }
      const cands = huntCandidates(q, row);
      if (!cands.length) { unmapped.push({ q, row, p }); continue; }
      const mapId = bot.chooseReachableMap(ws, cands);
      if (!mapId) {
        onceLog(`skipq:${qid(q)}`, `⏭️ [Treo Thưởng] Bỏ qua nhiệm vụ "${qname(q)}": quái ở [${bot.mapNameOf(ws, cands[0])}] (map ID ${cands[0]}) không dịch chuyển tới được, chọn nhiệm vụ khác tới được.`, logs);
        skipped.push(q);
        continue;
      }
      kill.push({ q, row, p, mapId });
    }
    return { held, done, kill, other, skipped, unmapped };
  };

  // Flag count from the bag scan (rows the game has not loaded yet included), never below
  // the game's own count.
  bot.bountyFlagCount = (ws, flagItem) => bot.fusionBagScan(ws, flagItem).count;

  const backoffWait = (key, logs) => {
    const b = bot.bountyBackoff;
    if (b.key !== key || now() >= b.until) return 0;
    return b.until - now();
  };
  const noteBoardFailure = (key, line, logs) => {
    const b = bot.bountyBackoff;
    if (b.key !== key) { b.key = key; b.failures = 0; b.loggedKey = ''; }
    b.failures += 1;
    const wait = Math.min(BOARD_BACKOFF_MAX_MS, BOARD_BACKOFF_BASE_MS * 2 ** (b.failures - 1));
    b.until = now() + wait;
    if (b.loggedKey !== key) { b.loggedKey = key; logs.push(line); }
    return wait;
  };
  const clearBackoff = (key) => {
    if (bot.bountyBackoff.key === key) bot.bountyBackoff = { key: '', failures: 0, until: 0, loggedKey: '' };
  };

  async function turnIn(ws, cfg, logs, done) {
    bot._fillingBoard = false;
    const left = [];
    for (const q of done) {
      const data = safeGet(q, 'data') || {};
      const awardSel = numOf(data.at) === 2 ? 1 : -1;
      if (awardSel === 1) logs.push(`🎁 [Treo Thưởng] Nhiệm vụ "${qname(q)}" bắt chọn phần thưởng (at=2) -> tự chọn ${bot.awardChoiceText(q, ws)}.`);
      bot.setGoldSpendContext(`trả nhiệm vụ Treo Thưởng "${qname(q)}"`);
      if (!(await bot.tryRemoteFinish(ws, q, awardSel, finishNpcOf(q), logs, LABEL))) left.push(q);
      if (safeGet(ws, 'inBattle')) return bot.npcBattleWait(ws, logs, LABEL, 'trả nhiệm vụ')?.phase || 'Đang đánh quái chen ngang...';
      if (bot.stepBudgetSpent()) break;
    }
    if (!left.length) return 'Đã trả nhiệm vụ Treo Thưởng từ xa';
    const first = left[0];
    const npcId = finishNpcOf(first);
    const go = await bot.goNearNpc(ws, npcId, logs, { purpose: 'finish', questName: qname(first), fallbackMapId: finishMapOf(first) });
    if (!go.ready) return `[Trả NV] ${go.status}`;
    try { ws.net.notify('clickNpc', [npcId]); } catch { /* the finish below tells */ }
    await bot.sleep(300);
    const battle = bot.npcBattleWait(ws, logs, LABEL, 'trả nhiệm vụ');
    if (battle) return battle.phase;
    let turned = 0;
    for (const q of left.filter((x) => finishNpcOf(x) === npcId)) {
      const data = safeGet(q, 'data') || {};
      const awardSel = numOf(data.at) === 2 ? 1 : -1;
      bot.setGoldSpendContext(`trả nhiệm vụ Treo Thưởng "${qname(q)}"`);
      await bot.paceFinishQuest();
      try { await ws.game.quests.finish(q, awardSel, npcId); } catch { /* the book tells */ }
      await bot.sleep(550);
      if (!bot.bountyBookHas(ws, qid(q))) {
        turned += 1;
        logs.push(`✅ Đã trả NV: [${qname(q)}] cho ${go.npcName} (Đang giữ ${bot.syncRealQuestCount(ws)}/25)`);
      }
    }
    try { ws.vm.hideAll(); } catch { /* no panels to close */ }
    if (!turned && now() - bot.lastResyncTs > RESYNC_GAP_MS) {
      bot.lastResyncTs = now();
      logs.push('🔄 Đồng bộ lại tiến độ nhiệm vụ từ máy chủ...');
      try { await bot.raceTimeout(ws.game.quests.init(), 8_000); } catch { /* next step reads again */ }
      bot.syncRealQuestCount(ws);
    }
    return `Đã trả nhiệm vụ tại ${go.npcName}`;
  }

  // Ends the job, or keeps working the quests that are left ("làm nốt"): only quests this
  // variant can still work count, so a book of unworkable quests ends the job.
  function endOrFinishUp(ws, cls, logs, kind, flagItem, ending) {
    const workable = cls.kill.length + cls.done.length;
    bot._fillingBoard = false;
    if (workable > 0) {
      const n = workable;
      if (kind === 'flags') {
        onceLog(`finishup:flags:${n}`, `⚠️ Đã HẾT Lệnh Kỳ (ID ${flagItem})! Đang làm nốt ${n} NV còn trong sổ trước khi kết thúc.`, logs);
        return 'Hết Lệnh Kỳ, đang làm nốt NV trong sổ...';
      }
      onceLog(`finishup:limit:${n}`, `⚠️ Đã chạm trần làm mới 1000 lần/ngày! Đang làm nốt ${n} NV còn trong sổ trước khi kết thúc.`, logs);
      return 'Chạm trần làm mới, đang làm nốt NV trong sổ...';
    }
    if (kind === 'flags') {
      onceLog(`end:flags`, `❌ Đã HẾT Lệnh Kỳ (ID ${flagItem}) và không còn NV trong sổ! Kết thúc Treo Thưởng.`, logs);
      return ENDING_NO_FLAGS;
    }
    return ending || ENDING_LIMIT;
  }

  async function fillBook(ws, cfg, logs, cls, target) {
    const bookCount = () => bot.syncRealQuestCount(ws);
    const book = bookCount();
    const workableHeld = cls.kill.length + cls.done.length + cls.unmapped.length;
    if (cls.skipped.length && !workableHeld && book >= target) {
      onceLog(`allskip:${book}`, `⏭️ [Treo Thưởng] Các nhiệm vụ đang giữ đều ở map bỏ qua/không dịch chuyển tới được (${cls.skipped.map(qname).join(', ')}) và sổ đã đủ ${book}/${target}; không kẹt dịch chuyển, chờ nhiệm vụ tới được hoặc bạn xử lý tay các nhiệm vụ này.`, logs);
      return { phase: 'Bỏ qua nhiệm vụ ở map không dịch chuyển tới được (Mật Đạo 1/2/3), không còn nhiệm vụ tới được' };
    }
    if (book >= Math.min(target, MAX_QUEST_NUM)) {
      bot._fillingBoard = false;
      return null;
    }
    const wait = backoffWait('read', logs);
    if (wait > 0) return { phase: `Đang chờ đọc lại ${BOARD_LABEL} (${Math.ceil(wait / 1000)}s)...` };
    bot._fillingBoard = true;
    const opened = await bot.openCallBoard(ws, cfg, logs, numOf(cfg.callboardNpcId) || CALLBOARD_NPC_ID, BOARD_LABEL);
    if (opened.phase) {
      logs.push(`⏳ [Treo Thưởng] Chưa mở được bảng: ${opened.phase}`);
      return { phase: opened.phase };
    }
    if (opened.status !== undefined) {
      logs.push(`🧭 [Treo Thưởng] Đang đi tới NPC bảng ${numOf(cfg.callboardNpcId) || CALLBOARD_NPC_ID} để nhận nhiệm vụ: ${opened.status}`);
      return { phase: `[Đi nhận NV] ${opened.status}` };
    }
    const res = opened.res;
    if (!res || !res.f || !res.data) {
      noteBoardFailure('read', '⚠️ initCB chưa trả dữ liệu, thử lại...', logs);
      return { phase: 'Đang đọc Bảng Treo Thưởng...' };
    }
    clearBackoff('read');
    const tables = safeGet(safeGet(safeGet(ws, 'game'), 'quests'), 'tables');
    const cands = [];
    for (const [key, raw] of Object.entries(res.data)) {
      if (!raw) continue;
      let full;
      try { full = tables.chaFullData(raw); } catch { full = null; }
      if (!full || !bot.isPureKillQuest(full)) continue;
      let blockedBy = 0;
      for (const r of full.require) {
        const ids = [];
        const pm = numOf(safeGet(safeGet(full, 'pos'), 'map'));
        if (pm > 0) ids.push(pm);
        for (const m of bot.findMapsForCreature(numOf(r.itemId))) if (!ids.includes(m)) ids.push(m);
        if (ids.length && !bot.chooseReachableMap(ws, ids)) { blockedBy = ids[0]; break; }
      }
      const name = String(safeGet(safeGet(full, 'data'), 'name') ?? '');
      if (blockedBy) {
        onceLog(`skipboard:${name}:${blockedBy}`, `⏭️ [Treo Thưởng] Bỏ qua nhận nhiệm vụ "${name}": quái ở [${bot.mapNameOf(ws, blockedBy)}] (map ID ${blockedBy}) không dịch chuyển tới được.`, logs);
        continue;
      }
      const creatures = full.require.map((r) => r.name || safeGet(r.creature, 'name') || bot.authCreatureName(r.itemId) || `#${r.itemId}`).join(', ');
      cands.push({ key, name, creatures });
    }
    if (cands.length) {
      const before = bookCount();
      let failed = 0;
      for (const c of cands) {
        if (bookCount() >= Math.min(target, MAX_QUEST_NUM)) break;
        if (!(await bot.stepPace(820))) break;
        await bot.sleep(620);
        const r = await bot.callboardTake(ws, c.key);
        await bot.sleep(200);
        if (r && r.f) {
          logs.push(`📜 Đã nhận NV [${c.name}]: Tiêu diệt ${c.creatures} (${bookCount()}/${target})`);
        } else {
          failed += 1;
          try { await bot.raceTimeout(ws.game.quests.init(), 8_000); } catch { /* counted below */ }
          // A lost answer leaves the rest of this board to the next step, once the book is known.
          if (r && r.lost) break;
          if (bookCount() >= target) break;
        }
      }
      if (failed && opened.remote && bookCount() === before) {
        return { phase: bot.callboardRemoteFallback(logs, 'Nhận nhiệm vụ Treo Thưởng') };
      }
      const held = bookCount();
      if (held >= target) {
        bot._fillingBoard = false;
        logs.push(`🎯 Đã nhận ĐỦ ${held}/${target} nhiệm vụ! Bắt đầu đi săn quái.`);
        try { ws.vm.hideAll(); } catch { /* no panels */ }
      }
      return { phase: `Đang nhận NV Treo Thưởng (${held}/${target})` };
    }
    if (bookCount() >= target) {
      bot._fillingBoard = false;
      return { phase: 'Đã đủ nhiệm vụ, chuyển sang săn quái...' };
    }
    // The board offers no kill quest: redraw it with a flag.
    const flagIndex = cfg.flagIndex === undefined || cfg.flagIndex === null ? 5 : Math.max(0, Math.min(5, Math.trunc(numOf(cfg.flagIndex))));
    const flagItem = ITEM_CALLBOARD[flagIndex];
    const flags = bot.bountyFlagCount(ws, flagItem);
    // A new world screen (a login) may still be loading its bag: recheck once there too.
    if (bot.bountyFlagCheck.ws !== ws) bot.bountyFlagCheck = { refreshedAt: 0, settled: false, ws };
    if (flags <= 0) {
      const fc = bot.bountyFlagCheck;
      if (!fc.settled) {
        if (!fc.refreshedAt) {
          fc.refreshedAt = now();
          try { await bot.fusionRefreshBag(ws, flagItem, 29); } catch { /* the recount tells */ }
          return { phase: 'Đang đọc lại túi đồ để đếm Lệnh Kỳ...' };
        }
        if (now() - fc.refreshedAt < FLAG_RECHECK_WAIT_MS) return { phase: 'Đang đọc lại túi đồ để đếm Lệnh Kỳ...' };
        fc.settled = true;
        if (bot.bountyFlagCount(ws, flagItem) > 0) return { phase: `Đang làm mới ${BOARD_LABEL} (${bookCount()}/${target})` };
      }
      return { phase: endOrFinishUp(ws, cls, logs, 'flags', flagItem) };
    }
    bot.bountyFlagCheck = { refreshedAt: 0, settled: false, ws };
    const gate = bot.callboardRefreshGate(logs, LABEL);
    if (gate) {
      bot._fillingBoard = false;
      if (gate.includes('chạm trần')) return { phase: endOrFinishUp(ws, cls, logs, 'limit', flagItem, gate) };
      return { phase: gate };
    }
    const rwait = backoffWait('redraw', logs);
    if (rwait > 0) return { phase: `Đang chờ làm mới lại ${BOARD_LABEL} (${Math.ceil(rwait / 1000)}s)...` };
    if (!(await bot.stepPace(2_700))) return { phase: `Đang làm mới ${BOARD_LABEL} (${bookCount()}/${target})` };
    await bot.sleep(1_600);
    bot.callboardRefreshSyncDay();
    logs.push(`🔄 Bảng không còn NV Giết Quái (${bookCount()}/${target}) -> Dùng Lệnh Kỳ làm mới (còn ${flags - 1} cờ, refresh hôm nay ${bot.bountyFilterState.dailyRefreshes}/1000)...`);
    bot.setGoldSpendContext('làm mới Bảng Treo Thưởng bằng Lệnh Kỳ');
    const { res: rr, lost } = await bot.callboardCall(ws, 'initCBByItem', [flagIndex]);
    if (lost) bot.callboardNoteLostRedraw(res, flagItem, flags, logs, LABEL);
    const verdict = bot.callboardRefreshResult(rr, logs, LABEL);
    if (verdict === 'suspect' || verdict === 'limit') {
      bot._fillingBoard = false;
      if (verdict === 'limit') return { phase: endOrFinishUp(ws, cls, logs, 'limit', flagItem, ENDING_LIMIT) };
      return { phase: 'Server báo giới hạn làm mới oan, chờ đồng bộ rồi thử lại' };
    }
    if (verdict !== 'ok') {
      if (opened.remote) return { phase: bot.callboardRemoteFallback(logs, 'Làm mới Bảng Treo Thưởng') };
      noteBoardFailure('redraw', `⚠️ [Treo Thưởng] Làm mới ${BOARD_LABEL} chưa thành công (${safeGet(rr, 'msg') || 'không rõ lý do'}), chờ rồi thử lại.`, logs);
      return { phase: `Đang chờ làm mới lại ${BOARD_LABEL}...` };
    }
    clearBackoff('redraw');
    // The redrawn board is the next board used; a fresh read could still show the old one.
    if (rr.data) bot.bountyFilterState.pendingBoard = rr;
    await bot.sleep(1_050);
    return { phase: `Đang làm mới ${BOARD_LABEL} (${bookCount()}/${target})` };
  }

  function hunt(ws, logs, cls) {
    for (const u of cls.unmapped) {
      onceLog(`nomap:${qid(u.q)}:${u.row.creatureId}`, `⚠️ Không tìm thấy map của quái ${u.row.name} (#${u.row.creatureId})`, logs);
    }
    const k = cls.kill[0];
    if (!k) {
      const u = cls.unmapped[0];
      return `Không tìm thấy map quái ${u.row.name}`;
    }
    const { q, row, mapId } = k;
    const map = bot.mapNameOf(ws, mapId);
    const here = numOf(safeGet(ws, 'templateId'));
    if (here !== mapId) {
      if (safeGet(ws, 'inBattle')) {
        bot.ensureAutoCombat(ws, logs, `⚔️ [Treo Thưởng] Gặp trận chen ngang -> bật Auto đánh hết trận rồi bay sang ${map} săn ${row.name}.`);
        return `[Trong trận] ⚔️ Đang đánh quái chen ngang, hết trận bay sang ${map} săn ${row.name}`;
      }
      if (bot.teleportGate(ws, mapId, logs).failed) return `Bỏ qua [${map}] vì dịch chuyển thất bại, chọn nhiệm vụ khác`;
      bot.silentTeleport(ws, mapId, logs);
      return `Đang bay sang [${map}] săn ${row.name} (${row.have}/${row.need})`;
    }
    const fly = bot.ensureFlightForHunting(ws, mapId, logs, {});
    if (!safeGet(ws, 'inBattle')) bot.patrolForEncounter(ws);
    const hk = `${qid(q)}:${mapId}:${row.creatureId}`;
    if (bot.bountyDiagState.huntKey !== hk) {
      bot.bountyDiagState.huntKey = hk;
      logs.push(`🎯 [Treo Thưởng] Săn nhiệm vụ "${qname(q)}": tiêu diệt ${row.name} (${row.have}/${row.need}) ở [${map}] (map ID ${mapId}).`);
    }
    const state = safeGet(ws, 'inBattle') ? '⚔️ Đang đánh' : '🔍 Đang tuần tra gặp quái';
    return `${state} tại [${map}]${fly ? ' (map bay)' : ''}: ${row.name} (${row.have}/${row.need})`;
  }

  bot.stepBounty = async (ws, cfg, logs) => {
    cfg = cfg || {};
    bot.setEventPopupContext('nhiệm vụ treo thưởng');
    if (cfg.bountyFilterEnabled === true) {
      const book = bot.syncRealQuestCount(ws);
      const fs = bot.bountyFilterState;
      if (fs.logKey !== `handover:${book}`) {
        fs.logKey = `handover:${book}`;
        logs.push(`📜 [Treo Thưởng] Bắt đầu bước treo thưởng chỉ định: sổ ${book}/25, mở bảng/nhận đủ loại chỉ định rồi trả.`);
      }
      return bot.stepBountyFiltered(ws, cfg, logs);
    }
    const target = questTarget(cfg.targetQuestNum);
    const cls = bot.bountyClassify(ws, logs);
    const book = bot.syncRealQuestCount(ws);
    const killTodo = cls.kill.length + cls.unmapped.length;
    const key = [cls.held.length, cls.done.length, killTodo, cls.other.length, book, target].join('|');
    if (bot.bountyDiagState.logKey !== key) {
      bot.bountyDiagState.logKey = key;
      logs.push(`📜 [Treo Thưởng] Đang giữ ${cls.held.length} nhiệm vụ treo thưởng (đã xong ${cls.done.length}, giết quái chưa xong ${killTodo}, loại khác chưa xong ${cls.other.length}), sổ ${book}/25, mục tiêu nhận ${target} nhiệm vụ.`);
    }
    if (cls.done.length && (cfg.turninMode === 'immediate' || !cls.kill.length)) return turnIn(ws, cfg, logs, cls.done);
    // Kill quests without a known map are set aside: they neither block filling nor hunting.
    if ((!cls.done.length && !cls.kill.length) || bot._fillingBoard) {
      const r = await fillBook(ws, cfg, logs, cls, target);
      if (r) return r.phase;
    }
    if (killTodo) return hunt(ws, logs, cls);
    let reason;
    const otherNames = cls.other.map(qname).join(', ');
    if (cls.other.length && book >= target) {
      reason = `sổ đã ${book}/${target} mục tiêu nên không nhận thêm, mà nhiệm vụ treo thưởng đang giữ (${otherNames}) không phải giết quái/chưa hoàn thành nên chế độ treo thưởng thường không tự làm loại này`;
    } else if (!cls.held.length && book >= target) {
      reason = `sổ đã ${book}/${target} mục tiêu toàn nhiệm vụ loại khác, không còn chỗ nhận treo thưởng`;
    } else {
      reason = `chưa có nhiệm vụ treo thưởng làm được (đang giữ ${cls.held.length}, xong ${cls.done.length}, giết quái ${killTodo}, sổ ${book}/25)`;
    }
    if (bot.bountyDiagState.stuckKey !== reason) {
      bot.bountyDiagState.stuckKey = reason;
      logs.push(`⏸️ [Treo Thưởng] Chưa làm được bước này: ${reason}. Hãy trả/bỏ bớt nhiệm vụ đang giữ hoặc tăng mục tiêu nhận nhiệm vụ trong chi tiết Treo Thưởng rồi chạy lại; tool không tự hủy nhiệm vụ.`);
    }
    return `Treo thưởng chờ xử lý: ${reason}`;
  };

  bot.registerTask('bounty_only', { stepNamesTask: true, step: (ws, cfg, logs) => bot.stepBounty(ws, cfg, logs) });
}
