// Quest pet catching: travel to the wanted pet's wild map, patrol with auto-combat off, and in a
// battle that holds the pet order the catch each turn while the companion defends; battles
// without it are ended by auto-combat. Pets are never released or sold.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { collectionValues } from '../../services/table_shapes.js';
import { isLineLabel, isLoopLabel, qidOf, qnameOf } from './quest_rules.js';

export const BATTLE_ACTION_CATCH = -70;
export const BATTLE_ACTION_DEFENCE = -20;
export const UNIT_CHAR = 2;
export const UNIT_CREATURE = 12;
export const UNIT_PET = 39;
export const CATCH_LEVEL_GAP = 5;
export const PET_CATCH_MAX_ATTEMPTS_PER_BATTLE = 20;
export const PET_NO_TARGET_MAX_BATTLES = 30;
export const PET_BATTLE_READ_GRACE_MS = 8000;
export const BATTLE_POS_X = [225, 282, 168, 347, 111, 306, 364, 249, 431, 184, 685, 628, 744, 567, 810, 602, 546, 663, 491, 728];
const PET_ASIDE_MS = 30 * 60_000;
// A search meets battles without its pet every few seconds: the line saying so is written for
// the first of them and then at most this often, with the count so far.
export const PET_NO_TARGET_LOG_GAP_MS = 5 * 60_000;
const ASIDE_PHASE = 'tạm bỏ qua';
// Where a request for the log sends the player: the logs tab's copy button.
const SEND_LOG = 'bấm "📋 Sao chép nhật ký" ở thẻ Nhật ký rồi gửi kèm';

/** True when the slot stands on the enemy side; a guest side sees the field flipped. */
export function isBattleLeftSide(slot, guest) {
  const s = Number(slot);
  if (!Number.isInteger(s) || s < 0 || s > 19) return false;
  const placed = guest ? (s < 10 ? s + 10 : s - 10) : s;
  return BATTLE_POS_X[placed] < 450;
}

const cutName = (name) => String(name ?? '').split('【')[0].trim();

/** The battle's units as plain rows, or null when no stage is readable. */
export function readBattleUnits(ws) {
  const battle = safeGet(ws, 'battle');
  const stage = safeGet(battle, 'stage') || safeGet(battle, 'view');
  if (!isObj(stage)) return null;
  const guest = !!safeGet(safeGet(stage, 'field'), 'guest');
  const units = [];
  for (const v of collectionValues(safeGet(stage, 'units'))) {
    const u = safeGet(v, 'unit');
    if (!isObj(u)) continue;
    const hp = numOf(safeGet(v, 'hp') ?? u.hp);
    const hpMax = numOf(safeGet(v, 'hpMax') ?? u.hpMax);
    const battleId = numOf(u.battleId);
    const deadFlag = safeGet(v, 'dead') ?? u.dead;
    units.push({
      battleId, type: numOf(u.type), id: numOf(u.id), cid: numOf(u.cid), name: cutName(u.name), level: numOf(u.level), hp, hpMax,
      dead: deadFlag === undefined ? hp <= 0 : !!deadFlag || hp <= 0,
      visible: (safeGet(v, 'visible') ?? u.visible) !== false,
      leftSide: isBattleLeftSide(battleId, guest),
    });
  }
  if (!units.length) return null;
  return { stage, guest, units };
}

/** One line per enemy for the logs. */
export function petEnemySummary(units) {
  const enemies = (units || []).filter((u) => u.leftSide);
  if (!enemies.length) return 'không đọc được địch phía đối diện';
  return enemies.map((u) => `#${u.id} ${u.name} type=${u.type} lv=${u.level} hp=${u.hp}/${u.hpMax} slot=${u.battleId}${u.dead ? ' (chết)' : ''}`).join('; ');
}

const freshPetCatchState = () => ({
  questKey: '', questId: 0, questName: '', label: '', petId: 0, petName: '', have: 0, need: 0, mapId: 0, mapName: '',
  phase: '', lastResult: '', attempts: 0, noTargetBattles: 0, wasInBattle: false, stageRef: null, battleHadTarget: false,
  battleCountedNoTarget: false, haveAtBattleStart: 0, searchingLogKey: '', nameMatchLogKey: '', autoRoundLogKey: '',
  unreadableSince: 0, restoredKey: '', battleOnMap: false, levelLogKey: '', autoOffLogKeys: {}, noTargetLogKey: '', noTargetLogAt: 0,
});

export function install(bot) {
  const now = () => bot.clock.now();
  const here = (ws) => numOf(safeGet(ws, 'templateId'));
  const R = (phase, extra) => bot.questResult(phase, extra);
  bot.petCatchState = freshPetCatchState();
  bot.resetPetCatchState = () => { bot.petCatchState = freshPetCatchState(); };
  bot.isBattleLeftSide = isBattleLeftSide;
  bot.readBattleUnits = readBattleUnits;
  bot.petEnemySummary = petEnemySummary;

  const autoOn = (ws) => !!safeGet(safeGet(safeGet(ws, 'game'), 'auto'), 'auto');
  const playerLevel = (ws) => numOf(safeGet(safeGet(ws, 'player'), 'level') ?? safeGet(safeGet(safeGet(ws, 'game'), 'player'), 'level'));
  const playerId = (ws) => numOf(safeGet(safeGet(ws, 'player'), 'id') ?? safeGet(safeGet(safeGet(ws, 'game'), 'player'), 'id'));

  const diagnostics = (ws, q, s) =>
    `questId=${s.questId}, nhiệm vụ="${s.questName}", pet đích=${s.petName} (#${s.petId}) ${s.have}/${s.need}, map=${s.mapName || '?'} (${s.mapId || '?'}), ${bot.questDiagText(q, ws)}`;

  // Every pet stop leaves auto-combat on, so a battle in progress still ends and the game is not
  // left without its auto mode after the job.
  const stop = (ws, logs, label, key, text) => {
    const s = bot.petCatchState;
    s.phase = 'đã dừng';
    s.lastResult = text;
    bot.ensureAutoCombat(ws, logs, '⚔️ [Bắt Pet] Dừng bắt pet -> bật lại Auto chiến đấu.');
    return bot.otherQuestStop(key, text, logs, label);
  };

  const petMaps = (ws, q, petId) => {
    const maps = bot.findMapsForCreature(petId);
    const posMap = numOf(safeGet(safeGet(q, 'pos'), 'map') ?? safeGet(safeGet(safeGet(q, 'data'), 'pos'), 'map'));
    if (posMap > 0 && !maps.includes(posMap) && bot.isFieldMonsterMap(ws, posMap)) maps.push(posMap);
    return maps;
  };

  // The wanted pet among the living enemies: by template id, else by name.
  const findTarget = (units, s, logs) => {
    const live = units.filter((u) => u.leftSide && !u.dead && u.hp > 0 && u.visible && (u.type === UNIT_CREATURE || u.type === UNIT_PET));
    const byId = live.find((u) => u.id === s.petId);
    if (byId) return byId;
    const want = foldText(s.petName);
    const byName = want ? live.find((u) => foldText(u.name) === want) : null;
    if (byName && s.nameMatchLogKey !== s.questKey) {
      s.nameMatchLogKey = s.questKey;
      logs.push(`🧭 [Bắt Pet] Nhận diện pet đích theo TÊN "${byName.name}" (slot=${byName.battleId}, id=${byName.id}, type=${byName.type}) vì ID trong trận khác ID nhiệm vụ #${s.petId}; hãy ${SEND_LOG} ảnh trận để đối chiếu. Địch: ${petEnemySummary(units)}.`);
    }
    return byName || null;
  };

  const countNoTarget = (ws, logs, label, q, s, units, why) => {
    if (!s.battleCountedNoTarget && s.battleOnMap) {
      s.battleCountedNoTarget = true;
      s.noTargetBattles += 1;
      const logKey = `${s.questKey}:${s.mapId}:${why ? 'level' : 'none'}`;
      if (s.noTargetLogKey !== logKey || now() - s.noTargetLogAt >= PET_NO_TARGET_LOG_GAP_MS) {
        const count = s.noTargetLogKey === logKey ? ` (${s.noTargetBattles} trận liên tiếp chưa gặp)` : '';
        s.noTargetLogKey = logKey;
        s.noTargetLogAt = now();
        logs.push((why || `⚔️ [Bắt Pet] Trận này không có ${s.petName} (#${s.petId}) -> BẬT Auto giết quái để kết thúc trận nhanh, hết trận tắt auto tìm tiếp. Địch trong trận: ${petEnemySummary(units)}.`) + count);
      }
      if (s.noTargetBattles >= PET_NO_TARGET_MAX_BATTLES) return noTargetLimit(ws, logs, label, q, s, units);
    }
    // The battle line above already says auto-combat goes on.
    bot.ensureAutoCombat(ws, s.battleCountedNoTarget ? null : logs);
    s.phase = 'trận không có pet';
    return R(`[Bắt Pet] [${label}] ⚔️ Trận không có ${s.petName}, auto giết quái (${s.noTargetBattles} trận liên tiếp chưa gặp pet)`);
  };

  // The battle limit without the pet: in the main and side lines the quest is set aside so the
  // line goes on with other quests; a loop child has no other quest and stops (one key per
  // quest, so later battles add no new stop).
  const noTargetLimit = (ws, logs, label, q, s, units) => {
    const lv = s.levelLogKey ? ` (gặp ${s.petName} nhưng cấp pet cao hơn giới hạn bắt: ${s.levelLogKey})` : '';
    const n = s.noTargetBattles;
    const lastEnemies = petEnemySummary(units);
    if (isLoopLabel(label)) {
      return stop(ws, logs, label, `pet-no-target:${s.questKey}`,
        `[Bắt Pet] [${label}] Đã ${n} trận liên tiếp tại [${s.mapName}] không gặp ${s.petName} (#${s.petId})${lv}. Dừng chẩn đoán (có thể sai map/loài pet), hãy ${SEND_LOG} ảnh sổ nhiệm vụ + ảnh trận (${diagnostics(ws, q, s)}; địch trận gần nhất: ${lastEnemies}).`);
    }
    Object.assign(s, { phase: ASIDE_PHASE, lastResult: `${n} trận không gặp pet`, noTargetBattles: 0, levelLogKey: '', mapId: 0 });
    bot.ensureAutoCombat(ws, null);
    return bot.setQuestAside(q, PET_ASIDE_MS, `${n} trận không gặp pet`, logs,
      `⏭️ [Bắt Pet] [${label}] Đã ${n} trận liên tiếp tại [${s.mapName}] không gặp ${s.petName} (#${s.petId})${lv} -> bật lại Auto chiến đấu, tạm bỏ qua nhiệm vụ "${s.questName}" 30 phút để làm tiếp nhiệm vụ khác (có thể sai map/loài pet; nếu lặp lại, hãy ${SEND_LOG} ảnh sổ nhiệm vụ + ảnh trận; địch trận gần nhất: ${lastEnemies}).`,
      `[${label}] Tạm bỏ qua "${s.questName}": ${n} trận không gặp ${s.petName}`);
  };

  const battleStep = (ws, logs, label, q, s) => {
    const read = readBattleUnits(ws);
    if (!read) {
      if (!s.unreadableSince) s.unreadableSince = now();
      if (now() - s.unreadableSince >= PET_BATTLE_READ_GRACE_MS) {
        return stop(ws, logs, label, `pet-unreadable:${s.questKey}`,
          `[Bắt Pet] [${label}] Không đọc được danh sách địch trong trận sau ${PET_BATTLE_READ_GRACE_MS / 1000} giây, không gửi lệnh bắt mù (${diagnostics(ws, q, s)}).`);
      }
      return R(`[Bắt Pet] [${label}] Đang chờ đọc danh sách địch trong trận để tìm ${s.petName}...`);
    }
    s.unreadableSince = 0;
    const { stage, units } = read;
    if (s.stageRef !== stage) {
      Object.assign(s, { stageRef: stage, attempts: 0, battleHadTarget: false, battleCountedNoTarget: false, haveAtBattleStart: s.have, autoRoundLogKey: '' });
      s.battleOnMap = here(ws) === s.mapId;
    }
    const target = findTarget(units, s, logs);
    if (!target) {
      if (s.battleHadTarget) {
        bot.ensureAutoCombat(ws, logs);
        return R(`[Bắt Pet] [${label}] ⚔️ Pet đích không còn, auto giết quái còn lại (${s.have}/${s.need})`);
      }
      return countNoTarget(ws, logs, label, q, s, units);
    }
    const lvl = playerLevel(ws);
    if (target.level > 0 && lvl > 0 && !(target.level - CATCH_LEVEL_GAP < lvl)) {
      // Cannot be caught: like a battle without the pet; auto-combat ends it.
      s.levelLogKey = `pet lv${target.level}, nhân vật lv${lvl}`;
      return countNoTarget(ws, logs, label, q, s, units,
        `⚔️ [Bắt Pet] Gặp ${s.petName} lv${target.level} nhưng nhân vật lv${lvl}: game chỉ cho bắt khi cấp pet − ${CATCH_LEVEL_GAP} < cấp nhân vật -> BẬT Auto kết thúc trận, tìm con khác.`);
    }
    if (!s.battleHadTarget) {
      s.battleHadTarget = true;
      s.noTargetBattles = 0;
    }
    bot.ensureAutoCombatOff(ws, logs, `🛑 [Bắt Pet] Gặp đúng ${s.petName} trong trận -> giữ Auto tự đánh TẮT, nhân vật bắt pet, pet đồng hành phòng thủ.`);
    if (s.attempts >= PET_CATCH_MAX_ATTEMPTS_PER_BATTLE) {
      return stop(ws, logs, label, `pet-attempts:${s.questKey}:${s.attempts}`,
        `[Bắt Pet] [${label}] Đã ra lệnh bắt ${s.petName} ${s.attempts} lượt trong một trận vẫn chưa được. Dừng, không đánh chết pet đích (${diagnostics(ws, q, s)}).`);
    }
    const round = safeGet(stage, 'round');
    const commander = safeGet(round, 'commander');
    if (!isObj(commander) || !isFn(commander.battleCmd)) {
      return stop(ws, logs, label, `pet-nocmd:${s.questKey}`,
        `[Bắt Pet] [${label}] Trận không có giao diện ra lệnh (commander.battleCmd), không bắt được ${s.petName} (${diagnostics(ws, q, s)}).`);
    }
    const waitPhase = R(`[Bắt Pet] [${label}] 🎯 Đang bắt ${s.petName} (${s.have}/${s.need}), chờ lượt tiếp theo (đã thử ${s.attempts} lượt), auto TẮT`);
    if (safeGet(round, 'sent') || safeGet(round, 'cmdMode') === false) return waitPhase;
    const commands = safeGet(round, 'commands') || {};
    if (commands.playerShown === false) {
      const key = `${s.questKey}:${s.attempts}`;
      if (s.autoRoundLogKey !== key) {
        s.autoRoundLogKey = key;
        logs.push(`⏳ [Bắt Pet] Lượt này game/auto đã xếp lệnh sẵn (${collectionValues(safeGet(commander, 'cmds')).length} lệnh), chờ lượt sau để ra lệnh bắt ${s.petName}.`);
      }
      return waitPhase;
    }
    const me = playerId(ws);
    const own = units.filter((u) => !u.leftSide);
    const charUnit = own.find((u) => u.type === UNIT_CHAR && (!me || u.id === me));
    const petUnit = own.find((u) => u.type === UNIT_PET && (!me || u.cid === me));
    const alive = (flag, unit) => (flag !== undefined ? !!flag : unit ? !unit.dead && unit.hp > 0 : true);
    const charAlive = alive(safeGet(round, 'playerAlive'), charUnit);
    const petAlive = petUnit ? !petUnit.dead && petUnit.hp > 0 : !!safeGet(round, 'petAlive');
    if (!charAlive) {
      if (petAlive && commands.petShown !== false) {
        try { commander.battleCmd(-1, BATTLE_ACTION_DEFENCE, -1); } catch { /* the next turn tries again */ }
        logs.push(`🛡️ [Bắt Pet] Nhân vật đã ngã trong trận, không bắt được ${s.petName} lượt này; pet đồng hành phòng thủ.`);
      }
      return R(`[Bắt Pet] [${label}] Nhân vật đã ngã, pet đồng hành phòng thủ, chờ hết trận`);
    }
    s.attempts += 1;
    try { commander.battleCmd(target.battleId, BATTLE_ACTION_CATCH, -1); } catch { /* counted as an attempt */ }
    const withPet = petAlive && commands.petShown !== false;
    if (withPet) { try { commander.battleCmd(-1, BATTLE_ACTION_DEFENCE, -1); } catch { /* defend is a bonus */ } }
    logs.push(withPet
      ? `🎯 [Bắt Pet] Gặp đúng ${s.petName} (slot=${target.battleId}, lv=${target.level}, hp=${target.hp}/${target.hpMax}) -> nhân vật dùng lệnh BẮT (action -70), pet đồng hành PHÒNG THỦ (action -20), lượt bắt ${s.attempts}/${PET_CATCH_MAX_ATTEMPTS_PER_BATTLE}, tiến độ ${s.have}/${s.need}, auto TẮT.`
      : `🎯 [Bắt Pet] Gặp đúng ${s.petName} (slot=${target.battleId}, lv=${target.level}, hp=${target.hp}/${target.hpMax}) -> nhân vật dùng lệnh BẮT (action -70), không có pet đồng hành, lượt bắt ${s.attempts}/${PET_CATCH_MAX_ATTEMPTS_PER_BATTLE}, tiến độ ${s.have}/${s.need}, auto TẮT.`);
    s.phase = 'đang bắt pet';
    return R(`[Bắt Pet] [${label}] 🎯 Nhân vật bắt ${s.petName} + pet phòng thủ, lượt ${s.attempts} (${s.have}/${s.need}), auto TẮT`);
  };

  // Auto-combat goes on in every battle without the pet and off after it: the switch back is
  // told once per search (quest and map), not after every battle.
  const autoOffOnce = (ws, logs, s, what, line) => {
    const key = `${what}:${s.questKey}:${s.mapId}`;
    const told = s.autoOffLogKeys[key];
    if (bot.ensureAutoCombatOff(ws, told ? null : logs, line)) s.autoOffLogKeys[key] = 1;
  };

  bot.handlePetQuestStep = async (ws, cfg, logs, q, label, row) => {
    const key = `${qidOf(q)}:${numOf(row.itemId)}`;
    if (bot.petCatchState.questKey !== key) {
      bot.resetPetCatchState();
      Object.assign(bot.petCatchState, { questKey: key, questId: qidOf(q), questName: qnameOf(q), petId: numOf(row.itemId), petName: cutName(row.name) });
    }
    const s = bot.petCatchState;
    Object.assign(s, { label, have: numOf(row.have), need: numOf(row.need) });
    if (cfg.questAllowPet !== true) {
      if (isLineLabel(label)) {
        // Left to the player: this quest waits aside, the line goes on with the others.
        s.phase = ASIDE_PHASE;
        const line = `⏭️ [Bắt Pet] [${label}] Nhiệm vụ "${s.questName}" cần pet ${s.petName} (${s.have}/${s.need}) nhưng cấu hình đang tắt auto bắt pet -> tạm bỏ qua 30 phút để bạn tự bắt và tự nộp, làm tiếp nhiệm vụ khác.`;
        return bot.setQuestAside(q, PET_ASIDE_MS, 'tắt auto bắt pet', logs, bot.questOnce(`pet-off:${key}`, '', null) ? line : '',
          `[${label}] Tạm bỏ qua "${s.questName}": tắt auto bắt pet, để bạn tự bắt`);
      }
      return stop(ws, logs, label, `pet-off:${key}:${s.have}`,
        `[Bắt Pet] [${label}] Nhiệm vụ "${s.questName}" cần pet ${s.petName} (${s.have}/${s.need}) nhưng cấu hình đang tắt auto bắt pet. Dừng để bạn xử lý tay (${diagnostics(ws, q, s)}).`);
    }
    if (!s.mapId || here(ws) !== s.mapId) {
      const mapId = bot.chooseReachableMap(ws, petMaps(ws, q, s.petId));
      if (!mapId) {
        if (isLoopLabel(label)) {
          return stop(ws, logs, label, `pet-nomap:${key}`,
            `[Bắt Pet] [${label}] Pet ${s.petName} (#${s.petId}) của nhiệm vụ "${s.questName}" không có map hoang dã tới được. Dừng (${diagnostics(ws, q, s)}).`);
        }
        return bot.setQuestAside(q, PET_ASIDE_MS, 'pet đặc biệt', logs,
          `⏭️ [Bắt Pet] [${label}] Pet ${s.petName} (#${s.petId}) của nhiệm vụ "${s.questName}" là pet túi/dung hợp đặc biệt (không xuất hiện hoang dã ngoài map) -> tạm bỏ qua nhiệm vụ này để làm tiếp nhiệm vụ khác.`,
          `[${label}] Tạm bỏ qua "${s.questName}" (pet đặc biệt)`);
      }
      s.mapId = mapId;
      s.mapName = bot.mapNameOf(ws, mapId);
    }
    const bag = bot.petBagInfo(ws);
    if (bag.full) {
      return stop(ws, logs, label, `pet-bag-full:${key}:${bag.count}/${bag.max}`,
        `[Bắt Pet] [${label}] Túi pet đã đầy (${bag.count}/${bag.max}), không bắt thêm ${s.petName} được. Tool không tự thả/bán pet; hãy dọn túi rồi bật lại Auto (${diagnostics(ws, q, s)}).`);
    }
    const inBattle = !!safeGet(ws, 'inBattle');
    if (inBattle) {
      s.wasInBattle = true;
      return battleStep(ws, logs, label, q, s);
    }
    if (s.wasInBattle) {
      if (s.have > s.haveAtBattleStart) {
        s.lastResult = 'bắt thành công';
        logs.push(`✅ [Bắt Pet] Bắt thành công ${s.petName}, tiến độ nhiệm vụ ${s.have}/${s.need}.`);
      } else if (s.battleHadTarget) {
        s.lastResult = 'chưa bắt được';
        logs.push(`↩️ [Bắt Pet] Trận vừa rồi chưa bắt được ${s.petName} (pet chết/bỏ chạy hoặc bắt hụt), tắt auto tìm tiếp (${s.have}/${s.need}).`);
      }
      Object.assign(s, { wasInBattle: false, stageRef: null, battleHadTarget: false, battleCountedNoTarget: false, attempts: 0, unreadableSince: 0, battleOnMap: false });
    }
    if (here(ws) !== s.mapId) {
      autoOffOnce(ws, logs, s, 'travel', `🛑 [Bắt Pet] TẮT Auto tự đánh trước khi tới map tìm ${s.petName} (${s.have}/${s.need}).`);
      if (bot.teleportGate(ws, s.mapId, logs).failed) {
        s.mapId = 0;
        return R(`[Bắt Pet] [${label}] Bỏ qua [${s.mapName}] vì dịch chuyển thất bại, chọn nhiệm vụ khác`);
      }
      bot.silentTeleport(ws, s.mapId, logs);
      s.phase = 'đang bay tới map';
      return R(`[Bắt Pet] [${label}] Đang bay sang [${s.mapName}] tìm ${s.petName} (${s.have}/${s.need}), auto tự đánh đang TẮT`);
    }
    const flyMap = bot.isFlyingMonsterMap(ws, s.mapId);
    bot.ensureFlightForHunting(ws, s.mapId, logs, { autoCombat: false });
    autoOffOnce(ws, logs, s, 'patrol', `🛑 [Bắt Pet] TẮT Auto tự đánh để tìm ${s.petName} tại [${s.mapName}] (${s.have}/${s.need}); gặp đúng pet nhân vật sẽ bắt, pet đồng hành phòng thủ.`);
    const logKey = `${key}:${s.mapId}:${s.have}`;
    if (s.searchingLogKey !== logKey) {
      s.searchingLogKey = logKey;
      logs.push(`🔍 [Bắt Pet] Đang tuần tra tại [${s.mapName}]${flyMap ? ' (map bay)' : ''} tìm ${s.petName} (#${s.petId}, ${s.have}/${s.need}), auto tự đánh TẮT. Trận không có pet cần sẽ bật auto giết quái.`);
    }
    bot.patrolForEncounter(ws);
    s.phase = 'tuần tra tìm pet';
    return R(`[Bắt Pet] [${label}] 🔍 Tuần tra tìm ${s.petName} (${s.have}/${s.need}) tại [${s.mapName}]${flyMap ? ' (map bay)' : ''}, auto tự đánh TẮT`);
  };

  bot.restoreAutoAfterPetCatch = (ws, logs, q) => {
    const s = bot.petCatchState;
    if (!s.questKey || !s.questKey.startsWith(`${qidOf(q)}:`) || s.restoredKey === s.questKey) return false;
    s.restoredKey = s.questKey;
    if (s.wasInBattle) {
      // The battle that brought the last pet: its line is due before the turn-in.
      s.wasInBattle = false;
      s.lastResult = 'bắt thành công';
      logs.push(`✅ [Bắt Pet] Bắt thành công ${s.petName}, tiến độ nhiệm vụ ${s.need}/${s.need}.`);
    }
    s.phase = 'đủ pet, đi trả nhiệm vụ';
    logs.push(`🎉 [Bắt Pet] Đã đủ pet ${s.petName} (${s.need}/${s.need}) cho nhiệm vụ "${s.questName}" -> khôi phục Auto chiến đấu và đi trả nhiệm vụ.`);
    // The line above tells auto-combat going back on.
    bot.ensureAutoCombat(ws, null);
    return true;
  };

  // The stats block of the quest lines reads this.
  bot.petCatchStats = (ws) => {
    const s = bot.petCatchState;
    if (!s.questKey) return null;
    return {
      active: s.phase !== 'đã dừng' && s.phase !== ASIDE_PHASE && s.have < s.need, questName: s.questName, petName: s.petName, petId: s.petId, have: s.have, need: s.need,
      mapName: s.mapName, phase: s.phase, lastResult: s.lastResult, attempts: s.attempts, noTargetBattles: s.noTargetBattles, autoOn: autoOn(ws),
    };
  };
}
