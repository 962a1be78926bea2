// The designated bounty board: take only the board quests the user names (a count per kind),
// redraw the board until every kind is held, work the quests that need more than items, and
// turn the set in as one batch that survives a reload.
import { numOf, safeGet } from '../../services/util.js';
import { collectionValues } from '../../services/table_shapes.js';
import { CALLBOARD_NPC_ID, ITEM_CALLBOARD, MAX_QUEST_NUM, QUEST_TYPE_CALLBOARD } from './bounty_board.js';
import { FLAG_RECHECK_WAIT_MS } from './bounty.js';
import { filterMatch, isStrayName, loadStoredBatch, saveStoredBatch } from './bounty_filter.js';

const LABEL = 'Treo Thưởng chỉ định';
const TAG = `[${LABEL}]`;
const BOARD_LABEL = 'Bảng Treo Thưởng chỉ định';
export const ENDING_NO_FLAGS = 'Hết Lệnh Kỳ tìm nhiệm vụ chỉ định';
// A quest the per-quest worker set aside or stopped is passed over for this long.
export const WORK_ASIDE_MS = 30 * 60_000;
// A batch quest that fails its attempts on this many steps leaves the batch.
export const BATCH_FAIL_STEPS = 2;

const qid = (q) => numOf(safeGet(safeGet(q, 'data'), 'id') ?? safeGet(q, 'id'));
const qname = (q) => String(safeGet(safeGet(q, 'data'), 'name') ?? '');
const finishNpcOf = (q) => numOf(safeGet(safeGet(q, 'data'), 'finishNpc'));
const awardSelOf = (q) => (numOf(safeGet(safeGet(q, 'data'), 'at')) === 2 ? 1 : -1);

export function install(bot) {
  const now = () => bot.clock.now();
  const fs = () => bot.bountyFilterState;
  // Per-job memory of this variant beside the shared board state.
  const fresh = () => ({ once: new Set(), aside: {}, failSteps: {}, flagCheck: { refreshedAt: 0, settled: false, ws: null }, droppedNames: new Set(), unreturnable: new Set() });
  bot.bountyFilteredMemo = fresh();
  const memo = () => bot.bountyFilteredMemo;
  const once = (key, line, logs) => {
    if (memo().once.has(key)) return;
    memo().once.add(key);
    logs.push(line);
  };
  const charIdOf = (ws) => safeGet(bot.savedSession, 'charId') ?? safeGet(safeGet(safeGet(ws, 'game'), 'player'), 'id');

  const heldBoard = (ws) =>
    collectionValues(safeGet(safeGet(safeGet(safeGet(ws, 'game'), 'quests'), 'book'), 'questList'))
      .filter((q) => numOf(safeGet(safeGet(q, 'data'), 'type')) === QUEST_TYPE_CALLBOARD);
  const isDone = (ws, q) => bot.getQuestProgress(q, ws).done;

  // Board quest names the game's tables know, or null when the tables cannot list them.
  const boardNames = (ws) => {
    const tables = safeGet(safeGet(safeGet(ws, 'game'), 'quests'), 'tables');
    try {
      const ids = tables.idsOfType(QUEST_TYPE_CALLBOARD);
      if (!Array.isArray(ids) || !ids.length) return null;
      const names = [];
      for (const id of ids) {
        const full = typeof tables.fullData === 'function' ? tables.fullData(id) : tables.chaFullData({ id, c: 1 });
        const n = safeGet(safeGet(full, 'data'), 'name');
        if (n) names.push(String(n));
      }
      return names.length ? names : null;
    } catch {
      return null;
    }
  };

  // The list's entries less those no board quest can ever match (they would burn every flag).
  const usableEntries = (ws, cfg, logs) => {
    const all = bot.bountyFilterEntries(cfg);
    // The table is read once per world screen; an unreadable one is tried again next step.
    if (memo().namesWs !== ws || !memo().names) { memo().namesWs = ws; memo().names = boardNames(ws); }
    const names = memo().names;
    if (!names) return all;
    return all.filter((e) => {
      if (names.some((n) => filterMatch([e], n))) return true;
      if (!memo().droppedNames.has(e.norm)) {
        memo().droppedNames.add(e.norm);
        logs.push(`⚠️ ${TAG} Tên "${e.name}" trong danh sách không khớp nhiệm vụ treo thưởng nào của game, bỏ qua tên này (không làm mới bảng để tìm nó).`);
      }
      return false;
    });
  };

  const asideOf = (q) => {
    const id = qid(q);
    const a = memo().aside[id];
    if (a && a.until > now()) return a;
    if (a) delete memo().aside[id];
    return bot.itemFarmBlockedInfo(q);
  };

  // Counts for the held quests: per-entry held, satisfied, lack text, targets.
  const tally = (ws, entries, held) => {
    const perEntry = new Map(entries.map((e) => [e, 0]));
    const matched = [];
    for (const q of held) {
      // A quest that could not be turned in counts for no kind: another of its kind is taken.
      if (memo().unreturnable.has(qid(q))) continue;
      const e = filterMatch(entries, qname(q));
      if (!e) continue;
      matched.push({ q, e });
      perEntry.set(e, perEntry.get(e) + 1);
    }
    const target = Math.min(MAX_QUEST_NUM, entries.reduce((n, e) => n + e.count, 0));
    let satisfied = 0;
    for (const e of entries) satisfied += Math.min(perEntry.get(e), e.count);
    const lackOf = (extra = new Map()) => entries
      .filter((e) => perEntry.get(e) + (extra.get(e) || 0) < e.count)
      .map((e) => `${e.name} ${perEntry.get(e) + (extra.get(e) || 0)}/${e.count}`).join(', ');
    const book = bot.syncRealQuestCount(ws);
    const free = Math.max(0, MAX_QUEST_NUM - book);
    const effective = Math.max(1, Math.min(target, satisfied + free));
    return { matched, perEntry, target, satisfied, lack: lackOf(), lackOf, book, free, effective };
  };

  const missingText = (ws, q) => {
    const p = bot.getQuestProgress(q, ws);
    const rows = p.rows.filter((r) => !r.done);
    if (!rows.length) return `${qname(q)}: chưa hoàn thành`;
    return rows.map((r) => `${qname(q)}: thiếu ${r.name} ${r.have}/${r.need}`).join('; ');
  };

  const setBatch = (ws, batch) => {
    fs().turninBatch = batch && batch.ids.length ? batch : null;
    saveStoredBatch(bot, fs().turninBatch, charIdOf(ws));
  };

  // One finish with pacing and the book poll; true when the quest left the book.
  const finishOnce = async (ws, q, npc, context) => {
    bot.setGoldSpendContext(context);
    await bot.paceFinishQuest();
    try { await ws.game.quests.finish(q, awardSelOf(q), npc); } catch { /* the book tells */ }
    for (let i = 0; i < 12; i++) {
      if (!bot.bountyBookHas(ws, qid(q))) return true;
      await bot.sleep(100);
    }
    return !bot.bountyBookHas(ws, qid(q));
  };

  // Step 5: the batch, remote first, then by finish NPC.
  async function turnInBatch(ws, cfg, logs, batch, byId) {
    const returnedSoFar = () => batch.total - batch.ids.length;
    const gone = (q, how) => {
      batch.ids = batch.ids.filter((id) => id !== qid(q));
      delete memo().failSteps[qid(q)];
      logs.push(`✅ ${TAG} Đã trả ${returnedSoFar()}/${batch.total}: [${qname(q)}]${how}.`);
    };
    const failed = new Set();
    for (const id of batch.ids.slice()) {
      const q = byId.get(id);
      if (!q) continue;
      const npc = finishNpcOf(q);
      if (npc > 0) {
        bot.setGoldSpendContext(`trả nhiệm vụ chỉ định "${qname(q)}"`);
        if (await bot.tryRemoteFinish(ws, q, awardSelOf(q), npc, logs, LABEL)) { gone(q, ' từ xa'); continue; }
      } else {
        // No finish NPC: the game takes the quest wherever the character stands.
        let ok = false;
        for (let attempt = 0; attempt < 2 && !ok; attempt++) ok = await finishOnce(ws, q, -1, `trả nhiệm vụ chỉ định "${qname(q)}"`);
        if (ok) gone(q, ''); else failed.add(id);
      }
      if (safeGet(ws, 'inBattle')) {
        setBatch(ws, batch);
        return bot.npcBattleWait(ws, logs, LABEL, 'trả nhiệm vụ')?.phase || 'Đang đánh quái chen ngang...';
      }
    }
    const groups = new Map();
    for (const id of batch.ids) {
      const q = byId.get(id);
      const npc = q ? finishNpcOf(q) : 0;
      if (npc <= 0) continue;
      if (!groups.has(npc)) groups.set(npc, []);
      groups.get(npc).push(q);
    }
    for (const [npc, qs] of groups) {
      const go = await bot.goNearNpc(ws, npc, logs, { purpose: 'finish', questName: qname(qs[0]), fallbackMapId: numOf(safeGet(qs[0], 'fMid')) });
      if (!go.ready) {
        if (go.skippedMap) {
          // Unreachable finish NPC: these quests are "not returned" for this step, the next group goes on.
          for (const q of qs) {
            failed.add(qid(q));
            once(`notret:${qid(q)}:${batch.ids.length}`, `⚠️ ${TAG} Chưa trả được [${qname(q)}] (NPC trả ${npc} ở map không tới được), giữ trong đợt trả để bước sau trả tiếp, chưa nhận vòng mới.`, logs);
          }
          continue;
        }
        setBatch(ws, batch);
        logs.push(`⏳ ${TAG} Đợt trả còn ${batch.ids.length}/${batch.total} nhiệm vụ chưa trả, đang đi tới NPC trả ${npc}: ${go.status}`);
        return `[Trả NV chỉ định] ${go.status}`;
      }
      try { ws.net.notify('clickNpc', [npc]); } catch { /* the finish below tells */ }
      await bot.sleep(300);
      const battle = bot.npcBattleWait(ws, logs, LABEL, 'trả nhiệm vụ');
      if (battle) { setBatch(ws, batch); return battle.phase; }
      for (const q of qs) {
        if (!bot.bountyBookHas(ws, qid(q))) { gone(q, ` tại NPC ${npc}`); continue; }
        let ok = await finishOnce(ws, q, npc, `trả nhiệm vụ chỉ định "${qname(q)}"`);
        if (!ok) {
          logs.push(`⚠️ ${TAG} Trả [${qname(q)}] tại NPC ${npc} chưa được xác nhận, giãn nhịp trả lại lần 2.`);
          ok = await finishOnce(ws, q, npc, `trả nhiệm vụ chỉ định "${qname(q)}"`);
        }
        if (ok) { gone(q, ` tại NPC ${npc}`); continue; }
        failed.add(qid(q));
        const rows = bot.getQuestProgress(q, ws).rows.filter((r) => !r.done).map((r) => `${r.name} ${r.have}/${r.need}`);
        logs.push(`⚠️ ${TAG} Chưa trả được [${qname(q)}]${rows.length ? ` (thiếu ${rows.join(', ')})` : ''}, giữ trong đợt trả để bước sau trả tiếp, chưa nhận vòng mới.`);
      }
    }
    try { ws.vm.hideAll(); } catch { /* no panels */ }
    // A quest that fails on separate steps leaves the batch, so the batch can empty; the
    // held and stray lines keep reporting it.
    for (const id of failed) {
      memo().failSteps[id] = (memo().failSteps[id] || 0) + 1;
      if (memo().failSteps[id] >= BATCH_FAIL_STEPS) {
        batch.ids = batch.ids.filter((x) => x !== id);
        delete memo().failSteps[id];
        memo().unreturnable.add(id);
        const q = byId.get(id);
        logs.push(`⚠️ ${TAG} Bỏ [${q ? qname(q) : `#${id}`}] ra khỏi đợt trả sau ${BATCH_FAIL_STEPS} bước trả không được; nhiệm vụ vẫn giữ trong sổ, tool không tự hủy.`);
      }
    }
    setBatch(ws, batch);
    if (!batch.ids.length) {
      fs().refreshes = 0;
      logs.push(`✅ ${TAG} Đã trả hết ${batch.total}/${batch.total} nhiệm vụ trong đợt, bắt đầu nhận vòng mới.`);
      return `Đã trả hết ${batch.total} nhiệm vụ treo thưởng chỉ định`;
    }
    const names = batch.ids.map((id) => (byId.get(id) ? qname(byId.get(id)) : `#${id}`)).join(', ');
    return `Đang trả tiếp đợt treo thưởng chỉ định (còn ${batch.ids.length}/${batch.total}: ${names})`;
  }

  // The flag count, believed at zero only after the bag was read again (a fresh login may
  // not have loaded its bag rows yet).
  async function flagsLeft(ws, flagItem) {
    const fc = memo().flagCheck;
    if (fc.ws !== ws) memo().flagCheck = { refreshedAt: 0, settled: false, ws };
    const n = bot.bountyFlagCount(ws, flagItem);
    if (n > 0) { memo().flagCheck = { refreshedAt: 0, settled: false, ws }; return { n }; }
    const c = memo().flagCheck;
    if (c.settled) return { n: 0 };
    if (!c.refreshedAt) {
      c.refreshedAt = now();
      try { await bot.fusionRefreshBag(ws, flagItem, 29); } catch { /* the recount tells */ }
      return { phase: 'Đang đọc lại túi đồ để đếm Lệnh Kỳ...' };
    }
    if (now() - c.refreshedAt < FLAG_RECHECK_WAIT_MS) return { phase: 'Đang đọc lại túi đồ để đếm Lệnh Kỳ...' };
    c.settled = true;
    return { n: bot.bountyFlagCount(ws, flagItem) };
  }

  const boardNamesOf = (ws, data) => {
    const tables = safeGet(safeGet(safeGet(ws, 'game'), 'quests'), 'tables');
    const out = [];
    for (const [key, raw] of Object.entries(data || {})) {
      if (!raw) continue;
      let full = null;
      try { full = tables.chaFullData(raw); } catch { full = null; }
      out.push({ key, raw, full, name: full ? qname(full) : '' });
    }
    return out;
  };
  const namesText = (list) => (list.length ? list.map((b) => b.name || '?').join(', ') : '(trống)');

  bot.stepBountyFiltered = async (ws, cfg, logs) => {
    cfg = cfg || {};
    const entries = usableEntries(ws, cfg, logs);
    if (!entries.length) {
      once('noentries', `⛔ ${TAG} Danh sách nhiệm vụ chỉ định không có tên nào khớp nhiệm vụ treo thưởng của game; không làm mới bảng, kiểm tra lại tên trong danh sách.`, logs);
      return 'Hết lượt làm mới bảng tìm nhiệm vụ chỉ định (0): danh sách không có tên nào khớp bảng';
    }
    const immediate = cfg.bountyFilterImmediateTurnin !== false;
    const held = heldBoard(ws);
    const heldIds = new Set(held.map(qid));
    // Set-asides of quests that left the book are forgotten.
    for (const id of Object.keys(memo().aside)) if (!heldIds.has(Number(id))) delete memo().aside[id];
    for (const id of memo().unreturnable) if (!heldIds.has(id)) memo().unreturnable.delete(id);
    let t = tally(ws, entries, held);
    const byId = new Map(t.matched.map((m) => [qid(m.q), m.q]));

    // 4. The batch.
    let batch = fs().turninBatch || loadStoredBatch(bot, charIdOf(ws));
    if (batch) {
      batch = { ids: batch.ids.filter((id) => byId.has(id)), total: batch.total };
      if (immediate) batch.ids = batch.ids.filter((id) => isDone(ws, byId.get(id)));
      if (!batch.ids.length) batch = null;
      setBatch(ws, batch);
    }
    const doneMatched = t.matched.filter((m) => isDone(ws, m.q));
    if (!batch && doneMatched.length) {
      // A quest set aside by the worker never holds back the others' turn-in.
      const settled = t.matched.every((m) => isDone(ws, m.q) || asideOf(m.q));
      if (immediate || (t.satisfied >= t.effective && settled)) {
        batch = { ids: doneMatched.map((m) => qid(m.q)), total: doneMatched.length };
        setBatch(ws, batch);
        logs.push(`📜 ${TAG} Bắt đầu trả đợt ${batch.total} nhiệm vụ đã hoàn thành: ${doneMatched.map((m) => qname(m.q)).join(', ')}. Trả hết đợt này mới nhận vòng mới.`);
      } else {
        once(`incomplete:${t.satisfied}/${t.effective}:${doneMatched.length}`, `📜 ${TAG} Đã nhận ${t.satisfied}/${t.effective} loại, còn thiếu ${t.lack || 'vật phẩm nộp'} -> chưa trả, nhận/refresh tiếp tới khi đủ ${t.effective} nhiệm vụ mới trả một lượt.`, logs);
      }
    }
    if (batch) {
      const waiting = batch.ids.map((id) => byId.get(id)).filter((q) => !isDone(ws, q));
      if (waiting.length) {
        once(`batchwait:${batch.ids.length}/${batch.total}:${waiting.map(qid).join(',')}`, `⏳ ${TAG} Đợt trả còn ${batch.ids.length}/${batch.total} nhiệm vụ chưa trả hết, chờ đủ vật phẩm: ${waiting.map((q) => missingText(ws, q)).join('; ')}. Chưa nhận vòng mới.`, logs);
        return `Chờ vật phẩm trả hết đợt treo thưởng chỉ định (còn ${batch.ids.length}/${batch.total})`;
      }
      return turnInBatch(ws, cfg, logs, batch, byId);
    }

    // 6. Work one quest that needs more than items.
    const missing = [];
    for (const { q } of t.matched) {
      if (isDone(ws, q)) continue;
      const row = bot.getQuestProgress(q, ws).rows.find((r) => !r.done);
      if (!row) continue;
      if (row.kind === 'item') { missing.push(`${qname(q)}: thiếu ${row.name} ${row.have}/${row.need}`); continue; }
      const aside = asideOf(q);
      if (aside) { missing.push(`${qname(q)}: ${aside.reason || 'tạm bỏ qua'}`); continue; }
      const r = await bot.handleOtherQuestStep(ws, cfg, logs, q, LABEL);
      if (r && (r.blockedQuest || r.stopped)) {
        memo().aside[qid(q)] = { until: now() + WORK_ASIDE_MS, reason: r.stopped ? 'dừng an toàn' : 'tạm bỏ qua' };
      }
      return r ? r.phase : `${TAG} Đang làm "${qname(q)}"`;
    }

    // 7. Stray stone quests.
    for (const q of held) {
      if (!isStrayName(entries, qname(q))) continue;
      if (isDone(ws, q)) {
        bot.setGoldSpendContext(`trả nhiệm vụ nhận nhầm "${qname(q)}" giải phóng chỗ sổ`);
        if (await bot.tryRemoteFinish(ws, q, awardSelOf(q), finishNpcOf(q), logs, LABEL)) {
          logs.push(`📜 ${TAG} Đã trả nhiệm vụ nhận nhầm [${qname(q)}] (không thuộc 6 loại chỉ định), sổ còn ${bot.syncRealQuestCount(ws)}/25.`);
        } else {
          once(`strayunconf:${qid(q)}`, `⚠️ ${TAG} Nhiệm vụ nhận nhầm [${qname(q)}] đã đủ vật phẩm nhưng trả từ xa chưa được xác nhận; hãy trả tay tại NPC ${finishNpcOf(q)} hoặc bỏ nhiệm vụ để giải phóng chỗ sổ.`, logs);
        }
      } else {
        const lack = bot.getQuestProgress(q, ws).rows.filter((r) => !r.done).map((r) => `thiếu ${r.name} ${r.have}/${r.need}`).join(', ');
        once(`strayheld:${qid(q)}:${t.book}`, `⚠️ ${TAG} Đang giữ nhiệm vụ nhận nhầm [${qname(q)}] không thuộc 6 loại chỉ định (${lack || 'chưa hoàn thành'}), đang chiếm 1 chỗ sổ ${t.book}/25. Hãy bỏ nhiệm vụ này trong sổ nhiệm vụ (hoặc nộp đủ vật phẩm để tool tự trả) để không chặn nhận đủ 6 loại; tool không tự hủy nhiệm vụ.`, logs);
      }
    }
    t = tally(ws, entries, heldBoard(ws));

    // 8. The set is complete.
    if (t.satisfied >= t.effective) {
      if (missing.length) {
        once(`waititems:${t.satisfied}/${t.effective}:${missing.join('|')}`, `⏳ ${TAG} Đã nhận đủ ${t.satisfied}/${t.effective} loại nhiệm vụ chỉ định, chờ đủ vật phẩm nộp: ${missing.join('; ')}. Không nhận nhiệm vụ khác.`, logs);
        return `Chờ vật phẩm nộp nhiệm vụ chỉ định (${t.satisfied}/${t.effective})`;
      }
      return `Đã đủ nhiệm vụ chỉ định (${t.satisfied}/${t.effective})`;
    }

    // 9. A full book: free one slot with a done board quest outside the list.
    if (t.free <= 0) {
      let freed = 0;
      for (const q of heldBoard(ws)) {
        if (filterMatch(entries, qname(q)) || !isDone(ws, q)) continue;
        bot.setGoldSpendContext(`trả nhiệm vụ treo thưởng ngoài danh sách "${qname(q)}" giải phóng chỗ sổ`);
        if (await bot.tryRemoteFinish(ws, q, awardSelOf(q), finishNpcOf(q), logs, LABEL)) { freed += 1; break; }
      }
      const book = bot.syncRealQuestCount(ws);
      if (freed) logs.push(`📜 ${TAG} Đã trả ${freed} nhiệm vụ treo thưởng ngoài danh sách đã xong để giải phóng chỗ, sổ còn ${book}/25.`);
      if (book >= MAX_QUEST_NUM) {
        const outside = heldBoard(ws).filter((q) => !filterMatch(entries, qname(q))).length;
        once(`full:${book}:${outside}`, `⛔ ${TAG} Sổ nhiệm vụ đã ĐẦY ${book}/25 (0 chỗ trống); đang giữ ${outside} nhiệm vụ treo thưởng ngoài danh sách chỉ định. Hãy trả/bỏ bớt ít nhất 1 nhiệm vụ rồi bật lại Auto.`, logs);
        return `Sổ nhiệm vụ đầy ${book}/25 (0 chỗ trống)`;
      }
      t = tally(ws, entries, heldBoard(ws));
    }

    // 10. Open the board.
    const cbNpc = numOf(cfg.callboardNpcId) || CALLBOARD_NPC_ID;
    const opened = await bot.openCallBoard(ws, cfg, logs, cbNpc, BOARD_LABEL);
    if (opened.phase) {
      logs.push(`⏳ ${TAG} Chưa mở được bảng: ${opened.phase}`);
      return opened.phase;
    }
    if (opened.status !== undefined) {
      logs.push(`🧭 ${TAG} Đang đi tới NPC bảng ${cbNpc}: ${opened.status}`);
      return `[Đi nhận NV chỉ định] ${opened.status}`;
    }
    // A redraw whose answer was lost turned out to have happened: it counts after all.
    if (opened.lostSpent) fs().refreshes += 1;
    const res = opened.res;
    if (!res || !res.f || !res.data) {
      logs.push(`⚠️ ${TAG} initCB chưa trả dữ liệu bảng, thử lại bước sau.`);
      return 'Đang đọc Bảng Treo Thưởng chỉ định...';
    }

    // 11. Take what the list asks for.
    const board = boardNamesOf(ws, res.data);
    const takenNow = new Map();
    let taken = 0, failed = 0;
    for (const b of board) {
      const e = filterMatch(entries, b.name);
      if (!e) continue;
      const have = t.perEntry.get(e) + (takenNow.get(e) || 0);
      if (have >= e.count) {
        once(`dup:${b.name}:${have}:${t.lackOf(takenNow)}`, `📜 ${TAG} Bảng có [${b.name}] nhưng đã đủ ${e.count} loại này, bỏ qua không nhận trùng (còn thiếu: ${t.lackOf(takenNow) || 'không'}).`, logs);
        continue;
      }
      if (bot.syncRealQuestCount(ws) >= MAX_QUEST_NUM) break;
      await bot.sleep(620);
      const r = await bot.callboardTake(ws, b.key);
      await bot.sleep(200);
      const id = numOf(safeGet(b.full, 'id') ?? safeGet(b.raw, 'id'));
      // A lost answer may still have taken it: the book, read again, tells.
      if (r && r.lost) { try { await bot.raceTimeout(ws.game.quests.init(), 8_000); } catch { /* checked below */ } }
      let confirmed = !!(r && (r.f || r.lost));
      for (let i = 0; confirmed && i < 12 && !bot.bountyBookHas(ws, id); i++) await bot.sleep(100);
      confirmed = confirmed && bot.bountyBookHas(ws, id);
      if (confirmed) {
        taken += 1;
        takenNow.set(e, (takenNow.get(e) || 0) + 1);
        const sat = t.satisfied + [...takenNow.entries()].reduce((n, [k, v]) => n + Math.max(0, Math.min(v, k.count - t.perEntry.get(k))), 0);
        const lack = t.lackOf(takenNow);
        logs.push(`📜 ${TAG} Đã nhận NV [${b.name}] thuộc loại ${e.name} (${have + 1}/${e.count} loại này, tổng loại đã đủ ${sat}/${t.target}, còn thiếu: ${lack || 'đủ 6 loại'}).`);
      } else {
        failed += 1;
        let shown;
        try { shown = JSON.stringify(r ?? null); } catch { shown = String(r); }
        logs.push(`⚠️ ${TAG} Nhận NV [${b.name}] chưa được server xác nhận (kết quả ${String(shown).slice(0, 120)}), sổ ${bot.syncRealQuestCount(ws)}/25.`);
        if (r && r.lost) break;
      }
    }
    const bookNow = bot.syncRealQuestCount(ws);
    const summaryKey = `${namesText(board)}|${t.satisfied}|${fs().refreshes}|${bookNow}`;
    if (fs().boardLogKey !== summaryKey) {
      fs().boardLogKey = summaryKey;
      logs.push(`📜 ${TAG} Vòng bảng: đã nhận ${t.satisfied}/${t.target} loại, còn thiếu ${t.lackOf(takenNow) || 'không'}, sổ ${bookNow}/25, đã refresh ${fs().refreshes} lần, bảng hiện có: ${namesText(board)}.`);
    }
    if (!taken && failed && opened.remote) return bot.callboardRemoteFallback(logs, 'Nhận nhiệm vụ chỉ định');
    if (taken) {
      fs().refreshes = 0;
      try { ws.vm.hideAll(); } catch { /* no panels */ }
      return `Đang nhận nhiệm vụ chỉ định (đã nhận thêm ${taken})`;
    }

    // 12. The user's redraw limit.
    const limit = Math.max(0, Math.trunc(numOf(cfg.bountyMaxRefresh)));
    if (limit > 0 && fs().refreshes >= limit) {
      once(`userlimit:${limit}:${t.lack}`, `⛔ ${TAG} Đã làm mới bảng ${limit} lần vẫn thiếu ${t.lack}. Bảng hiện có: ${namesText(board)}. Dừng nhận thêm, không nhận nhiệm vụ ngoài danh sách; tăng giới hạn làm mới hoặc kiểm tra tên nhiệm vụ trong danh sách.`, logs);
      return missing.length ? `Chờ vật phẩm nộp, đã hết lượt làm mới bảng (${limit})` : `Hết lượt làm mới bảng tìm nhiệm vụ chỉ định (${limit})`;
    }

    // 13. Flags.
    const flagIndex = cfg.flagIndex === undefined || cfg.flagIndex === null ? 5 : Math.max(0, Math.min(5, Math.trunc(numOf(cfg.flagIndex))));
    const flagItem = ITEM_CALLBOARD[flagIndex];
    const fl = await flagsLeft(ws, flagItem);
    if (fl.phase) return fl.phase;
    const flags = fl.n;
    if (flags <= 0) {
      const others = ITEM_CALLBOARD.filter((id) => id !== flagItem).map((id) => [id, bot.bountyFlagCount(ws, id)]).filter(([, n]) => n > 0);
      once(`noflags:${flagItem}:${t.lack}`, `❌ ${TAG} Đã hết Lệnh Kỳ màu đang chọn (ID ${flagItem}), còn thiếu ${t.lack}; không nhận nhiệm vụ khác.${others.length ? ` Túi còn Lệnh Kỳ ID:số lượng ${others.map(([id, n]) => `${id}:${n}`).join(', ')}, đổi màu Lệnh Kỳ trong tool để refresh tiếp.` : ''}`, logs);
      return ENDING_NO_FLAGS;
    }

    // 14. Redraw.
    const gate = bot.callboardRefreshGate(logs, LABEL);
    if (gate) return gate;
    fs().refreshes += 1;
    const r = fs().refreshes;
    const limitText = limit > 0 ? String(limit) : 'không giới hạn';
    logs.push(`🔄 ${TAG} Đã đủ ${t.satisfied}/${t.target} loại, còn thiếu ${t.lack}; bảng hiện có: ${namesText(board)} -> làm mới bằng Lệnh Kỳ lần ${r}/${limitText} (còn ${flags - 1} cờ), refresh không giới hạn tới khi đủ 6 loại mới trả.`);
    bot.setGoldSpendContext('làm mới Bảng Treo Thưởng tìm nhiệm vụ chỉ định');
    await bot.sleep(1_600);
    const { res: rr, lost } = await bot.callboardCall(ws, 'initCBByItem', [flagIndex]);
    if (lost) bot.callboardNoteLostRedraw(res, flagItem, flags, logs, LABEL);
    const verdict = bot.callboardRefreshResult(rr, logs, LABEL);
    if (verdict === 'suspect') { fs().refreshes -= 1; return 'Server báo giới hạn làm mới oan, chờ đồng bộ rồi thử lại'; }
    if (verdict === 'limit') { fs().refreshes -= 1; return 'Đã chạm trần làm mới bảng 1000 lần/ngày, chờ qua ngày'; }
    if (verdict !== 'ok') {
      fs().refreshes -= 1;
      if (numOf(safeGet(rr, 't'))) logs.push(`⚠️ ${TAG} Refresh bị server trả mã t=${numOf(rr.t)} (giới hạn bảng treo thưởng), bảng chưa đổi; còn thiếu ${t.lack}.`);
      if (opened.remote) return bot.callboardRemoteFallback(logs, 'Làm mới Bảng Treo Thưởng chỉ định');
      return 'Đang chờ làm mới lại Bảng Treo Thưởng chỉ định...';
    }
    if (rr.data) fs().pendingBoard = rr;
    const fresh = boardNamesOf(ws, rr.data);
    logs.push(`🔄 ${TAG} Refresh lần ${r} xong (server đếm refresh n=${typeof rr.n === 'number' ? rr.n : '?'}), bảng mới: ${namesText(fresh)}; còn thiếu ${t.lack}, Lệnh Kỳ còn khoảng ${flags - 1}, refresh hôm nay ${fs().dailyRefreshes}/1000.`);
    if (numOf(rr.t)) logs.push(`⚠️ ${TAG} Refresh bị server trả mã t=${numOf(rr.t)} (giới hạn bảng treo thưởng), bảng chưa đổi; còn thiếu ${t.lack}.`);
    await bot.sleep(1_050);
    return `Đang làm mới bảng tìm nhiệm vụ chỉ định (${r}/${limitText})`;
  };

  // "reset_all_flags": a new job redraws afresh; the batch and the daily counters stay.
  bot.resetBountyFilterRefreshes = () => {
    fs().refreshes = 0;
    fs().boardLogKey = '';
    const { aside, unreturnable } = memo();
    bot.bountyFilteredMemo = fresh();
    Object.assign(bot.bountyFilteredMemo, { aside, unreturnable });
  };
  // An account switch starts everything afresh (the page's storage goes with it).
  bot.resetBountyFilteredMemo = () => {
    bot.bountyFilteredMemo = fresh();
  };
}
