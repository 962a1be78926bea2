// One step of a quest line (main: types 2 and 1; side: 4 and 10): work the held quests in
// order, take the next quest from its NPC, follow item chains, rescan an empty list, and stop
// with the phases the worker's done-test reads. Runs the jobs main_only, side_only and
// main_and_side.
import { numOf, safeGet } from '../../services/util.js';
import { NPC_INTERACT_DISTANCE } from '../../services/movement.js';
import {
  questModeTypes, qidOf, qnameOf, qtypeOf, dataOf, questTypeNameVi, QUEST_EMPTY_RESCAN_MAX, QUEST_EMPTY_RESCAN_GAP_MS,
  QUEST_TABLE_WAIT_MS, BOOK_MAX, stopPhase,
} from './quest_rules.js';

// Quests of the line taken together at one NPC before leaving it (held ones not set aside).
export const QUEST_BATCH_HELD_MAX = 5;

// The two lines and "main_and_side", which works main first and falls through to side.
const MAIN_TYPES = [2, 1];
const SIDE_TYPES = [4, 10];
const SIDE_WINDOW_MS = 45_000;
const MAIN_LABEL = 'Nhiệm Vụ Chính';
const SIDE_LABEL = 'Nhiệm Vụ Phụ';
const SWITCH_LINE = '🌿 [Chính & Phụ] Nhiệm vụ Chính hiện tại đã hết hoặc chờ cấp -> tự động chuyển sang làm Nhiệm Vụ Phụ / Trưởng Thành!';

export function install(bot) {
  const st = () => bot.otherQuestState;
  const now = () => bot.clock.now();
  const R = (phase, extra) => bot.questResult(phase, extra);

  const reload = async (ws) => {
    const q = safeGet(safeGet(ws, 'game'), 'quests');
    try { if (typeof q.init === 'function') await bot.raceTimeout(q.init(), 5000); } catch { /* the next rescan tries again */ }
  };

  bot.stepQuestType = async (ws, cfg, logs, type, label) => {
    const s = st();
    const types = questModeTypes(type);
    const t0 = types[0] || 0;
    const lower = label.toLowerCase();
    if (s.stoppedKey && s.stopLabel === label) return { ...R(stopPhase(s.stopReason)), doneAll: true, stopped: true };
    await bot.ensureTables(ws);
    const mainMode = t0 === 2;
    const report = (key, line) => bot.questOnce(key, line, logs);

    // 1. held quests of the line, without the skipped ones.
    let held = bot.questsOfTypes(ws, types).filter((q) => {
      if (bot.isSkippedKeyFormulaQuest(q)) { report(`kf:${qidOf(q)}`, `⏭️ [${label}] Bỏ qua nhiệm vụ "${qnameOf(q)}" (công thức chìa khóa, không tự làm).`); return false; }
      const sk = bot.questSkipInfo(ws, q);
      if (sk.skip) { report(`sk:${qidOf(q)}`, `⏭️ [${label}] Bỏ qua nhiệm vụ "${qnameOf(q)}": đích ở [${sk.mapName}] (map ID ${sk.mapId}) không tới được.`); return false; }
      return true;
    });
    let takeFirst = null;
    // 2. main before newcomer.
    if (mainMode) {
      const mains = held.filter((q) => qtypeOf(q) === 2);
      const news = held.filter((q) => qtypeOf(q) === 1);
      // A main quest set aside (or waiting on the user) holds up nothing: the newcomer quests
      // held meanwhile are worked rather than the line stopping on the set-aside one.
      const mainsAside = mains.length > 0 && mains.every((q) => bot.isFriendQuest(q) || bot.itemFarmBlockedInfo(q));
      if (mainsAside && news.length) {
        report(`prio-aside:${qidOf(mains[0])}`, `⭐ [${label}] Nhiệm vụ Chính "${qnameOf(mains[0])}" đang tạm gác lại -> làm Tân Thủ "${qnameOf(news[0])}" đang giữ trong lúc chờ.`);
        held = [...news, ...mains];
      } else if (mains.length) {
        if (news.length) report(`prio:${qidOf(mains[0])}`, `⭐ [${label}] Còn nhiệm vụ Chính đang giữ "${qnameOf(mains[0])}" -> làm Chính trước, bỏ qua Tân Thủ "${qnameOf(news[0])}" đang giữ, không chen ngang chuỗi chính.`);
        held = mains;
        s.mainRescanAttempts = 0;
      } else if (news.length) {
        const main = bot.canTakeQuestsOfType(ws, 2).find((q) => !bot.isSkippedKeyFormulaQuest(q) && !bot.isFriendQuest(q));
        if (main) {
          report(`prio2:${qidOf(main)}`, `⭐ [${label}] Đang giữ Tân Thủ "${qnameOf(news[0])}" nhưng tab "có thể nhận" có nhiệm vụ Chính "${qnameOf(main)}" -> nhận tiếp Chính trước, không làm Tân Thủ chen ngang.`);
          takeFirst = main;
          s.mainRescanAttempts = 0;
        }
      }
    }
    // 3. item chains.
    let chainTake = null;
    let chainFront = false;
    if (!takeFirst) {
      const plan = bot.questItemChainPlan(ws, held);
      if (plan) {
        delete s.itemFarmBlocked[qidOf(plan.base)];
        const first = plan.chain.chainIds[0];
        const firstName = qnameOf(bot.questFullData(ws, first) || { id: first });
        const have = `${plan.row.have}/${plan.row.need}`;
        if (!plan.next) {
          report(`chain:${qidOf(plan.base)}:${plan.row.itemId}:-`, `🔗 [${label}] "${qnameOf(plan.base)}" thiếu ${plan.row.name} ${have}: vật phẩm từ chuỗi "${firstName}" … "${plan.chain.awardQuestName}" nhưng chưa thấy nhiệm vụ tiền đề trong tab "có thể nhận".`);
          const why = plan.preItemId ? ` vì thiếu vật phẩm tiền lệ #${plan.preItemId} x ${plan.preItemNum}` : '';
          // Set aside (not a stop): other quests of the line may still be worked.
          bot.setQuestAside(plan.base, 30 * 60_000, `[${label}] "${qnameOf(plan.base)}" thiếu ${plan.row.name} ${have} từ chuỗi "${plan.chain.awardQuestName}" nhưng chưa thấy nhiệm vụ tiền đề trong tab "có thể nhận"${why}; kiểm tra vật phẩm tiền lệ trong túi rồi chạy lại, tool không farm quái mò.`, logs, '', '');
        } else {
          report(`chain:${qidOf(plan.base)}:${plan.row.itemId}:${qidOf(plan.next.q)}`, `🔗 [${label}] "${qnameOf(plan.base)}" thiếu ${plan.row.name} ${have}: vật phẩm từ chuỗi nhiệm vụ "${firstName}" … "${plan.chain.awardQuestName}" -> làm "${qnameOf(plan.next.q)}" trước, có vật phẩm quay lại trả "${qnameOf(plan.base)}", không farm quái/không bỏ qua.`);
          if (plan.next.held) {
            const inList = held.some((q) => qidOf(q) === qidOf(plan.next.q));
            if (!inList) {
              s.lastLabel = `${label}: ${qnameOf(plan.next.q)}`;
              return bot.handleOtherQuestStep(ws, cfg, logs, plan.next.q, label);
            }
            held = [plan.next.q, ...held.filter((q) => qidOf(q) !== qidOf(plan.next.q))];
            chainFront = true;
          } else chainTake = plan.next.q;
        }
      }
    }
    s.lastLabel = held[0] ? `${label}: ${qnameOf(held[0])}` : label;
    // 5. work held quests.
    if (held.length && !takeFirst && !chainTake) {
      s.emptyAttempts = 0;
      if (!chainFront) {
        // Every teleport costs a charm or gold: what can be done where the character stands
        // (turn-ins first) comes before work elsewhere, and quests offered by the NPC at hand
        // are taken before leaving it, so a round of quests on one field map is one trip there
        // and one back, not two per quest.
        const placed = await placeHeld(ws, held, label);
        held = placed.map((p) => p.q);
        if (!(placed[0] && placed[0].here && placed[0].ready)) {
          const more = takeableAtHand(ws, types, mainMode, label, logs, held);
          if (more) return takeQuest(ws, cfg, logs, more, label);
        }
      }
      const blocked = [];
      for (const q of held) {
        if (bot.isFriendQuest(q)) { blocked.push(`"${qnameOf(q)}" (cần người dùng tự kết giao)`); continue; }
        if (bot.itemFarmBlockedInfo(q)) { blocked.push(`"${qnameOf(q)}" (tạm bị chặn farm)`); continue; }
        const r = await bot.handleOtherQuestStep(ws, cfg, logs, q, label);
        if (!r.blockedQuest || r.chainQuest) return r;
        blocked.push(`"${qnameOf(q)}" (tạm bị chặn farm)`);
      }
      const other = takeable(ws, types, mainMode, label, logs);
      if (!other.length) return blockedAll(ws, logs, label, types, held, blocked);
      takeFirst = other[0];
    }
    // 6-9. the takeable list.
    let list = takeFirst ? [takeFirst] : takeable(ws, types, mainMode, label, logs);
    if (chainTake) {
      if (!list.some((q) => qidOf(q) === qidOf(chainTake)) && !bot.canTakeQuestId(ws, qidOf(chainTake))) {
        return bot.otherQuestStop(`item-chain-take:${qidOf(chainTake)}`, `[${label}] Nhiệm vụ tiền đề "${qnameOf(chainTake)}" trong tab "có thể nhận" nhưng đích không tới được, dừng chẩn đoán thay vì farm quái mò.`, logs, label);
      }
      list = [chainTake];
    }
    if (mainMode && !takeFirst && !chainTake && !held.length) {
      const mains = list.filter((q) => qtypeOf(q) === 2);
      if (mains.length && mains.length < list.length) list = mains;
      else if (!mains.length && list.length) {
        if (s.mainRescanAttempts < QUEST_EMPTY_RESCAN_MAX) {
          if (now() < s.mainRescanNextAt) return R(`[${label}] Đang đồng bộ/quét lại tìm nhiệm vụ Chính trước khi nhận Tân Thủ (lần ${s.mainRescanAttempts}/3)...`);
          s.mainRescanAttempts += 1;
          s.mainRescanNextAt = now() + QUEST_EMPTY_RESCAN_GAP_MS;
          logs.push(`🔄 [${label}] Tab "có thể nhận" chỉ thấy Tân Thủ "${qnameOf(list[0])}", chưa thấy Chính -> đồng bộ sổ quét lại tìm nhiệm vụ Chính lần ${s.mainRescanAttempts}/3 trước khi nhận Tân Thủ, không chen ngang chuỗi chính.`);
          await reload(ws);
          return R(`[${label}] Đang đồng bộ/quét lại tìm nhiệm vụ Chính trước khi nhận Tân Thủ (lần ${s.mainRescanAttempts}/3)...`);
        }
        report(`mainover:${qidOf(list[0])}`, `⭐ [${label}] Đã quét lại 3 lần không thấy nhiệm vụ Chính -> chuỗi Chính tạm hết, nhận Tân Thủ "${qnameOf(list[0])}".`);
      }
    }
    if (!held.length && !takeFirst) {
      const lk = `${label}:${list.map(qidOf).join(',')}`;
      if (s.availScanLogKey !== lk) {
        s.availScanLogKey = lk;
        logs.push(list.length
          ? `📜 [${label}] Không thấy nhiệm vụ đang giữ -> vào phần nhiệm vụ, tab "có thể nhận" quét thấy ${list.length} nhiệm vụ, nhận tiếp "${qnameOf(list[0])}" (type=${qtypeOf(list[0])}).`
          : `📜 [${label}] Không thấy nhiệm vụ đang giữ -> vào phần nhiệm vụ, tab "có thể nhận" quét chưa thấy nhiệm vụ ${lower} nào, đồng bộ sổ và quét lại.`);
      }
    }
    if (!list.length) {
      // An unread quest table is never "nothing left": wait for it, without ending the job.
      const known = types.some((t) => bot.questIdsOfType(ws, t).length > 0);
      if (!known) {
        if (!s.tableWaitSince) s.tableWaitSince = now();
        if (now() - s.tableWaitSince >= QUEST_TABLE_WAIT_MS) {
          return bot.otherQuestStop(`no-table:${t0}`, `[${label}] Không đọc được bảng nhiệm vụ của game sau 3 phút, tool dừng chờ bạn kiểm tra (bảng nhiệm vụ chưa tải).`, logs, label);
        }
        return R(`[${label}] Chưa đọc được bảng nhiệm vụ (không có id nhiệm vụ nào cho type ${types.join('/')}), chờ tải bảng…`);
      }
      s.tableWaitSince = 0;
      const ek = `${label}:${t0}`;
      if (s.emptyKey !== ek) { s.emptyKey = ek; s.emptyAttempts = 0; s.emptyNextAt = 0; }
      if (s.emptyAttempts >= QUEST_EMPTY_RESCAN_MAX) {
        return bot.otherQuestStop(`no-quest:${t0}:${s.emptyAttempts}`, `[${label}] Không còn nhiệm vụ ${lower} đang giữ hoặc trong tab "Nhiệm vụ có thể nhận" sau 3 lần đồng bộ/quét lại. Dừng chế độ riêng này, không tự chuyển loại khác. Chẩn đoán: ${bot.questBookDiagText(ws, types)}.`, logs, label);
      }
      if (now() < s.emptyNextAt) return R(`[${label}] Chờ quét lại tab nhiệm vụ có thể nhận (lần ${s.emptyAttempts}/3)...`);
      s.emptyAttempts += 1;
      s.emptyNextAt = now() + QUEST_EMPTY_RESCAN_GAP_MS;
      logs.push(`🔄 [${label}] Chưa thấy nhiệm vụ trong tab "có thể nhận", đồng bộ lại sổ và quét lại lần ${s.emptyAttempts}/3... (${bot.questBookDiagText(ws, types)})`);
      await reload(ws);
      const again = bot.questsOfTypes(ws, types);
      if (again.length) logs.push(`📜 [${label}] Quét lại thấy nhiệm vụ đang giữ "${qnameOf(again[0])}" (type=${qtypeOf(again[0])}), làm tiếp.`);
      return R(`[${label}] Đang đồng bộ/quét lại tab nhiệm vụ có thể nhận (lần ${s.emptyAttempts}/3)...`);
    }
    s.emptyAttempts = 0;
    if (bot.bookCount(ws) >= BOOK_MAX) {
      return bot.otherQuestStop(`book-full:${t0}`, `[${label}] Sổ nhiệm vụ đã đầy 25/25, không nhận thêm được. Hãy trả/bỏ bớt nhiệm vụ rồi bật lại; tool không tự hủy nhiệm vụ lạ.`, logs, label);
    }
    return takeQuest(ws, cfg, logs, list[0], label);
  };

  // The line's takeable quests without key-formula, friend, set-aside and unreachable ones.
  function takeable(ws, types, mainMode, label, logs) {
    const list = bot.canTakeQuestsOfTypes(ws, types).filter((q) => {
      if (bot.isSkippedKeyFormulaQuest(q)) { bot.questOnce(`kf:${qidOf(q)}`, `⏭️ [${label}] Bỏ qua nhiệm vụ "${qnameOf(q)}" (công thức chìa khóa, không tự làm).`, logs); return false; }
      if (bot.isFriendQuest(q)) { bot.questOnce(`fr:${qidOf(q)}`, `⏭️ [${label}] Bỏ qua nhiệm vụ "${qnameOf(q)}" (kết giao bạn bè, cần người dùng tự làm).`, logs); return false; }
      if (bot.itemFarmBlockedInfo(q)) return false;
      const sm = bot.questStartMap(q);
      if (bot.isSkippedMap(ws, sm)) { bot.questOnce(`sm:${qidOf(q)}`, `⏭️ [${label}] Bỏ qua nhiệm vụ "${qnameOf(q)}": NPC nhận ở [${bot.mapNameOf(ws, sm)}] (map ID ${sm}) không dịch chuyển tới được.`, logs); return false; }
      if (bot.questSkipInfo(ws, q).skip) return false;
      return true;
    });
    return list;
  }

  // The held quests with where their next step happens; those on the current map first, in
  // their order, then the others in theirs.
  async function placeHeld(ws, held, label) {
    const cur = numOf(safeGet(ws, 'templateId'));
    const out = [];
    for (const q of held) {
      const idle = bot.isFriendQuest(q) || !!bot.itemFarmBlockedInfo(q);
      const map = idle ? 0 : await bot.questWorkMap(ws, q, label);
      const prog = bot.getQuestProgress(q, ws);
      out.push({ q, here: map > 0 && map === cur, ready: prog.done || !prog.rows.some((r) => !r.done) });
    }
    return [...out.filter((p) => p.here), ...out.filter((p) => !p.here)];
  }

  // A takeable quest of the line whose start NPC stands within reach, while the line holds
  // fewer than the batch of quests it works together.
  function takeableAtHand(ws, types, mainMode, label, logs, held) {
    if (safeGet(ws, 'inBattle') || bot.teleportPending(ws)) return null;
    const active = held.filter((q) => !bot.isFriendQuest(q) && !bot.itemFarmBlockedInfo(q)).length;
    if (active >= QUEST_BATCH_HELD_MAX || bot.bookCount(ws) >= BOOK_MAX) return null;
    const p = safeGet(ws, 'player') || safeGet(safeGet(ws, 'game'), 'player') || {};
    const near = (npcId) => {
      if (npcId <= 0) return false;
      let live = null;
      try { live = safeGet(ws, 'npcs')?.get?.(npcId) || null; } catch { live = null; }
      return !!live && Math.hypot(numOf(live.x) - numOf(p.posX ?? p.x), numOf(live.y) - numOf(p.posY ?? p.y)) <= NPC_INTERACT_DISTANCE;
    };
    // The main line keeps its own order of main before newcomer quests.
    return takeable(ws, types, mainMode, label, logs).find((q) => (!mainMode || qtypeOf(q) === 2) && near(numOf(dataOf(q).startNpc))) || null;
  }

  function blockedAll(ws, logs, label, types, held, names) {
    const others = bot.heldNonCallboardQuests(ws).filter((q) => !types.includes(qtypeOf(q)));
    const otherText = others.length
      ? ` Nhiệm vụ đang giữ ngoài chế độ này: ${others.map((q) => `#${qidOf(q)} "${qnameOf(q)}" [${questTypeNameVi(qtypeOf(q))}]`).join('; ')} — các nhiệm vụ Trưởng Thành thuộc việc Nhiệm Vụ Phụ, tick thêm việc Phụ trong hàng đợi để tool làm tiếp, việc ${label} không tự chuyển loại.`
      : '';
    const reason = `[${label}] ⏳ Nhiệm vụ đang giữ tạm bị chặn/không tự làm được: ${names.join('; ')}; tab "có thể nhận" không có nhiệm vụ ${label.toLowerCase()} khác làm được nên đã dừng việc này để hàng đợi chuyển việc kế, không đứng chờ.${otherText} Sổ ${bot.bookCount(ws)}/25, cấp ${bot.questFacts(ws).level}.`;
    return bot.otherQuestStop(`blocked-all:${types[0]}:${held.map(qidOf).join(',')}`, reason, logs, label);
  }

  async function takeQuest(ws, cfg, logs, q, label) {
    const id = qidOf(q);
    const name = qnameOf(q);
    const battle = bot.npcBattleWait(ws, logs, label, `nhận nhiệm vụ "${name}"`);
    if (battle) return R(battle.phase);
    bot.ensureAutoCombatOff(ws, logs, `🛑 [${label}] Tắt Auto treo máy khi nhận nhiệm vụ "${name}" (chỉ bật Auto trong trận).`);
    const d = dataOf(q);
    const npc = numOf(d.startNpc);
    let npcName = '';
    if (npc > 0) {
      const jkey = `take:${id}`;
      const go = await bot.goNearNpc(ws, npc, logs, { purpose: 'take', fallbackMapId: d.sMid, npcName: d.sName, questName: name });
      if (go.skippedMap || (!go.ready && bot.questJourneyOverdue(jkey))) {
        bot.questJourneyDone(jkey);
        return bot.setQuestAside(q, 30 * 60_000, 'NPC nhận không tới được', logs,
          `⏭️ [${label}] NPC nhận nhiệm vụ "${name}" không tới được. Tạm bỏ qua nhiệm vụ "${name}" 30 phút, chuyển nhiệm vụ khác, không dừng cả chế độ.`, `[${label}] Tạm bỏ qua "${name}": NPC nhận không tới được`);
      }
      if (!go.ready) return R(`[${label}] ${go.status}`);
      bot.questJourneyDone(jkey);
      npcName = go.npcName;
    }
    const key = `takeQuest:${id}`;
    const gate = bot.questCommandGate(key);
    if (gate.waiting) return R(`[${label}] Đang chờ server xác nhận nhận "${name}" (lần ${gate.attempts}/3)...`);
    if (gate.exhausted) {
      // One quest the server keeps refusing is set aside; the line goes on with the others.
      bot.clearQuestCommand(key);
      bot.questDiagOnce(q, ws, logs, label);
      return bot.setQuestAside(q, 10 * 60_000, 'nhận 3 lần chưa vào sổ', logs,
        `⏭️ [${label}] Đã thử nhận nhiệm vụ "${name}" 3 lần nhưng chưa vào sổ -> tạm bỏ qua 10 phút, làm nhiệm vụ khác.`, `[${label}] Tạm bỏ qua "${name}" (nhận chưa vào sổ)`);
    }
    if (npc > 0) {
      try { ws.net.notify('clickNpc', [npc]); } catch { /* the take answers */ }
      await bot.sleep(300);
      if (safeGet(ws, 'inBattle')) { bot.giveBackQuestCommand(key); return R(`[${label}] ⚔️ Đang đánh quái chen ngang, hết trận tiếp tục nhận nhiệm vụ "${name}"...`); }
    }
    logs.push(`📜 [${label}] Nhận nhiệm vụ "${name}" (type=${qtypeOf(q)} ${questTypeNameVi(qtypeOf(q))}, từ tab "có thể nhận")${npcName ? ` tại ${npcName}` : ' từ xa'} (lần ${gate.attempts}/3)...`);
    bot.setGoldSpendContext(`nhận nhiệm vụ "${name}"`);
    try { await bot.raceTimeout(Promise.resolve(ws.game.quests.take(q, npc > 0 ? npc : -1)).catch(() => null), 5000); } catch { /* polled below */ }
    await bot.sleep(550);
    if (bot.isQuestHeld(ws, id)) {
      bot.clearQuestCommand(key);
      return R(`[${label}] Đã nhận "${name}", bắt đầu làm...`);
    }
    return R(`[${label}] Đang chờ "${name}" vào sổ nhiệm vụ...`);
  }

  bot.questJourneyOverdue = (key) => {
    const j = st().journeys;
    if (!j[key]) j[key] = now();
    return now() - j[key] >= 3 * 60_000;
  };

  const questJob = (jobId, run) => bot.registerTask(jobId, {
    step: (ws, cfg, logs) => {
      bot.maybeLogQuestDiscovery(ws, cfg, logs);
      return run(ws, cfg, logs);
    },
  });
  questJob('main_only', (ws, cfg, logs) => bot.stepQuestType(ws, cfg, logs, MAIN_TYPES, MAIN_LABEL));
  questJob('side_only', (ws, cfg, logs) => bot.stepQuestType(ws, cfg, logs, SIDE_TYPES, SIDE_LABEL));
  questJob('main_and_side', (ws, cfg, logs) => mainAndSide(bot, ws, cfg, logs));
}

// Main first, then side. A main stop opens a 45 s side window; inside it main runs again only
// when its work has really changed since it stopped (a new, reachable or progressed main quest),
// because "some main work" alone stays true while main keeps stopping on its target. The side's
// own stop holds until the window has passed, so its phase stays steady.
async function mainAndSide(bot, ws, cfg, logs) {
  const st = bot.otherQuestState;
  const workKey = String(bot.otherQuestMainWorkKey(ws) || '');
  const t = bot.clock.now();
  const sideOpen = numOf(st.sideWindowUntil) > 0;
  const sidePassed = sideOpen && t >= st.sideWindowUntil;
  const mainChanged = workKey !== '' && workKey !== st.mainStopWorkKey;
  if (!sideOpen || sidePassed || mainChanged) {
    const sideStop = st.stoppedKey && st.stopLabel === SIDE_LABEL && !sidePassed
      ? { stoppedKey: st.stoppedKey, stopReason: st.stopReason, stopLabel: st.stopLabel }
      : null;
    if (st.stoppedKey && (workKey || sidePassed)) Object.assign(st, { stoppedKey: '', stopReason: '', stopLabel: '' });
    const main = (await bot.stepQuestType(ws, cfg, logs, MAIN_TYPES, MAIN_LABEL)) || {};
    if (!main.stopped) {
      Object.assign(st, { sideWindowUntil: 0, mainStoppedKey: '', mainStopWorkKey: '' });
      return main;
    }
    const stopKey = st.stoppedKey || main.phase || '?';
    // One switch line per main stop: the same stop met again at a retry says nothing new.
    if (st.mainStoppedKey !== stopKey) logs.push(SWITCH_LINE);
    Object.assign(st, { stoppedKey: '', stopReason: '', stopLabel: '', mainStoppedKey: stopKey });
    // Read after the step: what main work looked like when main gave up.
    st.mainStopWorkKey = String(bot.otherQuestMainWorkKey(ws) || '');
    if (sideStop) Object.assign(st, sideStop);
    if (!sideOpen || sidePassed) st.sideWindowUntil = bot.clock.now() + SIDE_WINDOW_MS;
  }
  return (await bot.stepQuestType(ws, cfg, logs, SIDE_TYPES, SIDE_LABEL)) || {};
}
