// Field bosses ("Boss Dã Ngoại"): on every channel in turn, the bosses of the character's level
// band are found by radar (or by flying over their map), clicked, challenged through their
// dialog and fought with auto-combat; then a recheck wait, working a chosen task meanwhile.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { chooseBossChallengeRow } from '../../services/boss_dialog.js';
import { endAnswer } from '../../services/job_end.js';
import { merchantLineLabel } from '../trade_shops/merchant_text.js';
import CATALOG from '../../data/field_bosses.json' with { type: 'json' };

const LABEL = '👹 [Boss Map]';
const BOSS_BATTLE_CLICK_WINDOW_MS = 15_000;
const RADAR_GAP_MS = 1100;
const RADAR_ANSWER_MS = 5000;
const DIALOG_FRESH_MS = 15_000;
const CLICK_WAIT_MS = 2500;
const CLICK_MAX = 3;
const MOVE_GAP_MS = 2500;
const POINT_REACH = 220;
const POINT_WATCH_MS = 1100;
const POINT_TIMEOUT_MS = 18_000;
const GROUND_MET = 220;
const CLICK_DISTANCE = 200;
const KILL_CHECK_RADIUS = 900;
const FAILED_FIGHTS_MAX = 2;
const BUSY_MAX_MS = 120_000;
const FALLBACK_LINES = [0, 1, 2, 3, 4, 5, 6, 7];
const FLYING = new Set(CATALOG.flying);
// Phases of a wait task that mean it has nothing left to do for now.
const WAIT_TASK_END = ['⛔', 'đã dừng', 'đã xong', 'hoàn tất', 'hết lệnh kỳ', 'chạm trần'];

const freshFieldBossState = () => ({
  stopped: false, stopReason: '', kills: 0, cycles: 0, inBattleSince: 0, battleIsBoss: false, currentTargetKey: '', arrivedAt: 0,
  clickedAt: 0, clickedBossAt: 0, clickAttempts: 0, lastDialogAt: 0, checkedKeys: {}, triedLines: [], nextRecheckAt: 0, lastLineId: -1,
  radarTargetKey: '', radarSentAt: 0, radarFound: null, noRadarLogged: false, sweepPts: [], sweepIdx: 0, sweepMapId: 0, sweepForKey: '',
  pointSince: 0, pointReachedAt: 0, lastMoveAt: 0, failedFights: {}, busySince: 0, waitTaskEnded: false, lastBattleWin: null, lineObjs: {},
  channelOrder: null, fights: 0, losses: 0, finished: false, checked: 0,
});

const stripLevel = (name) => String(name || '').replace(/\s*[([]\s*lv\s*\d+\s*[)\]]\s*$/iu, '').trim();
const clockText = (ms) => {
  const s = Math.max(0, Math.ceil(ms / 1000));
  return s >= 60 ? `${Math.floor(s / 60)}p${String(s % 60).padStart(2, '0')}s` : `${s}s`;
};

export function install(bot) {
  const now = () => bot.clock.now();
  bot.fieldBossState = freshFieldBossState();
  bot.resetFieldBossFlag = () => { bot.fieldBossState = freshFieldBossState(); };
  const st = () => bot.fieldBossState;
  const here = (ws) => numOf(safeGet(ws, 'templateId'));
  const pos = (ws) => {
    const p = safeGet(ws, 'player') || {};
    return { x: numOf(p.posX ?? p.x), y: numOf(p.posY ?? p.y) };
  };
  const dist = (a, b) => Math.round(Math.hypot(a.x - b.x, a.y - b.y));
  const lineLabel = (id) => merchantLineLabel(id, st().lineObjs[id]);
  const K = (ws) => lineLabel(bot.currentLineId(ws));
  const keyOf = (b) => `${b.mapId}:${b.id}`;
  const mapName = (ws, id) => bot.mapNameOf(ws, id);

  // `done`: the sweep did all it was asked (every channel, no recheck); else it could not go on.
  bot.fieldBossStop = (reason, logs, done = false) => {
    const s = st();
    s.stopped = true;
    s.finished = !!done;
    s.stopReason = reason;
    if (Array.isArray(logs)) logs.push(done ? `✅ [Boss Map] Đã xong: ${reason}` : `⛔ [Boss Map] Đã dừng: ${reason}`);
    return endResult(s);
  };
  const endResult = (s) => endAnswer(s.finished ? `[Boss Map] ✅ Đã xong: ${s.stopReason}` : `[Boss Map] ⛔ Đã dừng: ${s.stopReason}`, s.finished, s.stopReason);

  // The fixed list, extended by the NPC table's field-boss rows (type 10, subType "all").
  bot.fieldBossCatalog = () => {
    const out = CATALOG.bosses.map(([id, level, mapId, x, y, name]) => ({ id, level, mapId, x, y, name, layer: FLYING.has(id) ? 3 : 1 }));
    const known = new Set(out.map((b) => b.id));
    for (const r of bot.npcTableRows()) {
      const id = numOf(r.id);
      const mapId = numOf(r.posMapId ?? r.mapId);
      if (known.has(id) || numOf(r.type) !== 10 || String(r.subType) !== 'all' || mapId <= 0 || mapId === 200 || !(numOf(r.level) > 0)) continue;
      known.add(id);
      out.push({ id, level: numOf(r.level), mapId, x: numOf(r.posX), y: numOf(r.posY), name: String(r.name || `Boss #${id}`), layer: numOf(r.layer) === 3 ? 3 : 1 });
    }
    return out;
  };

  // Radar answers land on the game world; a later use reads only answers newer than itself.
  bot.fieldBossRadarHook = (ws) => {
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!isObj(net) || !isFn(safeGet(net, 'onPush')) || safeGet(net, '__fieldBossRadarHooked')) return;
    try {
      net.onPush('onNpcPos', ([arg]) => {
        const entries = Array.isArray(arg) ? arg.filter(isObj) : [];
        ws.__bountyBossRadarRes = { at: bot.clock.now(), entries, empty: !entries.length, viaText: false, text: '' };
      });
      net.onPush('battleEnd', ([b]) => { st().lastBattleWin = isObj(b) && b.win === false ? false : true; });
      net.__fieldBossRadarHooked = true;
    } catch {
      // Without the hook the sweep still finds the bosses.
    }
  };

  const liveOf = (ws, boss) => {
    const want = foldText(stripLevel(boss.name));
    return bot.liveNpcs(ws).map((n) => ({
      raw: n, id: numOf(n.instanceId ?? n.id), nid: numOf(n.nid ?? n.templateId ?? n.tid ?? n.npcId), name: String(n.name || ''),
      x: numOf(n.x ?? n.posX), y: numOf(n.y ?? n.posY), layer: numOf(n.layer), busy: !!n.busy,
    })).find((n) => n.nid === boss.id || (want.length >= 4 && foldText(n.name).includes(want))) || null;
  };

  // Each boss looked at counts, so a sweep that finds none still shows it gets on.
  const markChecked = (s, boss) => {
    if (!s.checkedKeys[keyOf(boss)]) s.checked += 1;
    s.checkedKeys[keyOf(boss)] = true;
  };
  const markDone = (ws, boss, s) => {
    markChecked(s, boss);
    if (s.currentTargetKey === keyOf(boss)) clearTarget(s);
  };
  const clearTarget = (s) => Object.assign(s, {
    currentTargetKey: '', clickedAt: 0, clickAttempts: 0, radarTargetKey: '', radarSentAt: 0, radarFound: null, sweepPts: [], sweepIdx: 0,
    sweepForKey: '', pointSince: 0, pointReachedAt: 0, busySince: 0, arrivedAt: 0,
  });

  const moveToward = (ws, x, y) => {
    const s = st();
    if (now() - s.lastMoveAt < MOVE_GAP_MS && safeGet(safeGet(ws, 'move'), 'target')) return;
    if (now() - s.lastMoveAt < MOVE_GAP_MS) return;
    s.lastMoveAt = now();
    try { ws.move.closeTo(x, y); } catch { /* the next order tries again */ }
  };

  // The channels to walk: open, not full, ordinary (no guild or auction channel), by id.
  const channelOrder = async (ws) => {
    const list = await bot.readChannels(ws);
    if (!list) return FALLBACK_LINES.slice();
    for (const l of list) st().lineObjs[l.id] = l;
    return list.filter((l) => !bot.channelBlock(l) && !l.guild && !l.auction).map((l) => l.id);
  };

  bot.fieldBossSwitchLine = async (ws, cfg, logs, s) => {
    if (!bot.channelHost(ws)) return false;
    const cur = bot.currentLineId(ws);
    if (!s.triedLines.includes(cur)) s.triedLines.push(cur);
    const order = await channelOrder(ws);
    const next = order.find((id) => !s.triedLines.includes(id));
    if (next === undefined) return false;
    s.triedLines.push(next);
    s.checkedKeys = {};
    clearTarget(s);
    logs.push(`🔀 [Boss Map] Đã quét hết boss ở ${lineLabel(cur)} -> tự chuyển sang ${lineLabel(next)} (đã quét ${s.triedLines.length - 1}/${order.length} kênh)!`);
    bot.startChannelSwitch(ws, { owner: 'field_boss', label: 'Boss Map', lineId: next, lineObj: st().lineObjs[next] || { id: next } });
    return true;
  };

  const sweepPoints = (ws, boss, remaining) => {
    const s = st();
    if (s.radarFound && s.radarFound.key === keyOf(boss)) return [{ x: s.radarFound.x, y: s.radarFound.y }];
    const info = safeGet(safeGet(ws, 'stage'), 'mapInfo') || bot.mapInfoOf(ws, boss.mapId) || {};
    const w = numOf(info.width) > 0 ? Math.max(1200, numOf(info.width)) : 2400;
    const h = numOf(info.height) > 0 ? Math.max(900, numOf(info.height)) : 1600;
    const pts = [{ x: boss.x, y: boss.y }];
    for (const b of remaining) if (b.mapId === boss.mapId && b.id !== boss.id) pts.push({ x: b.x, y: b.y });
    for (const [fx, fy] of [[0.25, 0.3], [0.75, 0.3], [0.75, 0.72], [0.25, 0.72]]) pts.push({ x: Math.round(w * fx), y: Math.round(h * fy) });
    return pts;
  };

  // After a battle that followed a boss click: a kill only when the boss is gone from its place
  // and the battle was not lost; anything else is a failed fight.
  const afterBattle = (ws, logs, s) => {
    const boss = s.battleIsBoss ? targetOf(s) : null;
    s.inBattleSince = 0;
    s.battleIsBoss = false;
    if (!boss) return;
    s.fights += 1;
    const live = liveOf(ws, boss);
    const stillThere = live && Math.hypot(live.x - boss.x, live.y - boss.y) <= KILL_CHECK_RADIUS;
    if (s.lastBattleWin !== false && !stillThere) {
      s.kills += 1;
      markDone(ws, boss, s);
      logs.push(`✅ ${LABEL} Đã hạ xong Boss Dã Ngoại (tổng ${s.kills} boss trong phiên) -> tìm boss kế tiếp!`);
      return;
    }
    s.losses += 1;
    const k = `${bot.currentLineId(ws)}:${keyOf(boss)}`;
    s.failedFights[k] = numOf(s.failedFights[k]) + 1;
    logs.push(`⚠️ ${LABEL} Trận vừa rồi chưa hạ được ${boss.name} (thua/trận khác) (lần ${s.failedFights[k]}/${FAILED_FIGHTS_MAX}).`);
    Object.assign(s, { clickedAt: 0, clickAttempts: 0, clickedBossAt: 0 });
    if (s.failedFights[k] >= FAILED_FIGHTS_MAX) markDone(ws, boss, s);
  };
  let catalogCache = [];
  const targetOf = (s) => catalogCache.find((b) => keyOf(b) === s.currentTargetKey) || null;

  const waitStep = async (ws, cfg, logs, s) => {
    const left = s.nextRecheckAt - now();
    const task = String(cfg.bossWaitTask || 'stop');
    const time = clockText(left);
    if (task === 'stop' || task === 'field_boss_only') {
      return { phase: `[Boss Map] ⏳ Hết boss các kênh, tự quét lại sau ${time} (đã hạ ${s.kills} boss)...` };
    }
    // A wait task that ran out of work is not called again in this wait, and its end words never
    // reach this job's phase.
    if (!s.waitTaskEnded) {
      const inner = await bot.runTaskMode(ws, cfg, logs, task);
      const phase = String((inner && inner.phase) || '');
      const low = phase.toLowerCase();
      if (!WAIT_TASK_END.some((w) => low.includes(w))) {
        return { activeTask: (inner && inner.activeTask) || task, phase: `[Boss Map chờ quét lại (${time}) -> ${task}] ${phase}` };
      }
      s.waitTaskEnded = true;
      logs.push(`💤 ${LABEL} Việc chờ ${task} đã hết việc -> chỉ chờ tới giờ quét lại Boss Dã Ngoại.`);
    }
    return { phase: `[Boss Map] ⏳ Chờ quét lại sau ${time} (việc chờ ${task} đã hết việc)` };
  };

  bot.stepFieldBoss = async (ws, cfg, logs) => {
    const s = st();
    bot.ensureNpcDialogHooks(ws);
    bot.fieldBossRadarHook(ws);
    if (s.stopped) return endResult(s);
    if (!bot.cachedNpcTable && isFn(bot.ensureTables)) await bot.ensureTables(ws);
    catalogCache = bot.fieldBossCatalog();

    // 2. battles
    if (safeGet(ws, 'inBattle')) {
      if (!s.inBattleSince) {
        s.inBattleSince = now();
        s.battleIsBoss = !!s.clickedBossAt && now() - s.clickedBossAt < BOSS_BATTLE_CLICK_WINDOW_MS;
        s.lastBattleWin = null;
      }
      bot.ensureAutoCombat(ws, logs);
      return {
        phase: s.battleIsBoss
          ? `[Boss Map] ⚔️ Đang đánh Boss Dã Ngoại (đã hạ ${s.kills} boss)...`
          : '[Boss Map] ⚔️ Đang đánh quái dọc đường, xong sẽ bay tiếp tới Boss...',
      };
    }
    if (s.inBattleSince) afterBattle(ws, logs, s);
    // Out of battle the game's auto mode would roam for monsters while the bot flies to a boss.
    bot.ensureAutoCombatOff(ws, logs, `🛑 ${LABEL} Ngoài trận tắt Auto treo máy để bay thẳng tới boss.`);

    // 3. this mode's channel switch
    const sw = safeGet(bot.merchantState, 'switching');
    if (sw && sw.owner === 'field_boss') {
      const arrival = bot.channelArrival(ws);
      if (arrival === 'arrived') {
        bot.clearChannelSwitch();
        logs.push(`✅ ${LABEL} Đã sang ${lineLabel(sw.targetLineId)} -> bắt đầu quét boss trên kênh mới!`);
      } else if (bot.channelSwitchLive()) {
        return { phase: `[Boss Map] 🔀 Đang chuyển sang ${lineLabel(sw.targetLineId)}...` };
      } else {
        bot.clearChannelSwitch();
      }
    }
    const line = bot.currentLineId(ws);
    if (s.lastLineId !== line) {
      s.lastLineId = line;
      clearTarget(s);
    }

    // 4. waiting for the recheck
    if (s.nextRecheckAt) {
      if (now() < s.nextRecheckAt) return waitStep(ws, cfg, logs, s);
      s.nextRecheckAt = 0;
      s.waitTaskEnded = false;
      s.triedLines = [];
      s.checkedKeys = {};
      s.failedFights = {};
      s.cycles += 1;
      logs.push(`🔄 ${LABEL} Đến giờ tự kiểm tra lại (vòng #${s.cycles}) -> bắt đầu quét lại Boss Dã Ngoại từ kênh hiện tại!`);
    }

    // 5. candidates
    const level = numOf(safeGet(safeGet(ws, 'player'), 'level'));
    const delta = Math.max(1, numOf(cfg.bossLevelDelta) || 10);
    const banded = cfg.bossLevelFilter === false || level <= 0 ? catalogCache : catalogCache.filter((b) => Math.abs(b.level - level) <= delta);
    if (!banded.length) {
      return bot.fieldBossStop(`không có Boss Dã Ngoại nào trong phạm vi ±${delta} cấp so với nhân vật (Lv${level}). Hãy tắt lọc cấp hoặc tăng khoảng chênh lệch.`, logs);
    }
    const remaining = banded.filter((b) => !s.checkedKeys[keyOf(b)])
      .sort((a, b) => (b.mapId === here(ws)) - (a.mapId === here(ws)) || b.level - a.level);

    // 6. nothing left on this channel
    if (!remaining.length) {
      if (cfg.bossSwitchChannel !== false && await bot.fieldBossSwitchLine(ws, cfg, logs, s)) {
        return { phase: `[Boss Map] 🔀 Đang chuyển sang ${lineLabel(safeGet(bot.merchantState, 'switching')?.targetLineId ?? 0)}...` };
      }
      const minutes = cfg.bossRecheckMinutes === undefined || cfg.bossRecheckMinutes === null || cfg.bossRecheckMinutes === '' ? 10 : numOf(cfg.bossRecheckMinutes);
      if (minutes <= 0) return bot.fieldBossStop(`đã quét hết Boss Dã Ngoại ở tất cả các kênh (tổng hạ ${s.kills} boss).`, logs, true);
      s.nextRecheckAt = now() + minutes * 60_000;
      const at = bot.clockTimeText ? bot.clockTimeText(s.nextRecheckAt) : new Date(s.nextRecheckAt).toTimeString().slice(0, 8);
      logs.push(`⏳ ${LABEL} Đã quét hết Boss Dã Ngoại ở tất cả kênh (đã hạ ${s.kills} boss) -> hẹn tự quét lại sau ${minutes} phút (lúc ${at})!`);
      return { phase: `[Boss Map] ⏳ Đã quét hết các kênh, hẹn tự quét lại lúc ${at}...` };
    }

    // 7. target
    let boss = remaining.find((b) => keyOf(b) === s.currentTargetKey) || null;
    if (!boss) {
      boss = remaining[0];
      clearTarget(s);
      s.currentTargetKey = keyOf(boss);
    }

    // 9. a fresh dialog after the last click
    const dlg = s.clickedAt ? bot.npcDialogSince(s.clickedAt) : null;
    if (dlg && now() - dlg.at <= DIALOG_FRESH_MS && dlg.at > s.lastDialogAt) {
      s.lastDialogAt = dlg.at;
      const row = chooseBossChallengeRow(dlg.rows);
      if (!row) {
        logs.push(`⚠️ ${LABEL} Dialog của ${boss.name} không có dòng khiêu chiến (các dòng: ${dlg.rows.map((r) => `"${r.label}"`).join(', ') || 'trống'}) -> không chọn dòng rút lui, tính là click hỏng.`);
        s.clickedAt = now() - CLICK_WAIT_MS;
      } else {
        logs.push(`⚔️ ${LABEL} Chọn "${row.label}" khiêu chiến ${boss.name} tại [${mapName(ws, boss.mapId)}] (${K(ws)})!`);
        try { bot.runNpcScript(ws, row.func); } catch (err) { logs.push(`⚠️ ${LABEL} Chạy dòng dialog lỗi: ${String(err && err.message || err)}`); }
        s.clickedBossAt = now();
        return { phase: `[Boss Map] ⚔️ Đang vào trận với ${boss.name}...` };
      }
    }

    // 8. radar
    const counts = isFn(bot.merchantRadarCounts) ? bot.merchantRadarCounts(ws) : { total: 0 };
    const radarLeft = numOf(counts.total);
    const useRadar = cfg.bossUseRadar !== false && radarLeft > 0;
    if (cfg.bossUseRadar !== false && radarLeft <= 0 && !s.noRadarLogged) {
      s.noRadarLogged = true;
      logs.push(`⚠️ ${LABEL} Không tìm thấy item Rada trong túi -> tạm chuyển sang bay quét map tìm boss như cũ.`);
    }
    if (useRadar && !(s.radarFound && s.radarFound.key === keyOf(boss)) && s.radarTargetKey !== `${keyOf(boss)}:done`) {
      const res = ws.__bountyBossRadarRes;
      if (s.radarTargetKey === keyOf(boss) && s.radarSentAt) {
        // Only an entry that names this boss (when it names any) answers this use.
        const fresh = res && res.at >= s.radarSentAt;
        const entry = fresh ? res.entries.find((e) => {
          const nid = numOf(e.npcId ?? e.nid);
          return nid ? nid === boss.id : !e.name || foldText(e.name).includes(foldText(stripLevel(boss.name)));
        }) : null;
        if (entry) {
          const m = numOf(entry.posMapId ?? entry.mapId) || boss.mapId;
          const x = numOf(entry.posX ?? entry.x);
          const y = numOf(entry.posY ?? entry.y);
          s.radarFound = { key: keyOf(boss), mapId: m, x, y };
          s.radarTargetKey = `${keyOf(boss)}:done`;
          logs.push(`📡 ${LABEL} Rada phát hiện ${boss.name} tại [${mapName(ws, m)}] (${Math.round(x / 10)},${Math.round(y / 10)}) (${K(ws)}) -> dịch chuyển thẳng tới đánh!`);
        } else if ((fresh && res.empty) || now() - s.radarSentAt >= RADAR_ANSWER_MS) {
          markDone(ws, boss, s);
          logs.push(`📡 ${LABEL} Rada báo ${boss.name} không có / chưa hồi ở ${K(ws)} -> bỏ qua ngay (còn ${remaining.length - 1} boss).`);
          return { phase: `[Boss Map] 📡 ${boss.name} không có ở ${K(ws)}, dò boss tiếp...` };
        } else {
          return { phase: `[Boss Map] 📡 Đang chờ Rada báo vị trí ${boss.name} trên ${K(ws)}...` };
        }
      } else if (now() - s.radarSentAt >= RADAR_GAP_MS) {
        s.radarTargetKey = keyOf(boss);
        s.radarSentAt = now();
        try { ws.net.notify('useRadar', [boss.id]); } catch { /* no answer: the time-out marks it */ }
        return { phase: `[Boss Map] 📡 Đang dùng Rada dò ${boss.name} trên ${K(ws)} (còn ${radarLeft} rada)...` };
      } else {
        return { phase: `[Boss Map] 📡 Đang dùng Rada dò ${boss.name} trên ${K(ws)} (còn ${radarLeft} rada)...` };
      }
    }

    // 10. the boss map
    const targetMap = (s.radarFound && s.radarFound.key === keyOf(boss) && s.radarFound.mapId) || boss.mapId;
    if (here(ws) !== targetMap) {
      if (bot.teleportGate(ws, targetMap, logs).failed) {
        markDone(ws, boss, s);
        logs.push(`⚠️ ${LABEL} Không dịch chuyển tới [${mapName(ws, targetMap)}] (map ${targetMap}) được -> bỏ qua ${boss.name} trên kênh này.`);
        return { phase: `[Boss Map] Bỏ qua ${boss.name}, chọn boss kế tiếp...` };
      }
      bot.silentTeleport(ws, targetMap, logs);
      return { phase: `[Boss Map] 🚀 Đang dịch chuyển tới [${mapName(ws, targetMap)}] đánh ${boss.name} (${K(ws)} · còn ${remaining.length} boss)...` };
    }
    if (!s.arrivedAt) s.arrivedAt = now();

    // 11. a live boss in sight: the target, else another boss of this map
    let live = liveOf(ws, boss);
    if (!live) {
      for (const b of remaining) {
        if (b.mapId !== here(ws) || b === boss) continue;
        const l = liveOf(ws, b);
        if (l) {
          clearTarget(s);
          s.currentTargetKey = keyOf(b);
          s.arrivedAt = now();
          boss = b;
          live = l;
          break;
        }
      }
    }
    const me = pos(ws);
    if (live) {
      const flying = boss.layer === 3 || live.layer === 3;
      const d = dist(me, live);
      if (flying) bot.ensureFlightForHunting(ws, here(ws), logs, { forceFly: true, flyReason: 'boss bay', autoCombat: false });
      else {
        const f = bot.ensureNpcTravelFlight(ws, logs, { key: `field-boss:${keyOf(boss)}`, npcName: boss.name, metNpc: d <= GROUND_MET });
        if (!f.proceed) return { phase: `[Boss Map] ${f.status}` };
      }
      if (d > CLICK_DISTANCE) {
        moveToward(ws, live.x, live.y);
        return { phase: `[Boss Map] 🛫 Đang bay tới ${boss.name} (cách ${d})...` };
      }
      if (live.busy) {
        if (!s.busySince) s.busySince = now();
        if (now() - s.busySince >= BUSY_MAX_MS) {
          markDone(ws, boss, s);
          logs.push(`⚠️ ${LABEL} ${boss.name} bận quá lâu (người khác đang đánh) -> bỏ qua trên kênh này.`);
          return { phase: `[Boss Map] Bỏ qua ${boss.name} (đang bận), chọn boss kế tiếp...` };
        }
        return { phase: `[Boss Map] ⏳ ${boss.name} đang bận chiến đấu, chờ...` };
      }
      s.busySince = 0;
      if (s.clickedAt && now() - s.clickedAt < CLICK_WAIT_MS) return { phase: `[Boss Map] 👆 Đã click ${boss.name} (lần ${s.clickAttempts}/${CLICK_MAX}), chờ dialog...` };
      if (s.clickAttempts >= CLICK_MAX) {
        markDone(ws, boss, s);
        logs.push(`⚠️ ${LABEL} Đã click ${boss.name} ${CLICK_MAX} lần nhưng không vào trận (có thể người khác đang đánh) -> bỏ qua điểm này.`);
        return { phase: `[Boss Map] Bỏ qua ${boss.name}, chọn boss kế tiếp...` };
      }
      s.clickAttempts += 1;
      s.clickedAt = now();
      logs.push(`⚔️ ${LABEL} Phát hiện ${boss.name}${flying ? ' [Boss Bay]' : ' [Boss Đất]'} tại [${mapName(ws, boss.mapId)}] (${K(ws)}) -> Click khiêu chiến (lần ${s.clickAttempts}/${CLICK_MAX})!`);
      try {
        if (isFn(safeGet(safeGet(ws, 'game'), 'clickNpc'))) ws.game.clickNpc(live.id);
        else ws.net.notify('clickNpc', [live.id]);
      } catch { /* counted as a click */ }
      return { phase: `[Boss Map] 👆 Đã click ${boss.name} (lần ${s.clickAttempts}/${CLICK_MAX}), chờ dialog...` };
    }

    // 12. not in sight: sweep
    bot.ensureFlightForHunting(ws, here(ws), logs, { forceFly: true, flyReason: 'quét tìm boss', autoCombat: false });
    if (s.sweepForKey !== keyOf(boss) || s.sweepMapId !== here(ws)) {
      Object.assign(s, { sweepPts: sweepPoints(ws, boss, remaining), sweepIdx: 0, sweepForKey: keyOf(boss), sweepMapId: here(ws), pointSince: now(), pointReachedAt: 0 });
    }
    while (s.sweepIdx < s.sweepPts.length) {
      const p = s.sweepPts[s.sweepIdx];
      const d = dist(me, p);
      if (d <= POINT_REACH && !s.pointReachedAt) s.pointReachedAt = now();
      const watched = s.pointReachedAt && now() - s.pointReachedAt >= POINT_WATCH_MS;
      const late = now() - s.pointSince >= POINT_TIMEOUT_MS;
      if (!watched && !late) {
        if (!s.pointReachedAt) moveToward(ws, p.x, p.y);
        return { phase: `[Boss Map] 🔍 Bay quét [${mapName(ws, here(ws))}] tìm ${boss.name}: điểm ${s.sweepIdx + 1}/${s.sweepPts.length} (${K(ws)})...` };
      }
      if (late && !watched) logs.push(`⚠️ ${LABEL} Tới điểm quét ${s.sweepIdx + 1}/${s.sweepPts.length} chậm (cách ${d}), chuyển điểm tiếp theo.`);
      s.sweepIdx += 1;
      s.pointSince = now();
      s.pointReachedAt = 0;
      s.lastMoveAt = 0;
    }
    if (s.radarFound && s.radarFound.key === keyOf(boss)) {
      markDone(ws, boss, s);
      logs.push(`💨 ${LABEL} Tới tọa độ Rada của ${boss.name} tại [${mapName(ws, here(ws))}] (${K(ws)}) nhưng boss vừa biến mất/đã bị hạ -> dò boss tiếp!`);
    } else {
      const onMap = remaining.filter((b) => b.mapId === here(ws));
      for (const b of onMap) markChecked(s, b);
      clearTarget(s);
      logs.push(`💨 ${LABEL} Đã bay quét toàn bộ [${mapName(ws, here(ws))}] (${K(ws)}) không thấy boss nào (${onMap.length} boss) -> chuyển map/kênh kế tiếp!`);
    }
    return { phase: `[Boss Map] Dò boss kế tiếp (${K(ws)})...` };
  };

  bot.fieldBossStats = () => {
    const s = st();
    return {
      kills: s.kills, cycles: s.cycles, fights: s.fights, losses: s.losses, checked: s.checked, stopped: s.stopped,
      stopReason: s.stopReason, triedLines: s.triedLines.slice(),
    };
  };

  bot.registerTask('field_boss_only', { stepNamesTask: true, step: (ws, cfg, logs) => bot.stepFieldBoss(ws, cfg, logs) });
}
