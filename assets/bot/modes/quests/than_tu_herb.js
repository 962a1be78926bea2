// Thần Tu herb children: fly to the clan land's rare herb, click it, pick the gathering row of
// its dialog and wait out the gathering bar until the herb is in the bag. The step installs
// the gathering and dialog hooks itself, so it works on a page where no other step ran.
import { foldText, numOf, safeGet } from '../../services/util.js';
import { qidOf, qnameOf, dataOf } from './quest_rules.js';

export const THAN_TU_HERB_DEFS = [
  { questId: 7672, itemId: 3260, npcId: 1681, mapId: 12, x: 980, y: 620, name: 'Dược Liệu Quý Bàn Địa', mapName: 'Bàn Địa Tộc', kw: 'ban dia' },
  { questId: 7673, itemId: 3261, npcId: 1682, mapId: 13, x: 310, y: 1260, name: 'Dược Liệu Quý Liêu Vân', mapName: 'Liêu Vân Tộc', kw: 'lieu van' },
  { questId: 7674, itemId: 3262, npcId: 1683, mapId: 11, x: 780, y: 520, name: 'Dược Liệu Quý Linh Vũ', mapName: 'Linh Vũ Tộc', kw: 'linh vu' },
  { questId: 7675, itemId: 3263, npcId: 1684, mapId: 32, x: 370, y: 940, name: 'Dược Liệu Quý Thiên Khung', mapName: 'Thiên Khung Tộc', kw: 'thien khung' },
  { questId: 7676, itemId: 3264, npcId: 1685, mapId: 39, x: 1700, y: 1280, name: 'Dược Liệu Quý Huyền Lâm', mapName: 'Huyền Lâm Tộc', kw: 'huyen lam' },
  { questId: 7677, itemId: 3265, npcId: 1686, mapId: 25, x: 430, y: 1540, name: 'Dược Liệu Quý Lưu Hỏa', mapName: 'Lưu Hỏa Tộc', kw: 'luu hoa' },
];

const GATHER_GRACE_MS = 1200;
const DIALOG_MAX_AGE_MS = 30_000;
const CLICK_WAIT_MS = 12_000;
const CLICKS_MAX = 8;
const SYNC_GAP_MS = 5000;
const EXIT_FUNC = /close|cancel|dong|huy|thoat/i;
const PICK_WORDS = ['hái', 'hai', 'thu thập', 'thu thap', 'nhận', 'nhan', 'lấy', 'lay', 'dược', 'duoc', 'vật liệu', 'vat lieu'];

export function install(bot) {
  const now = () => bot.clock.now();
  bot.THAN_TU_HERB_DEFS = THAN_TU_HERB_DEFS;
  const st = () => (bot.otherQuestState.thanTuHerb ||= { questId: 0, npcId: 0, clicks: 0, clickedAt: 0, lastDialogAt: 0, lastSyncAt: 0 });
  const R = (phase, extra) => bot.questResult(phase, extra);

  bot.resolveThanTuHerb = (q, row) => {
    const qid = qidOf(q);
    const itemId = numOf(safeGet(row, 'itemId'));
    const direct = THAN_TU_HERB_DEFS.find((h) => h.questId === qid || (itemId > 0 && h.itemId === itemId));
    if (direct) return direct;
    const d = dataOf(q);
    const text = foldText([safeGet(row, 'name'), d.info, safeGet(q, 'info'), safeGet(q, 'content'), qnameOf(q)].filter(Boolean).join(' '));
    if (!text.includes('duoc lieu') && !text.includes('vat lieu quy')) return null;
    return THAN_TU_HERB_DEFS.find((h) => text.includes(h.kw)) || null;
  };

  const onHerbMap = (ws, herb) => numOf(safeGet(ws, 'templateId')) === herb.mapId;

  bot.handleThanTuHerb = async (ws, cfg, logs, q, row, label, herb) => {
    bot.lifeHook(ws);
    bot.ensureNpcDialogHooks(ws);
    const h = st();
    const qid = qidOf(q);
    if (h.questId !== qid || h.npcId !== herb.npcId) {
      Object.assign(h, { questId: qid, npcId: herb.npcId, clicks: 0, clickedAt: 0, lastDialogAt: 0, lastSyncAt: 0 });
      logs.push(`🌿 [${label}] Nhiệm vụ hái "${herb.name}" -> bay tới [${herb.mapName}] (map ${herb.mapId}) gặp NPC #${herb.npcId} (${Math.round(herb.x / 10)},${Math.round(herb.y / 10)}) để click hái.`);
    }
    if (safeGet(ws, 'inBattle')) {
      bot.ensureAutoCombat(ws, logs, `⚔️ [${label}] Bật Auto đánh quái chen ngang, hết trận tiếp tục hái ${herb.name}.`);
      return R(`[${label}] ⚔️ Đang đánh quái, hết trận tiếp tục hái ${herb.name}...`);
    }
    const left = numOf(safeGet(bot.lifeState, 'gatheringUntil')) + GATHER_GRACE_MS - now();
    if (numOf(safeGet(bot.lifeState, 'gatheringUntil')) > 0 && left > 0) {
      return R(`[${label}] 🌿 Đang thu thập ${herb.name} (còn ${Math.ceil(left / 1000)} giây), giữ nguyên không click lại...`);
    }
    // A gathering that ended without the book showing the herb yet: read the book again.
    const gatheredAt = numOf(safeGet(bot.lifeState, 'lastGatherAt'));
    if (gatheredAt > h.clickedAt && h.clickedAt > 0 && now() - h.lastSyncAt >= SYNC_GAP_MS) {
      h.lastSyncAt = now();
      try { await bot.raceTimeout(Promise.resolve(ws.game.quests.init()), 5000); } catch { /* read next step */ }
    }

    const dialog = h.clickedAt ? bot.npcDialogSince(Math.max(h.clickedAt, h.lastDialogAt + 1)) : null;
    const dnpc = dialog ? numOf(dialog.npcId) : 0;
    if (dialog && now() - dialog.at <= DIALOG_MAX_AGE_MS && (dnpc === 0 || dnpc === herb.npcId)) {
      h.lastDialogAt = dialog.at;
      const rows = dialog.rows.filter((r) => r.func !== '' && r.func !== null && !EXIT_FUNC.test(String(r.func)));
      const pick = rows.find((r) => { const l = r.label.toLowerCase(); return PICK_WORDS.some((w) => l.includes(w)); }) || rows[0];
      if (pick) {
        logs.push(`🌿 [${label}] Chọn "${pick.label}" tại ${herb.name} để hái vật liệu.`);
        try { await bot.runNpcScript(ws, pick.func); } catch { /* no gathering follows: the click is tried again */ }
        return R(`[${label}] 🌿 Đã chọn "${pick.label}", chờ thu thập ${herb.name}...`);
      }
    }
    if (h.clickedAt && onHerbMap(ws, herb) && now() - h.clickedAt < CLICK_WAIT_MS) {
      return R(`[${label}] 🌿 Đã click hái ${herb.name}, đang chờ thu thập xong (${Math.ceil((CLICK_WAIT_MS - (now() - h.clickedAt)) / 1000)}s)...`);
    }
    const go = await bot.goNearNpc(ws, herb.npcId, logs, { purpose: 'quest', questName: qnameOf(q), npcName: herb.name, fallbackMapId: herb.mapId });
    if (!go.ready) return R(`[${label}] ${go.status}`);
    if (h.clicks >= CLICKS_MAX) {
      return bot.otherQuestStop(`than-tu-herb-noclick:${qid}:${herb.npcId}`, `[${label}] Đã đứng cạnh ${herb.name} (NID ${herb.npcId}) tại [${herb.mapName}] và click ${h.clicks} lần nhưng chưa nhận được vật phẩm. Dừng chẩn đoán, hãy kiểm tra túi đồ có bị đầy không.`, logs, label);
    }
    h.clicks++;
    h.clickedAt = now();
    const live = bot.liveNpcRows(ws).find((n) => n.nid === herb.npcId);
    try {
      if (live) bot.clickLiveNpc(ws, live);
      else ws.game.net.notify('clickNpc', [herb.npcId]);
    } catch { /* counted: the next click tries again */ }
    logs.push(`🌿 [${label}] Click hái "${herb.name}" (NID ${herb.npcId}) tại [${herb.mapName}] (lần ${h.clicks}/${CLICKS_MAX}) — chờ thu thập xong...`);
    return R(`[${label}] 🌿 Đã click hái ${herb.name} (lần ${h.clicks}/${CLICKS_MAX}), chờ dialog...`);
  };
}
