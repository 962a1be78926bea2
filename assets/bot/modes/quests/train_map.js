// Training on one map: wander to meet monsters, fight every encounter with auto-combat, and
// take and turn in the quests whose NPCs stand on that map, until a battle limit stops it.
import { numOf, safeGet } from '../../services/util.js';
import { endAnswer } from '../../services/job_end.js';
import { qidOf, qnameOf, qtypeOf, dataOf, ST_CAN_FINISH } from './quest_rules.js';

const LABEL = '⚔️ [Train Map]';
const QUEST_ACT_GAP_MS = 1800;
const NPC_NEAR = 220;
// A walk to a quest NPC that has not arrived in this long marks the quest as failed.
const QUEST_WALK_MAX_MS = 60_000;
const TAKE_TYPES = [2, 4, 1, 3, 5, 6];
const CONFIRM_POLLS = 12;

export function freshTrainMapState() {
  return {
    stopped: false, finished: false, stopReason: '', lockedMapId: 0, battles: 0, questsDone: 0, questsTaken: 0, inBattleSince: 0,
    lastPatrolAt: 0, lastQuestActAt: 0, failedQids: new Set(), walk: null,
  };
}

export function install(bot) {
  bot.trainMapState = freshTrainMapState();
  bot.resetTrainMapFlag = () => { bot.trainMapState = freshTrainMapState(); };
  const now = () => bot.clock.now();
  const s = () => bot.trainMapState;

  bot.heldQuests = (ws) => bot.bookQuests(ws);

  bot.trainMapStop = (reason, logs) => {
    const t = s();
    if (!t.stopped) logs.push(`⛔ [Train Map] Đã dừng: ${reason}`);
    t.stopped = true;
    t.stopReason = reason;
    return { phase: `[Train Map] ⛔ Đã dừng: ${reason}` };
  };
  // The job reached what it was asked for: an end, not a failure.
  bot.trainMapDone = (reason, logs) => {
    const t = s();
    if (!t.stopped) logs.push(`✅ [Train Map] Đã xong: ${reason}`);
    t.stopped = true;
    t.finished = true;
    t.stopReason = reason;
    return { phase: `[Train Map] ✅ Đã xong: ${reason}` };
  };
  const endPhase = (t) => (t.finished ? `[Train Map] ✅ Đã xong: ${t.stopReason}` : `[Train Map] ⛔ Đã dừng: ${t.stopReason}`);
  // The counters a long training shows its progress by.
  bot.collectTrainMapStats = () => {
    const t = s();
    return { battles: t.battles, questsDone: t.questsDone, questsTaken: t.questsTaken, stopped: t.stopped };
  };
  // A map known to hold no monsters: a city of the game's data, or a map the loaded creature
  // table lists nothing for. A map nothing is known of yet is given the benefit of the doubt.
  const knownWithoutMonsters = (ws, mapId) => !bot.isFieldMonsterMap(ws, mapId) &&
    ((bot.AUTH_CITY_MAPS && bot.AUTH_CITY_MAPS.has(mapId)) || !!bot.cachedMapCreatures);

  // Where an NPC stands on the target map: loaded in view, or placed there by the NPC table.
  const npcOnMap = (ws, npcId, mapId) => {
    const id = numOf(npcId);
    if (id <= 0) return null;
    const live = bot.liveNpcRows(ws).find((n) => n.nid === id);
    if (live && numOf(safeGet(ws, 'templateId')) === mapId) return { x: numOf(live.x), y: numOf(live.y), name: live.name || `NPC #${id}` };
    const row = bot.npcTableRow(id);
    if (row && numOf(row.posMapId ?? row.mapId) === mapId) return { x: numOf(row.posX ?? row.x), y: numOf(row.posY ?? row.y), name: row.name || `NPC #${id}` };
    return null;
  };
  const dist = (ws, p) => {
    const pl = safeGet(ws, 'player') || {};
    return Math.hypot(numOf(pl.posX ?? pl.x) - p.x, numOf(pl.posY ?? pl.y) - p.y);
  };
  // A call counts only when the game says yes and the book shows it (in, or out).
  const confirmed = async (ws, id, wantHeld, answer) => {
    if (!answer || answer.f === false) return false;
    for (let i = 0; i < CONFIRM_POLLS; i++) {
      if (bot.isQuestHeld(ws, id) === wantHeld) return true;
      await bot.sleep(100);
    }
    return bot.isQuestHeld(ws, id) === wantHeld;
  };
  const call = async (ws, name, args) => {
    try { return await bot.raceTimeout(ws.net.call(name, args), 5000); } catch { return null; }
  };
  const walkTo = (ws, key, p) => {
    const t = s();
    if (!t.walk || t.walk.key !== key) t.walk = { key, since: now() };
    if (now() - t.walk.since >= QUEST_WALK_MAX_MS) { t.failedQids.add(key); t.walk = null; return false; }
    bot.ensureAutoCombatOff(ws, []);
    try { ws.move.closeTo(p.x, p.y); } catch { /* the next step walks again */ }
    return true;
  };

  const mapQuests = async (ws, cfg, logs, mapId, mapName) => {
    const t = s();
    if (now() - t.lastQuestActAt < QUEST_ACT_GAP_MS) return t.walk ? { phase: t.walk.phase } : null;
    // Turn in: only the line types this mode takes, with the quest lines' hand-in guards.
    for (const q of bot.heldQuests(ws)) {
      const id = qidOf(q);
      if (numOf(safeGet(q, 'state')) !== ST_CAN_FINISH || t.failedQids.has(`fin:${id}`) || !TAKE_TYPES.includes(qtypeOf(q))) continue;
      const guard = bot.questHandInGuard(ws, cfg, q);
      if (guard || (numOf(dataOf(q).at) === 2)) {
        t.failedQids.add(`fin:${id}`);
        logs.push(`⏭️ ${LABEL} Không tự trả nhiệm vụ "${qnameOf(q)}" (${guard && guard.valuable ? 'đồ quý' : guard || 'cần chọn phần thưởng'}), để bạn trả tay.`);
        continue;
      }
      const npcId = numOf(dataOf(q).finishNpc ?? q.endNpc ?? q.submitNpc);
      let npcName = '';
      if (npcId > 0) {
        const p = npcOnMap(ws, npcId, mapId);
        if (!p) continue;
        npcName = p.name;
        if (dist(ws, p) > NPC_NEAR) {
          if (!walkTo(ws, `fin:${id}`, p)) continue;
          const phase = `[Train Map] 📜 Đi trả NV "${qnameOf(q)}" cho ${p.name} trên [${mapName}]...`;
          t.walk.phase = phase;
          return { phase };
        }
      }
      t.walk = null;
      t.lastQuestActAt = now();
      const ok = await confirmed(ws, id, false, await call(ws, 'finishQuest', [id, -1]));
      if (!ok) { t.failedQids.add(`fin:${id}`); continue; }
      t.questsDone += 1;
      logs.push(`✅ ${LABEL} Đã trả nhiệm vụ "${qnameOf(q)}" trên [${mapName}] (tổng ${t.questsDone} NV)!`);
      return { phase: `[Train Map] ✅ Đã trả NV "${qnameOf(q)}" trên [${mapName}]!` };
    }
    if (bot.heldQuests(ws).length >= 24) return null;
    for (const q of bot.canTakeQuestsOfTypes(ws, TAKE_TYPES)) {
      const id = qidOf(q);
      if (t.failedQids.has(`take:${id}`) || bot.isSkippedKeyFormulaQuest(q) || bot.isFriendQuest(q)) continue;
      const p = npcOnMap(ws, dataOf(q).startNpc ?? q.acceptNpc, mapId);
      if (!p) continue;
      if (dist(ws, p) > NPC_NEAR) {
        if (!walkTo(ws, `take:${id}`, p)) continue;
        const phase = `[Train Map] 📜 Đi nhận NV "${qnameOf(q)}" tại ${p.name} trên [${mapName}]...`;
        t.walk.phase = phase;
        return { phase };
      }
      t.walk = null;
      t.lastQuestActAt = now();
      const ok = await confirmed(ws, id, true, await call(ws, 'takeQuest', [id]));
      if (!ok) { t.failedQids.add(`take:${id}`); continue; }
      t.questsTaken += 1;
      logs.push(`📜 ${LABEL} Đã nhận nhiệm vụ "${qnameOf(q)}" tại ${p.name} trên [${mapName}]!`);
      return { phase: `[Train Map] 📜 Đã nhận NV "${qnameOf(q)}" trên [${mapName}]!` };
    }
    return null;
  };

  bot.stepTrainMap = async (ws, cfg, logs) => {
    const r = await trainStepBody(ws, cfg, logs);
    const t = s();
    return t.stopped ? { ...r, ...endAnswer(endPhase(t), t.finished, t.stopReason) } : r;
  };

  async function trainStepBody(ws, cfg, logs) {
    const t = s();
    if (t.stopped) return { phase: endPhase(t) };
    const cur = numOf(safeGet(ws, 'templateId'));
    const want = numOf(cfg.trainMapId);
    if (want > 0) t.lockedMapId = want;
    // Map 0 is a scene still loading: never lock it.
    else if (!t.lockedMapId) {
      if (cur <= 0) return { phase: '[Train Map] Đang chờ tải bản đồ để khóa map train...' };
      // Training where no monster lives would walk for ever without a battle.
      if (knownWithoutMonsters(ws, cur)) {
        return bot.trainMapStop(`[${bot.mapNameOf(ws, cur) || `Map ${cur}`}] không phải map có quái; chọn map train trong cài đặt.`, logs);
      }
      t.lockedMapId = cur;
    }
    const mapId = t.lockedMapId;
    const mapName = bot.mapNameOf(ws, mapId) || `Map ${mapId}`;
    const questsText = (word) => (t.questsDone > 0 ? ` · ${word} ${t.questsDone} NV` : '');
    if (safeGet(ws, 'inBattle')) {
      if (!t.inBattleSince) t.inBattleSince = now();
      bot.ensureAutoCombat(ws, logs, `${LABEL} Gặp địch tại [${mapName}] -> bật Auto chiến đấu.`);
      return { phase: `[Train Map] ⚔️ Đang đánh quái tại [${mapName}] (trận #${t.battles + 1}${questsText('đã trả')})...` };
    }
    if (t.inBattleSince) {
      t.inBattleSince = 0;
      t.battles += 1;
      const limit = numOf(cfg.trainMaxBattles);
      if (limit > 0 && t.battles >= limit) return bot.trainMapDone(`đã đạt giới hạn ${t.battles}/${limit} trận train tại [${mapName}].`, logs);
    }
    if (cur !== mapId) {
      if (bot.teleportGate(ws, mapId, logs).failed) return bot.trainMapStop(`không dịch chuyển tới [${mapName}] (map ${mapId}) được.`, logs);
      bot.silentTeleport(ws, mapId, logs);
      return { phase: `[Train Map] 🚀 Đang dịch chuyển tới [${mapName}] để train quái...` };
    }
    if (cfg.trainDoMapQuests !== false) {
      const r = await mapQuests(ws, cfg, logs, mapId, mapName);
      if (r) return r;
    }
    bot.ensureOnGroundAndAuto(ws, logs);
    const gap = Math.max(1500, numOf(cfg.trainPatrolMs) || 3500);
    if (now() - t.lastPatrolAt >= gap) {
      t.lastPatrolAt = now();
      const info = safeGet(safeGet(ws, 'stage'), 'mapInfo') || bot.mapInfoOf(ws, mapId) || {};
      const w = numOf(info.width) || 2000, h = numOf(info.height) || 1400;
      const p = safeGet(ws, 'player') || {};
      const x0 = numOf(p.posX ?? p.x) || 500, y0 = numOf(p.posY ?? p.y) || 500;
      const rnd = bot.random || Math.random;
      const a = rnd() * Math.PI * 2, d = 200 + rnd() * 140;
      const clamp = (v, hi) => Math.round(Math.max(180, Math.min(hi - 180, v)));
      try { ws.move.closeTo(clamp(x0 + Math.cos(a) * d, w), clamp(y0 + Math.sin(a) * d, h)); } catch { /* next patrol */ }
    }
    return { phase: `[Train Map] 🧭 Đang di chuyển tìm quái tại [${mapName}] (đã đánh ${t.battles} trận${questsText('trả')})...` };
  }

  bot.registerTask('train_map_only', { step: (ws, cfg, logs) => bot.stepTrainMap(ws, cfg, logs) });
}
