// Quest boss NPCs: when a kill the quest asks for is a boss that stands on a map, find it (its
// known place, else a sweep of the map), land beside it, click it, choose the challenge row of
// its dialog and win the battle. A boss the character keeps losing to ends in a stop.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { chooseBossChallengeRow } from '../../services/boss_dialog.js';
import { questPointSearch } from './boss_search.js';
import { isLoopLabel, isLineLabel, qidOf, qnameOf } from './quest_rules.js';

export const TRU_MA_BOSS_CLICK_DISTANCE = 250;
export const TRU_MA_BOSS_SAFE_CLICK_DISTANCE = 180;
export const TRU_MA_BOSS_DIALOG_WAIT_MS = 5000;
export const TRU_MA_BOSS_CLICK_MAX = 3;
export const TRU_MA_BOSS_SWEEP_SPACING = 600;
export const TRU_MA_BOSS_POINT_TIMEOUT_MS = 18000;
export const NPC_INTERACT_DISTANCE = 210;
export const BOSS_LOST_BATTLES_MAX = 3;
export const ITEM_BOSS_BATTLES_MAX = 5;
const BUSY_MAX_MS = 120_000;
const MOVE_GAP_MS = 2500;
const POINT_REACH = 220;

const row = (creatureId, npcId, names, npcNames, mapId, mapName, marks = {}, x = 0, y = 0) => ({ creatureId, npcId, names, npcNames, mapId, mapName, x, y, ...marks });
export const TRU_MA_BOSS_NPCS = [
  row(1875, 2168, ['Viễn Cổ Cự Ma'], ['Viễn Cổ Cự Ma'], 27, 'Trầm Thuỵ Lâm'),
  row(1876, 2169, ['Viễn Cổ Cự Thú'], ['Viễn Cổ Cự Thú'], 27, 'Trầm Thuỵ Lâm'),
  row(837, 1173, ['Phi Ma Thủ Lĩnh'], ['Thủ Lĩnh Phi Ma', 'Phi Ma Thủ Lĩnh'], 10, 'Tinh Linh Thành'),
];
const MA_THAN = ['Ám', 'Phong', 'Địa', 'Thủy', 'Hỏa'];
export const THAN_TU_BOSS_NPCS = MA_THAN.map((e, i) => row(801 + i, 1158 + i, [`Ma Thần【${e}】`, 'Ma Thần'], ['Thượng Cổ Ma Thần', 'Ma Thần'], 0, '', { thanTuBoss: true, groundBoss: true }));
export const QUEST_BOSS_NPCS = [
  row(166, 460, ['Thủ Lĩnh Khổng Lồ'], ['Thủ Lĩnh Cự Nhân', 'Thủ Lĩnh Khổng Lồ'], 40, 'Thiên Lục Châu', { groundNpc: true }, 451, 147),
];

const minName = (s) => foldText(s).length >= 4;

export function install(bot) {
  const now = () => bot.clock.now();
  const here = (ws) => numOf(safeGet(ws, 'templateId'));
  const R = (phase, extra) => bot.questResult(phase, extra);
  const st = () => bot.otherQuestState;
  const pos = (ws) => {
    const p = safeGet(ws, 'player') || {};
    return { x: numOf(p.posX ?? p.x), y: numOf(p.posY ?? p.y) };
  };
  const dist = (a, b) => Math.round(Math.hypot(a.x - b.x, a.y - b.y));

  // A live NPC table row or game-data entry for the creature's boss overrides the built-in
  // constant's NPC and place; the constant stays the fallback.
  const withLiveNpc = (def) => {
    const entry = bot.npcCreatureEntries(def.creatureId)[0];
    if (entry && entry.npcId > 0) return { ...def, npcId: entry.npcId, mapId: entry.mapId || def.mapId, x: entry.x, y: entry.y, npcSource: 'npcCreatures' };
    const tr = def.npcId ? bot.npcTableRow(def.npcId) : null;
    if (tr) return { ...def, mapId: numOf(tr.posMapId) || def.mapId, x: numOf(tr.posX) || def.x, y: numOf(tr.posY) || def.y };
    return def;
  };

  bot.truMaBossDef = (r, label) => {
    const lbl = String(label || '');
    const loop = isLoopLabel(lbl);
    if (!loop && numOf(r.need) !== 1) return null;
    const list = lbl.includes('Trừ Ma') ? TRU_MA_BOSS_NPCS : lbl.includes('Thần Tu') ? THAN_TU_BOSS_NPCS : QUEST_BOSS_NPCS;
    const cid = numOf(r.creatureId ?? r.itemId);
    const name = foldText(r.name);
    const hit = list.find((b) => b.creatureId === cid) || list.find((b) => b.names.some((n) => minName(n) && name.includes(foldText(n))));
    if (!hit) return null;
    const def = { ...hit, npcIds: [], questX: 0, questY: 0, questBoss: list === QUEST_BOSS_NPCS, groundBoss: !!hit.groundBoss };
    return list === QUEST_BOSS_NPCS ? withLiveNpc(def) : def;
  };

  bot.questBossDef = (ws, q, r, label) => {
    if (!isLineLabel(label) || numOf(r.need) !== 1) return null;
    const target = bot.questTargetPosition(ws, q, r);
    const names = [...new Set([r.name, target && target.name].filter(minName))];
    if (!names.length) return null;
    const qid = qidOf(q);
    const cid = numOf(r.creatureId ?? r.itemId);
    let npc = null;
    const t20 = bot.npcTableRows().find((n) => numOf(n.type) === 20 && String(n.subType) === String(qid));
    if (t20) npc = { npcId: numOf(t20.id), mapId: numOf(t20.posMapId), x: numOf(t20.posX), y: numOf(t20.posY), name: String(t20.name || ''), source: 'bảng NPC type 20' };
    const known = !npc && bot.questBossOf(qid);
    if (known && known.npcId) npc = { ...known, source: 'boss nhiệm vụ chuẩn server' };
    if (!npc && !bot.findMapsForCreature(cid).length) {
      const entries = bot.npcCreatureEntries(cid);
      const textMaps = bot.questTextMapCandidates(ws, q);
      const e = entries.find((x) => textMaps.includes(x.mapId)) || entries.find((x) => x.mapId >= 1 && x.mapId <= 200) || entries[0];
      if (e) npc = { ...e, source: 'NPC trận quái chuẩn server' };
    }
    if (!npc) {
      const want = foldText(names[0]);
      const t = bot.npcTableRows().find((n) => foldText(n.name) === want);
      if (t) npc = { npcId: numOf(t.id), mapId: numOf(t.posMapId), x: numOf(t.posX), y: numOf(t.posY), name: String(t.name || ''), source: 'bảng NPC theo tên' };
    }
    const wantNames = names.map(foldText);
    // The finish NPC, then the start NPC, when the quest names it as the target.
    for (const id of npc ? [] : [numOf(safeGet(q, 'data')?.finishNpc), numOf(safeGet(q, 'data')?.startNpc)]) {
      const t = id > 0 ? bot.npcTableRow(id) : null;
      if (t && wantNames.includes(foldText(t.name))) { npc = { npcId: id, mapId: numOf(t.posMapId), x: numOf(t.posX), y: numOf(t.posY), name: String(t.name), source: 'NPC nhận/trả' }; break; }
    }
    if (!npc) {
      // A live NPC here that carries the name.
      const live = bot.liveNpcs(ws).find((n) => wantNames.includes(foldText(n.name)));
      if (live) npc = { npcId: numOf(live.nid ?? live.templateId ?? live.id), mapId: here(ws), x: numOf(live.x ?? live.posX), y: numOf(live.y ?? live.posY), name: String(live.name), source: 'NPC đang thấy' };
    }
    if (!npc) return bot.questVerbBossDef(ws, q, r, names);
    const mapId = (target && target.mapId) || npc.mapId;
    return {
      creatureId: cid, npcId: npc.npcId, npcIds: [], names, npcNames: [npc.name].filter(Boolean), mapId, mapName: bot.mapNameOf(ws, mapId),
      questX: target ? target.x : 0, questY: target ? target.y : 0, questDisplayX: target ? target.displayX : 0, questDisplayY: target ? target.displayY : 0,
      questPosSource: target ? target.source : '', x: npc.x, y: npc.y, groundNpc: true, groundBoss: true, questBoss: true, npcSource: npc.source,
    };
  };

  bot.truMaBossSweepPoints = (ws, mapId) => {
    const info = bot.mapInfoOf(ws, mapId) || (here(ws) === mapId ? safeGet(safeGet(ws, 'stage'), 'mapInfo') : null) || {};
    const w = numOf(info.width) || (numOf(mapId) === 27 ? 3000 : 2800);
    const h = numOf(info.height) || 2000;
    const axis = (len) => {
      const out = [];
      for (let v = 250; v <= len - 250; v += TRU_MA_BOSS_SWEEP_SPACING) out.push(v);
      if (out.length && out[out.length - 1] < len - 250) out.push(len - 250);
      return out;
    };
    const xs = axis(w);
    const pts = [];
    axis(h).forEach((y, i) => { for (const x of (i % 2 ? xs.slice().reverse() : xs)) pts.push({ x, y }); });
    // A map too narrow for the margins is looked at from its centre.
    if (!pts.length) pts.push({ x: Math.round(w / 2), y: Math.round(h / 2) });
    const me = pos(ws);
    let best = 0;
    pts.forEach((p, i) => { if (dist(p, me) < dist(pts[best], me)) best = i; });
    return [...pts.slice(best), ...pts.slice(0, best)];
  };

  bot.truMaBossLiveNpc = (ws, def) => {
    const ids = [def.npcId, ...(def.npcIds || [])].filter((n) => n > 0);
    const wanted = [...def.npcNames, ...def.names].map(foldText).filter((n) => n.length >= 4);
    const list = bot.liveNpcs(ws).map((n) => ({
      id: numOf(n.instanceId ?? n.id), nid: numOf(n.nid ?? n.templateId ?? n.tid ?? n.npcId ?? n.id), name: String(n.name || ''),
      x: numOf(n.x ?? n.posX), y: numOf(n.y ?? n.posY), busy: !!n.busy,
    })).filter((n) => n.x > 0 || n.y > 0);
    return list.find((n) => ids.includes(n.nid)) ||
      list.find((n) => { const f = foldText(n.name); return f && wanted.some((w) => f === w || f.includes(w) || w.includes(f)); }) ||
      list.find((n) => def.npcId > 0 && n.id === def.npcId && (!n.name || wanted.includes(foldText(n.name)))) || null;
  };
  // The boss dialog arrives through the shared dialog buffer.
  bot.ensureTruMaBossHooks = (ws) => bot.ensureNpcDialogHooks(ws);

  const fresh = (key, def, have) => ({
    key, def, points: null, pointIndex: 0, pointSince: 0, lastMoveAt: 0, clickedAt: 0, clickAttempts: 0, instanceId: 0, dialog: null,
    battleSeen: false, dialogChosenAt: 0, haveAtStart: have, triedLines: [], lineId: -1, pendingLogs: [], foundLogKey: '', sweepRound: 0,
    questPointReached: false, itemBossBattles: 0, bossBattlesNoProgress: 0, busySince: 0, introDone: false, pointLogKey: -1,
  });

  const moveToward = (ws, s, x, y) => {
    if (now() - s.lastMoveAt < MOVE_GAP_MS) return;
    s.lastMoveAt = now();
    try { ws.move.closeTo(x, y); } catch { /* the next order tries again */ }
  };
  const sendClick = (ws, cmd, inst) => {
    const net = safeGet(safeGet(ws, 'game'), 'net') || safeGet(ws, 'net');
    if (isFn(safeGet(net, 'notify'))) net.notify(cmd, [inst]);
    else if (isFn(safeGet(safeGet(ws, 'game'), 'send'))) ws.game.send(cmd, [inst]);
  };
  const resetClick = (s) => Object.assign(s, { clickedAt: 0, clickAttempts: 0, dialog: null, dialogChosenAt: 0, battleSeen: false, points: null, pointIndex: 0, busySince: 0 });

  const disp = (v) => Math.round(numOf(v) / 10);
  const introOf = (label, def, name, have, need, qname, mapName) => {
    if (def.itemBoss) {
      return `👹 [${label}] Vật phẩm ${def.itemName} (${have}/${need}) của nhiệm vụ "${qname}" lấy từ NPC boss ${def.npcNames[0] || name} (NID ${def.npcId}, nguồn: ${def.itemBossSource}) ở [${mapName}]${def.x > 0 ? ` tọa độ hiển thị ${disp(def.x)},${disp(def.y)}` : ''} -> bay tới đúng boss, gặp boss mới hạ cánh xuống đất click đánh, tắt Auto treo máy, Auto chỉ trong trận, không farm quái thường/không tự dừng.`;
    }
    if (def.questX > 0) {
      const line = def.thanTuBoss ? `, kênh nhận nhiệm vụ ${bot.merchantLineLabel ? bot.merchantLineLabel(def.requiredLineId) : `K${def.requiredLineId + 1}`}` : '';
      const how = def.thanTuBoss || def.groundBoss ? 'gặp boss mới hạ cánh xuống đất click đánh' : 'gặp boss click đánh trên không';
      return `👹 [${label}] ${name} là boss ở tọa độ nhiệm vụ [${mapName}] ${def.questDisplayX},${def.questDisplayY}${line} -> bay tới tọa độ boss, ${how}, tắt Auto treo máy, Auto chỉ trong trận.`;
    }
    if (def.groundNpc || def.questBoss) {
      return `👹 [${label}] ${name} là boss nhiệm vụ ghi trong mô tả (không phải quái train thường)${def.npcId ? `, ${def.npcNames[0] || 'NPC'} (NID ${def.npcId})` : ''} ở [${mapName}] -> bay tìm đúng boss, gặp boss mới hạ cánh xuống đất click đánh, tắt Auto treo máy, Auto chỉ trong trận.`;
    }
    return `👹 [${label}] ${name} là NPC boss (NID ${def.npcId}, type BOSS), không phải quái gặp trên đường -> bay quét khắp [${mapName}] tìm NPC rồi click đánh, tắt Auto khi tìm.`;
  };
  // An air boss that will not answer: the next channel, else a stop.
  const airGiveUp = async (ws, cfg, logs, s, label, q, def, name, why) => {
    if (await bot.truMaBossSwitchLine(ws, cfg, logs, s, label)) return R(`[${label}] 🔀 Đang chuyển kênh tìm boss ${name}...`);
    return bot.otherQuestStop(`tru-ma-boss-click:${qidOf(q)}:${def.creatureId}:${bot.currentLineId(ws)}`,
      `[${label}] ${why} Đã thử hết kênh, dừng chẩn đoán.`, logs, label);
  };

  bot.handleTruMaBossStep = async (ws, cfg, logs, q, label, r, mapId, def) => {
    bot.ensureTruMaBossHooks(ws);
    const ground = !bot.flyingBossMap(ws, def.mapId || mapId) && !!(def.groundNpc || def.thanTuBoss || def.groundBoss);
    const bossMap = numOf(def.mapId) || numOf(mapId);
    const mapName = bot.mapNameOf(ws, bossMap);
    const qname = qnameOf(q);
    const name = def.names[0] || r.name;
    const need = numOf(r.need);
    const key = `${qidOf(q)}:${def.creatureId}:${bossMap}:${def.questX},${def.questY}:${foldText(name)}${def.thanTuBoss ? `:K${def.requiredLineId}` : ''}`;
    let s = st().truMaBossSearch;
    if (!s || s.key !== key) {
      s = st().truMaBossSearch = fresh(key, def, numOf(r.have));
      s.lineId = bot.currentLineId(ws);
      logs.push(introOf(label, def, name, numOf(r.have), need, qname, mapName));
    }
    s.def = def;
    const have = numOf(r.have);
    // 3. our own channel switch ends on arrival (a record left behind would hold a later reconnect)
    const sw = safeGet(bot.merchantState, 'switching');
    if (sw && sw.owner === 'tru_ma') {
      const arrival = bot.channelArrival(ws);
      if (arrival === 'arrived') {
        bot.clearChannelSwitch();
        logs.push(`✅ [${label}] Đã sang ${bot.merchantLineLabel ? bot.merchantLineLabel(sw.targetLineId) : `kênh ${sw.targetLineId + 1}`} -> quét tìm boss ${name} trên kênh mới.`);
      } else if (bot.channelSwitchLive() && arrival !== 'wrong') {
        return R(`[${label}] 🔀 Đang chuyển kênh tìm boss ${name}...`);
      } else {
        bot.clearChannelSwitch();
      }
    }
    // A channel change while no click is pending starts the search afresh.
    const line = bot.currentLineId(ws);
    if (line !== s.lineId && !s.clickedAt && (!def.thanTuBoss || line === def.requiredLineId)) {
      s.lineId = line;
      Object.assign(s, { points: null, pointIndex: 0, questPointReached: false, pointLogKey: -1 });
      logs.push(`🔀 [${label}] Đang ở kênh mới, tìm lại boss ${name} từ đầu.`);
    }
    // 4. progress
    if (have > s.haveAtStart) {
      logs.push(`✅ [${label}] Tiến độ ${name} tăng ${s.haveAtStart} -> ${have}/${need}; tìm boss tiếp nếu còn thiếu.`);
      resetClick(s);
      s.haveAtStart = have;
      s.bossBattlesNoProgress = 0;
      s.itemBossBattles = 0;
    }
    // 5. battle
    if (safeGet(ws, 'inBattle')) {
      if (s.clickedAt || s.dialogChosenAt) s.battleSeen = true;
      bot.ensureAutoCombat(ws, logs);
      return R(`[${label}] ⚔️ Đang đánh ${s.battleSeen ? name : 'quái chen ngang'} (${have}/${need})`);
    }
    // 6. after a boss battle without progress
    if (s.battleSeen) {
      if (def.itemBoss) {
        s.itemBossBattles += 1;
        const n = s.itemBossBattles;
        if (n >= ITEM_BOSS_BATTLES_MAX) {
          return bot.otherQuestStop(`item-boss-nodrop:${qidOf(q)}:${def.itemName}`,
            `[${label}] Đã đánh NPC boss ${def.npcNames[0] || name} (NID ${def.npcId}) ${n} trận mà vật phẩm ${def.itemName} vẫn ${have}/${need}. Dừng chẩn đoán, bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh túi đồ để đối chiếu, không đánh lặp vô hạn.`, logs, label);
        }
        logs.push(`🎒 [${label}] Hết trận boss ${name} lần ${n}/5 chưa có ${def.itemName} (${have}/${need}) -> click boss đánh tiếp.`);
      } else {
        s.bossBattlesNoProgress += 1;
        const n = s.bossBattlesNoProgress;
        if (n >= BOSS_LOST_BATTLES_MAX) {
          return bot.otherQuestStop(`boss-lost:${qidOf(q)}:${def.creatureId}`,
            `[${label}] Đã đánh boss ${name} ${n} trận mà tiến độ vẫn ${have}/${need} (có thể thua trận). Dừng để bạn kiểm tra, không đánh lặp vô hạn.`, logs, label);
        }
        logs.push(`↩️ [${label}] Hết trận với boss ${name} nhưng tiến độ vẫn ${have}/${need} (lần ${n}/${BOSS_LOST_BATTLES_MAX}) -> click boss đánh lại.`);
      }
      resetClick(s);
    }
    // 7. out of battle the game's auto mode would roam for monsters
    bot.ensureAutoCombatOff(ws, logs, `🛑 [${label}] Tắt Auto treo máy khi tìm boss ${name} (Auto chỉ bật trong trận).`);
    // 8. a Thần Tu boss lives only on the channel its child was taken on
    if (def.thanTuBoss) {
      const gate = await bot.ensureThanTuBossLine(ws, cfg, logs, label, def, q);
      if (gate) return gate;
    }
    // 9. the boss map
    if (here(ws) !== bossMap) {
      if (bot.teleportGate(ws, bossMap, logs).failed) return R(`[${label}] Bỏ qua [${mapName}] vì dịch chuyển thất bại`);
      bot.silentTeleport(ws, bossMap, logs);
      return R(`[${label}] Đang bay sang [${mapName}] tìm NPC boss ${name}`);
    }
    // 10. a dialog after the click
    const dlg = s.clickedAt ? bot.npcDialogSince(s.clickedAt) : null;
    const ours = dlg && (!dlg.npcId || [def.npcId, ...(def.npcIds || [])].includes(dlg.npcId) || dlg.npcId === s.instanceId ||
      def.npcNames.some((n) => foldText(n).length >= 4 && foldText(dlg.title).includes(foldText(n))));
    if (ours && !s.dialogChosenAt) {
      logs.push(`🧭 [Boss nhiệm vụ] Dialog boss "${dlg.title}" mở: ${dlg.rows.map((x) => `"${x.label}"`).join(', ') || '(không có lựa chọn)'}`);
      const pick = chooseBossChallengeRow(dlg.rows);
      if (!pick) {
        return bot.otherQuestStop(`tru-ma-boss-dialog:${qidOf(q)}:${def.creatureId}`,
          `[${label}] Dialog boss ${name} không có lựa chọn thách đánh (các dòng: ${dlg.rows.map((x) => x.label).join(', ') || 'trống'}). Dừng chẩn đoán, không chọn dòng rút lui.`, logs, label);
      }
      logs.push(`⚔️ [${label}] Chọn "${pick.label}" ở dialog boss ${name} để vào trận.`);
      s.dialogChosenAt = now();
      try { bot.runNpcScript(ws, pick.func); } catch (err) { logs.push(`⚠️ [${label}] Chạy dòng dialog lỗi: ${String(err && err.message || err)}`); s.dialogChosenAt = 0; s.clickedAt = 0; }
      return R(`[${label}] ⚔️ Đã chọn "${pick.label}" với boss ${name}, chờ vào trận...`);
    }
    if (s.dialogChosenAt && now() - s.dialogChosenAt < TRU_MA_BOSS_DIALOG_WAIT_MS) return R(`[${label}] ⚔️ Đã chọn dòng khiêu chiến với boss ${name}, chờ vào trận...`);
    if (s.dialogChosenAt) { s.dialogChosenAt = 0; s.clickedAt = 0; }
    // 11. click waits and limits
    if (s.clickedAt && now() - s.clickedAt < TRU_MA_BOSS_DIALOG_WAIT_MS) return R(`[${label}] 👆 Đã click boss ${name} (lần ${s.clickAttempts}/3), chờ dialog/trận...`);
    const me = pos(ws);
    const live = bot.truMaBossLiveNpc(ws, def);
    if (s.clickedAt && s.clickAttempts >= TRU_MA_BOSS_CLICK_MAX) {
      if (ground) {
        return bot.otherQuestStop(`quest-npc-boss-dialog:${qidOf(q)}:${def.creatureId}`,
          `[${label}] Đã hạ cánh click NPC ${def.npcNames[0] || name} (NID ${def.npcId}) 3 lần ở mặt đất vẫn chưa mở dialog/vào trận cho nhiệm vụ "${qname}". Dừng chẩn đoán tại NPC, không cất cánh lặp; bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm ảnh đứng cạnh NPC để đối chiếu.`, logs, label);
      }
      const where = live ? `boss ở ${disp(live.x)},${disp(live.y)}, nhân vật ở ${disp(me.x)},${disp(me.y)}, cách ${dist(me, live)}` : 'boss đã khuất tầm nhìn';
      logs.push(`⚠️ [${label}] Click boss ${name} 3 lần trên không vẫn chưa mở dialog/vào trận (${where}).`);
      return airGiveUp(ws, cfg, logs, s, label, q, def, name, `Đã click boss ${name} 3 lần trên không vẫn chưa mở dialog/vào trận.`);
    }
    if (s.clickedAt && !ground) {
      logs.push(`⚠️ [${label}] Click boss ${name} lần ${s.clickAttempts}/3 chưa mở dialog (${live ? `boss ở ${disp(live.x)},${disp(live.y)}, nhân vật ở ${disp(me.x)},${disp(me.y)}, cách ${dist(me, live)}` : 'boss khuất tầm nhìn'}) -> thử cách click khác.`);
      s.clickedAt = 0;
    }
    // A busy boss is waited on for a while, then given up.
    if (live && live.busy) {
      if (!s.busySince) s.busySince = now();
      if (now() - s.busySince >= BUSY_MAX_MS) {
        if (!ground) return airGiveUp(ws, cfg, logs, s, label, q, def, name, `NPC boss đang bận quá lâu (${name}).`);
        return bot.otherQuestStop(`boss-busy:${qidOf(q)}:${def.creatureId}`, `[${label}] NPC boss đang bận quá lâu (${name}), dừng để bạn kiểm tra.`, logs, label);
      }
      return R(`[${label}] ⏳ Boss ${name} đang bận chiến đấu, chờ...`);
    }
    s.busySince = 0;
    // 12. ground boss with a known place
    const tableRow = def.npcId ? bot.npcTableRow(def.npcId) : null;
    const point = live ? { x: live.x, y: live.y }
      : !def.groundNpc ? null
        : def.questX > 0 ? { x: def.questX, y: def.questY }
          : def.x > 0 || def.y > 0 ? { x: def.x, y: def.y }
            : tableRow && numOf(tableRow.posX) > 0 ? { x: numOf(tableRow.posX), y: numOf(tableRow.posY) } : null;
    if (ground && (live || def.groundNpc) && !point) bot.questOnce(`boss-nopoint:${key}`, `🗺️ [${label}] Chưa biết chỗ đứng của ${name} (NID ${def.npcId}) -> bay quét khắp [${mapName}] tìm.`, logs);
    if (ground && point) {
      const d = dist(me, point);
      const npcName = (live && live.name) || def.npcNames[0] || name;
      if (s.foundLogKey !== `${point.x},${point.y}`) {
        s.foundLogKey = `${point.x},${point.y}`;
        logs.push(`👹 [${label}] ${live ? npcName : `Boss dưới đất ${name}`} (NID ${def.npcId || (live && live.nid)}) ở [${mapName}] tọa độ hiển thị ${disp(point.x)},${disp(point.y)}, cách ${d} -> bay tới NPC, hạ cánh xuống mới click đánh.`);
      }
      const met = !!live && d <= NPC_INTERACT_DISTANCE;
      const f = bot.ensureNpcTravelFlight(ws, logs, { key: `quest-npc-boss:${qidOf(q)}:${def.npcId}`, npcName, metNpc: met });
      if (!met) {
        moveToward(ws, s, point.x, point.y);
        return R(`[${label}] 🛫 Đang bay tới NPC ${npcName} (cách ${d}), gặp NPC mới hạ cánh`);
      }
      if (!f.proceed) return R(`[${label}] ${f.status}`);
      s.clickAttempts += 1;
      s.clickedAt = now();
      s.instanceId = live.id || def.npcId;
      const cmd = def.thanTuBoss ? (s.clickAttempts === 2 ? 'clickNpc' : 'clickBoss') : (!def.groundNpc && s.clickAttempts === 2 ? 'clickBoss' : 'clickNpc');
      logs.push(`👆 [${label}] Đã hạ cánh gặp ${live.name || name}, click bằng ${cmd} [${s.instanceId}] ở tọa độ hiển thị ${disp(point.x)},${disp(point.y)}, khoảng cách ${d}, đang bay=không (lần ${s.clickAttempts}/3, mặt đất).`);
      try { sendClick(ws, cmd, s.instanceId); } catch (err) { logs.push(`⚠️ [${label}] Gửi ${cmd} lỗi: ${String(err && err.message || err)}`); }
      return R(`[${label}] 👆 Đã click boss ${name} (lần ${s.clickAttempts}/3), chờ dialog/trận...`);
    }
    // 13. an air boss in sight
    if (live) {
      const d = dist(me, live);
      bot.ensureFlightForHunting(ws, bossMap, logs, { forceFly: true, flyReason: `boss ${name}`, autoCombat: false });
      if (d > TRU_MA_BOSS_SAFE_CLICK_DISTANCE) {
        moveToward(ws, s, live.x, live.y, true);
        return R(`[${label}] 🛫 Đang bay sát NPC boss ${name} (cách ${d}, cần <= 180 mới clickBoss)`);
      }
      const info = bot.mapInfoOf(ws, bossMap) || {};
      const snap = bot.flightSnapshot(ws);
      if (info.flyable !== false && !snap.airborne) return R(`[${label}] 🛫 Đang cất cánh để click boss ${name}...`);
      s.clickAttempts += 1;
      s.clickedAt = now();
      s.instanceId = live.id;
      const method = ['clickBoss', 'clickNpc', 'click chuột lên canvas'][Math.min(s.clickAttempts, 3) - 1];
      logs.push(`👆 [${label}] Click boss ${name} bằng ${method} [instance ${live.id}, NID ${live.nid}] ở tọa độ hiển thị ${disp(live.x)},${disp(live.y)}, nhân vật tọa độ hiển thị ${disp(me.x)},${disp(me.y)}, khoảng cách ${d}, đang bay=${snap.airborne ? 'có' : 'không rõ'} (lần ${s.clickAttempts}/3).`);
      try {
        if (s.clickAttempts >= 3) {
          if (!bot.truMaBossCanvasClick(live, me)) logs.push(`⚠️ [${label}] Không tìm thấy canvas của game để click chuột lên boss ${name}.`);
        } else sendClick(ws, method, live.id);
      } catch (err) {
        logs.push(`⚠️ [${label}] Click boss ${name} lỗi: ${String(err && err.message || err)}`);
      }
      return R(`[${label}] 👆 Đã click boss ${name} (lần ${s.clickAttempts}/3), chờ dialog/trận...`);
    }
    // 14. not seen: the quest's place first, then the whole map
    const hasQuestPoint = def.questX > 0 && def.questY > 0;
    bot.ensureFlightForHunting(ws, bossMap, logs, { forceFly: true, flyReason: hasQuestPoint && !s.questPointReached ? `tới tọa độ boss ${name}` : `quét tìm boss ${name}`, autoCombat: false });
    const info = bot.mapInfoOf(ws, bossMap) || {};
    if (info.flyable !== false && !bot.flightSnapshot(ws).airborne) return R(`[${label}] 🛫 Đang cất cánh tìm boss ${name}...`);
    const qp = { x: def.questX, y: def.questY };
    if (hasQuestPoint && !s.questPointReached) {
      const d = dist(me, qp);
      if (d > TRU_MA_BOSS_SAFE_CLICK_DISTANCE) {
        moveToward(ws, s, qp.x, qp.y);
        return R(`[${label}] 🛫 Đang bay tới tọa độ boss ${name} [${mapName}] ${def.questDisplayX},${def.questDisplayY} (cách ${d})`);
      }
      s.questPointReached = true;
      logs.push(`📍 [${label}] Đã tới tọa độ boss ${name} trong nhiệm vụ [${mapName}] ${def.questDisplayX},${def.questDisplayY} (cách điểm ${d}) nhưng chưa thấy boss trong tầm nhìn -> tìm quanh điểm này trước.`);
    }
    if (!s.points) {
      const sweep = bot.truMaBossSweepPoints(ws, bossMap);
      s.points = hasQuestPoint ? questPointSearch(qp, sweep) : sweep;
      s.pointIndex = 0;
      s.pointSince = now();
      s.pointLogKey = -1;
      s.sweepRound += 1;
      if (!hasQuestPoint) logs.push(`🗺️ [${label}] Bắt đầu quét vòng ${s.sweepRound} khắp [${mapName}] tìm NPC boss ${name}: ${s.points.length} điểm, cách nhau khoảng 600.`);
    }
    while (s.pointIndex < s.points.length) {
      const p = s.points[s.pointIndex];
      const d = dist(me, p);
      if (d <= POINT_REACH) { s.pointIndex += 1; s.pointSince = now(); s.lastMoveAt = 0; continue; }
      if (now() - s.pointSince >= TRU_MA_BOSS_POINT_TIMEOUT_MS) {
        logs.push(`⚠️ [${label}] Tới điểm quét ${s.pointIndex + 1}/${s.points.length} chậm (cách ${d}), chuyển điểm tiếp theo, không đứng yên.`);
        s.pointIndex += 1; s.pointSince = now(); s.lastMoveAt = 0;
        continue;
      }
      if (s.pointLogKey !== s.pointIndex) {
        s.pointLogKey = s.pointIndex;
        logs.push(`🔍 [${label}] Quét điểm ${s.pointIndex + 1}/${s.points.length} ở [${mapName}] tọa độ hiển thị ${disp(p.x)},${disp(p.y)} tìm boss ${name}...`);
      }
      moveToward(ws, s, p.x, p.y);
      return R(`[${label}] 🔍 Quét [${mapName}] tìm boss ${name}: điểm ${s.pointIndex + 1}/${s.points.length}`);
    }
    const count = s.points.length;
    if (await bot.truMaBossSwitchLine(ws, cfg, logs, s, label)) return R(`[${label}] 🔀 Đang chuyển kênh tìm boss ${name}...`);
    const detail = def.thanTuBoss ? ` ở kênh nhận nhiệm vụ Thần Tu K${numOf(def.requiredLineId) + 1}` : ` (NID ${def.npcId})`;
    const tried = [...new Set([...s.triedLines, bot.currentLineId(ws)])].join(',');
    return bot.otherQuestStop(`tru-ma-boss-notfound:${qidOf(q)}:${def.creatureId}:${tried}`,
      `[${label}] Đã bay quét hết [${mapName}] (${count} điểm) vẫn không thấy NPC boss ${name}${detail}. Boss có thể chưa hồi/đã bị người khác đánh; dừng chẩn đoán, không đứng yên.`, logs, label);
  };
  void isObj;
}
