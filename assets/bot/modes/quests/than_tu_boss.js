// Thần Tu bosses: the Ma Thần of a child stands at the place the child names, and only on the
// channel where the child was taken. The channel is remembered per child (also in page storage,
// so a reload keeps it); a boss step first returns to that channel and never searches another.
import { foldText, localDayKey as dayOf, numOf, parseGameDate as parseTake, safeGet } from '../../services/util.js';
import { merchantLineLabel } from '../trade_shops/merchant_text.js';
import { THAN_TU_BOSS_NPCS } from './quest_boss.js';
import { qidOf } from './quest_rules.js';

export const THAN_TU_BOSS_QUESTS = [7661, 7662, 7663, 7664, 7665];
// Herb, hunt and envoy children: never a boss by their place alone.
const THAN_TU_OTHER_CHILDREN = { from: 7672, to: 7683 };
export const THAN_TU_PENDING_TAKE_MS = 10 * 60_000;
export const THAN_TU_RETURN_MAX = 2;
const LINE_KEY_PREFIX = 'veskThanTuLine';

export function install(bot) {
  const now = () => bot.clock.now();
  const st = () => bot.otherQuestState;
  const lineLabel = (id) => merchantLineLabel(id, null);
  const storage = () => safeGet(bot.win, 'localStorage');
  const playerId = (ws) => numOf(safeGet(safeGet(safeGet(ws, 'game'), 'player'), 'id') ?? safeGet(safeGet(ws, 'player'), 'id'));
  const lineOr = (v) => (v === undefined || v === null || v === '' || !Number.isFinite(Number(v)) ? -1 : Number(v));

  bot.thanTuLineStorageKey = (ws, childKey) => `${LINE_KEY_PREFIX}:${playerId(ws)}:${childKey}`;
  bot.rememberThanTuLine = (ws, childKey, lineId) => {
    try {
      pruneThanTuLines(ws, childKey);
      storage()?.setItem(bot.thanTuLineStorageKey(ws, childKey), String(lineId));
    } catch { /* kept in memory only */ }
  };
  // A key is "{prefix}:{player}:{takeDate}:{ft}:{quest}" and the take date may hold colons.
  // This player's keys of another take are done with; other players' keys go once their day is past.
  const pruneThanTuLines = (ws, childKey) => {
    const store = storage();
    if (!store || typeof store.key !== 'function') return;
    const takeOf = (rest) => rest.split(':').slice(0, -2).join(':');
    const mine = `${LINE_KEY_PREFIX}:${playerId(ws)}:`;
    const current = takeOf(String(childKey));
    const today = dayOf(now());
    const stale = [];
    for (let i = 0; i < store.length; i++) {
      const k = store.key(i);
      if (typeof k !== 'string' || !k.startsWith(`${LINE_KEY_PREFIX}:`)) continue;
      if (k.startsWith(mine)) { if (takeOf(k.slice(mine.length)) !== current) stale.push(k); continue; }
      const take = takeOf(k.slice(k.indexOf(':', LINE_KEY_PREFIX.length + 1) + 1));
      if (dayOf(parseTake(take)) !== today) stale.push(k);
    }
    for (const k of stale) store.removeItem(k);
  };
  bot.recallThanTuLine = (ws, childKey) => {
    try {
      const raw = storage()?.getItem(bot.thanTuLineStorageKey(ws, childKey));
      return raw === null || raw === undefined || raw === '' ? -1 : lineOr(raw);
    } catch {
      return -1;
    }
  };

  // Before each Thần Tu child step: which channel this child belongs to.
  bot.noteThanTuChildLine = (ws, def, state, child, ft, logs) => {
    const s = st();
    const key = `${safeGet(state, 'takeDate') || '-'}:${numOf(ft)}:${qidOf(child)}`;
    if (s.thanTuLineKey === key && lineOr(s.thanTuLineId) >= 0) return s.thanTuLineId;
    let line = bot.recallThanTuLine(ws, key);
    let how = 'kênh đã lưu từ lúc nhận nhiệm vụ';
    if (line < 0 && lineOr(s.thanTuPendingTakeLineId) >= 0 && now() - numOf(s.thanTuPendingTakeAt) < THAN_TU_PENDING_TAKE_MS) {
      line = lineOr(s.thanTuPendingTakeLineId);
      how = 'kênh lúc nhận vòng Thần Tu';
    }
    if (line < 0) { line = bot.currentLineId(ws); how = 'kênh hiện tại khi bắt đầu nhiệm vụ con'; }
    s.thanTuPendingTakeLineId = -1;
    s.thanTuPendingTakeAt = 0;
    s.thanTuReturnLineAttempts = 0;
    s.thanTuLineKey = key;
    s.thanTuLineId = line;
    bot.rememberThanTuLine(ws, key, line);
    logs.push(`🪷 [Thần Tu] Ghi nhớ kênh nhận nhiệm vụ boss: ${lineLabel(line)} (${how}); boss chỉ có ở kênh này, tool không tự đổi kênh khi tìm boss, lỡ sang kênh khác sẽ quay lại kênh cũ rồi tới tọa độ boss.`);
    return line;
  };

  bot.thanTuBossDef = (ws, q, row, label) => {
    if (!String(label || '').includes('Thần Tu')) return null;
    const qid = qidOf(q);
    const cid = numOf(row.creatureId ?? row.itemId);
    const name = foldText(row.name);
    const base = THAN_TU_BOSS_NPCS.find((b) => b.creatureId === cid) ||
      THAN_TU_BOSS_NPCS.find((b) => foldText(b.names[0]) && name.includes(foldText(b.names[0]))) || null;
    const target = bot.questTargetPosition(ws, q, row);
    const other = qid >= THAN_TU_OTHER_CHILDREN.from && qid <= THAN_TU_OTHER_CHILDREN.to;
    const placed = !other && !!target && target.x > 0 && numOf(row.need) <= 3;
    if (!THAN_TU_BOSS_QUESTS.includes(qid) && !base && !placed) return null;
    const s = st();
    let lineId = lineOr(s.thanTuLineId);
    if (lineId < 0) { lineId = bot.currentLineId(ws); s.thanTuLineId = lineId; }
    const tName = target && target.name ? target.name : '';
    const mapId = (target && target.mapId) || (base && base.mapId) || 0;
    return {
      creatureId: cid || (base ? base.creatureId : 0), npcId: base ? base.npcId : 0, npcIds: THAN_TU_BOSS_NPCS.map((b) => b.npcId),
      names: [tName, ...(base ? base.names : [row.name])].filter(Boolean),
      npcNames: [tName, ...(base ? base.npcNames : []), 'Thượng Cổ Ma Thần', 'Ma Thần'].filter(Boolean),
      mapId, mapName: (target && target.mapName) || bot.mapNameOf(ws, mapId),
      questX: target ? target.x : 0, questY: target ? target.y : 0, questDisplayX: target ? target.displayX : 0, questDisplayY: target ? target.displayY : 0,
      questPosSource: target ? target.source : '', x: 0, y: 0, requiredLineId: lineId, thanTuBoss: true, groundBoss: true,
    };
  };

  bot.maybeLogThanTuTargetDiag = (ws, q, def, label, logs) => {
    if (!def || def.questX > 0) return;
    const key = `${qidOf(q)}:${def.creatureId}:${def.names[0] || ''}`;
    if (st().thanTuTargetDiagKey === key) return;
    st().thanTuTargetDiagKey = key;
    const pos = safeGet(q, 'pos') ?? safeGet(q, 'target');
    const posText = pos ? JSON.stringify(pos).slice(0, 300) : '(không có q.pos/target)';
    let budget = 900;
    const parts = [];
    for (const t of bot.questTargetTexts(q)) {
      if (budget <= 0) break;
      const m = /L_POS|tọa độ|toa do|Bản đồ|Ban do/u.exec(t.text);
      const at = m ? m.index : 0;
      const cut = t.text.slice(Math.max(0, at - 80), at + 320).slice(0, budget);
      budget -= cut.length;
      parts.push(`${t.source}="${cut}"`);
    }
    logs.push(`🧭 [${label}] Chưa đọc được tọa độ boss ${def.names[0] || ''} từ nhiệm vụ (questId=${qidOf(q)}); q.pos/target=${posText}; đoạn mô tả nguyên văn: ${parts.join(' ') || '(không có mô tả/posInfo)'}. Gửi log này để đối chiếu định dạng tọa độ thật.`);
  };

  // Back on the child's channel before any boss step; null = stand here and go on.
  bot.ensureThanTuBossLine = async (ws, cfg, logs, label, def, q) => {
    const s = st();
    let want = lineOr(def.requiredLineId);
    if (want < 0) want = lineOr(s.thanTuLineId);
    const here = bot.currentLineId(ws);
    if (want < 0) { s.thanTuLineId = here; return null; }
    const sw = safeGet(bot.merchantState, 'switching');
    const ours = !!sw && sw.owner === 'than_tu';
    const boss = def.names[0] || 'Ma Thần';
    if (here === want) {
      if (ours) {
        bot.clearChannelSwitch();
        s.thanTuReturnLineAttempts = 0;
        if (s.truMaBossSearch) Object.assign(s.truMaBossSearch, { points: null, pointIndex: 0, questPointReached: false });
        logs.push(`✅ [${label}] Đã quay lại ${lineLabel(want)} (kênh nhận nhiệm vụ Thần Tu) -> tới tọa độ boss ${boss} ngay.`);
      }
      return null;
    }
    const R = (phase) => bot.questResult(phase);
    if (ours && sw.targetLineId === want && bot.channelSwitchLive()) {
      return R(bot.merchantProcessSwitchTimer(logs) || `[${label}] 🔀 Đang quay lại ${lineLabel(want)} tìm boss Thần Tu...`);
    }
    if (ours) { bot.clearChannelSwitch(); logs.push(`⚠️ [${label}] Quay lại ${lineLabel(want)} quá lâu chưa vào được, thử lại.`); }
    const n = numOf(s.thanTuReturnLineAttempts);
    if (n >= THAN_TU_RETURN_MAX) {
      return bot.otherQuestStop(`than-tu-line:${qidOf(q)}:${want}`,
        `[${label}] Đã thử quay lại ${lineLabel(want)} (kênh nhận nhiệm vụ Thần Tu) ${n} lần vẫn đang ở ${lineLabel(here)}; boss Thần Tu chỉ có ở kênh nhận nhiệm vụ, dừng để bạn tự đổi kênh.`, logs, label);
    }
    if (!bot.channelHost(ws)) {
      return bot.otherQuestStop(`than-tu-line:${qidOf(q)}:${want}`,
        `[${label}] Đang ở ${lineLabel(here)} nhưng boss Thần Tu chỉ có ở ${lineLabel(want)} và game không cho đổi kênh tự động. Dừng để bạn tự về đúng kênh.`, logs, label);
    }
    const lines = await bot.readChannels(ws);
    const lineObj = (lines || []).find((l) => l.id === want) || { id: want };
    s.thanTuReturnLineAttempts = n + 1;
    bot.startChannelSwitch(ws, { owner: 'than_tu', label: 'Thần Tu', lineId: want, lineObj });
    if (s.truMaBossSearch) Object.assign(s.truMaBossSearch, { points: null, pointIndex: 0, questPointReached: false, clickedAt: 0 });
    logs.push(`🔀 [${label}] Đang ở ${lineLabel(here)} nhưng boss Thần Tu chỉ có ở kênh nhận nhiệm vụ ${lineLabel(want)} -> quay lại kênh cũ (lần ${n + 1}/2) rồi tới tọa độ boss, không tìm ở kênh khác.`);
    return R(`[${label}] 🔀 Đang quay lại ${lineLabel(want)} tìm boss Thần Tu...`);
  };
}
