// One step on one quest: turn it in when done, else work its first open row (kill, item,
// condition); hunting with its altitude rule and cap, item farming with its cap and the silver
// shop, and the guarded turn-in.
import { foldText, isFn, numOf, safeGet } from '../../services/util.js';
import { collectionValues, tableEntries } from '../../services/table_shapes.js';
import { SRC_MAP_CREATURE, SRC_LOOP_POS, SRC_FIELD_POS, foldedTokens } from '../../services/quest_maps.js';
import {
  ITEM_FARM_MAX_MS, ITEM_FARM_MAX_BATTLES, ITEM_FARM_BLOCK_MS, ITEM_FARM_BUY_SILVER_MAX, HUNT_GROUND_NO_ENCOUNTER_MS,
  HUNT_FLY_NO_ENCOUNTER_MS, HUNT_ALTITUDE_SWITCH_MAX, ST_CAN_FINISH, isLoopLabel, isLineLabel, qidOf, qnameOf, qtypeOf, dataOf,
} from './quest_rules.js';

const CONDITION_ASIDE_MS = 5 * 60_000;
const FINISH_REFUSED_ASIDE_MS = 10 * 60_000;
// A take or turn-in journey that has not arrived after this long sets the quest aside.
export const QUEST_JOURNEY_MAX_MS = 3 * 60_000;
const SHOP_OPEN_WAIT_MS = 600;
const SHOP_BUY_WAIT_MS = 8000;
const HANDOVER_WORDS = ['giao', 'dua', 'mang', 'dem', 'tra lai', 'hoi am', 'thu hoi'];

export function install(bot) {
  const st = () => bot.otherQuestState;
  const now = () => bot.clock.now();
  const here = (ws) => numOf(safeGet(ws, 'templateId'));
  const R = (phase, extra) => bot.questResult(phase, extra);
  const asideLine = (label, reason, q) => `⏭️ [${label}] ${reason} Tạm bỏ qua nhiệm vụ "${qnameOf(q)}" 30 phút, chuyển nhiệm vụ khác, không dừng cả chế độ.`;
  const aside30 = (q, reason, logs, label) => bot.setQuestAside(q, ITEM_FARM_BLOCK_MS, reason, logs, asideLine(label, reason, q), `[${label}] Tạm bỏ qua "${qnameOf(q)}": ${reason}`);

  // A journey to an NPC that never arrives ends with the quest set aside.
  const journeyOverdue = (key) => {
    const j = st().journeys;
    if (!j[key]) j[key] = now();
    return now() - j[key] >= QUEST_JOURNEY_MAX_MS;
  };
  bot.questJourneyDone = (key) => { delete st().journeys[key]; };

  bot.creatureFlyFlag = (ws, creatureId) => {
    if (bot.authCreatureFly(creatureId)) return true;
    const row = bot.creatureRows(ws).find((c) => numOf(c.id) === numOf(creatureId));
    if (!row) return false;
    return ['fly', 'flying', 'isFly', 'air', 'inAir'].some((k) => numOf(row[k]) > 0 || row[k] === true) || numOf(row.flyType) > 0 || numOf(row.moveType) === 2;
  };
  bot.creatureByName = (ws, name) => {
    const want = foldedTokens(name).join(' ');
    return want ? bot.creatureRows(ws).find((c) => foldedTokens(c.name).join(' ') === want) || null : null;
  };

  bot.huntAltitudeFor = (ws, q, row, mapId, label, logs) => {
    const s = st();
    const thanTu = String(label).includes('Thần Tu');
    const truMa = String(label).includes('Trừ Ma');
    const truMaBossMap = !!bot.truMaFlyingBossMap(ws, mapId);
    const bossMap = !!bot.flyingBossMap(ws, mapId);
    const flyMap = bot.isFlyingMonsterMap(ws, mapId);
    const cid = row.creatureId ?? row.itemId;
    const flies = bot.creatureFlyFlag(ws, cid);
    // A short Trừ Ma kill is a flying boss, unless the creature is one the map itself holds on
    // the ground: airborne, the character would never meet it there.
    const groundHere = !flies && bot.findMapsForCreature(cid).map(numOf).includes(numOf(mapId));
    const truMaBoss = truMa && row.need <= 3 && !groundHere;
    const groundOnly = (truMaBossMap && !truMa) || (thanTu && !flyMap && !bossMap);
    let fly = false, reason = 'quái mặt đất';
    if (bossMap) { fly = true; reason = 'map boss bay'; }
    else if (!groundOnly) {
      if (flyMap) { fly = true; reason = 'map quái trên không'; }
      else if (flies) { fly = true; reason = 'quái bay'; }
      else if (truMaBoss) { fly = true; reason = 'boss Trừ Ma'; }
      else if (truMa && truMaBossMap) { fly = true; reason = 'map boss bay Trừ Ma'; }
    }
    const key = `${qidOf(q)}:${row.creatureId ?? row.itemId}:${mapId}`;
    if (s.huntKey !== key) {
      s.huntKey = key; s.huntMode = fly ? 'fly' : 'ground'; s.huntSince = now(); s.huntHave = row.have; s.huntSwitches = 0;
    }
    if (safeGet(ws, 'inBattle') || s.huntHave !== row.have) { s.huntSince = now(); s.huntHave = row.have; }
    const canFlip = !bossMap && !groundOnly && s.huntSwitches < HUNT_ALTITUDE_SWITCH_MAX;
    const limit = s.huntMode === 'fly' ? HUNT_FLY_NO_ENCOUNTER_MS : HUNT_GROUND_NO_ENCOUNTER_MS;
    if (canFlip && now() - s.huntSince >= limit) {
      s.huntSwitches += 1;
      const toFly = s.huntMode !== 'fly';
      logs.push(`🔄 [${label}] Săn ${row.name} (${row.have}/${row.need}) ở [${bot.mapNameOf(ws, mapId)}] ${toFly ? 'mặt đất' : 'trên không'} lâu không gặp trận -> thử ${toFly ? 'cất cánh bay lên săn (boss/quái bay)' : 'hạ cánh săn mặt đất'} (đổi độ cao lần ${s.huntSwitches}/6).`);
      s.huntMode = toFly ? 'fly' : 'ground';
      s.huntSince = now();
    }
    const wantFly = s.huntMode === 'fly';
    const logKey = `${key}:${s.huntMode}:${s.huntSwitches}`;
    if (s.huntLoggedKey !== logKey) {
      s.huntLoggedKey = logKey;
      logs.push(`🎯 [${label}] Săn ${row.name} (${row.have}/${row.need}) tại [${bot.mapNameOf(ws, mapId)}]: ${wantFly ? 'bay lên săn trên không' : 'hạ cánh săn mặt đất'} (${reason}).`);
    }
    return { fly: wantFly, reason };
  };

  // A hunt without progress for the farm limits gives up on that map for this quest.
  const huntCapped = (ws, q, row, mapId) => {
    const key = `${qidOf(q)}:${row.creatureId ?? row.itemId}:${mapId}`;
    const h = st().hunts;
    const inBattle = !!safeGet(ws, 'inBattle');
    let rec = h[key];
    if (!rec) rec = h[key] = { startedAt: now(), battles: 0, lastHave: row.have, wasInBattle: inBattle };
    if (rec.lastHave !== row.have) Object.assign(rec, { startedAt: now(), battles: 0, lastHave: row.have });
    if (inBattle && !rec.wasInBattle) rec.battles += 1;
    rec.wasInBattle = inBattle;
    return now() - rec.startedAt >= ITEM_FARM_MAX_MS || rec.battles >= ITEM_FARM_MAX_BATTLES ? rec : null;
  };
  const triedMaps = (q) => (st().triedMaps[qidOf(q)] ||= {});

  // Travel to the map, then hunt on it: the shared part of kill hunts and item farms.
  const huntOn = (ws, logs, label, q, row, mapId, { farm = null } = {}) => {
    const mname = bot.mapNameOf(ws, mapId);
    const what = farm ? `farm ${row.name} từ ${farm.creatureName}` : row.name;
    // Auto-combat goes on in every battle of a hunt and off after it: each switch is told once
    // per hunt and count, not at every battle.
    const toldKey = `${qidOf(q)}:${row.creatureId ?? row.itemId}:${mapId}:${row.have}`;
    const tell = (what) => {
      const told = st().autoToldKeys;
      if (told[what] === toldKey) return null;
      return { mark: () => { told[what] = toldKey; } };
    };
    const switchAuto = (on, what, line) => {
      const t = tell(what);
      const done = on ? bot.ensureAutoCombat(ws, t ? logs : null, line) : bot.ensureAutoCombatOff(ws, t ? logs : null, line);
      if (done && t) t.mark();
    };
    if (here(ws) !== mapId) {
      if (safeGet(ws, 'inBattle')) {
        switchAuto(true, 'travel', undefined);
        return R(`[${label}] ⚔️ Đang đánh quái chen ngang, hết trận bay sang ${mname} săn ${what}`);
      }
      if (bot.teleportGate(ws, mapId, logs).failed) {
        if (farm) return aside30(q, `Dịch chuyển tới [${mname}] thất bại khi farm ${row.name}.`, logs, label);
        return R(`[${label}] Bỏ qua [${mname}] vì dịch chuyển thất bại, chọn nhiệm vụ khác`);
      }
      bot.silentTeleport(ws, mapId, logs);
      return R(`[${label}] Đang bay sang [${mname}] săn ${what} (${row.have}/${row.need})`);
    }
    const fly = farm
      ? { fly: !String(label).includes('Thần Tu') && bot.creatureFlyFlag(ws, farm.creatureId), reason: 'quái bay' }
      : bot.huntAltitudeFor(ws, q, row, mapId, label, logs);
    bot.ensureFlightForHunting(ws, mapId, logs, { forceFly: fly.fly, flyReason: fly.reason, autoCombat: false });
    const inBattle = !!safeGet(ws, 'inBattle');
    if (inBattle) switchAuto(true, 'on', `⚔️ [${label}] Vào trận săn ${row.name} (${row.have}/${row.need}) -> bật Auto trong trận.`);
    else {
      switchAuto(false, 'off', `🛑 [${label}] Ngoài trận tắt Auto treo máy, đi lại quanh bãi [${mname}] gặp ${row.name} (${row.have}/${row.need}).`);
      bot.patrolForEncounter(ws);
    }
    const act = inBattle ? '⚔️ Đang đánh' : '🔍 Đang tuần tra gặp quái';
    if (farm) {
      return R(`[${label}] ${act} farm ${row.name} từ ${farm.creatureName} tại [${mname}]${fly.fly ? ' (trên không)' : ''}: ${row.have}/${row.need}, trận ${farm.battles}/200`);
    }
    return R(`[${label}] ${act} tại [${mname}]${fly.fly ? ' (săn trên không/bay)' : ' (săn mặt đất)'}: ${row.name} (${row.have}/${row.need})`);
  };

  const huntStep = async (ws, cfg, logs, q, row, label) => {
    const loop = isLoopLabel(label);
    const tried = triedMaps(q);
    const cands = bot.killMapCandidates(ws, q, row, label).filter((c) => !tried[c.mapId]);
    const mapId = bot.chooseOrderedCandidateMap(ws, cands);
    const cid = row.creatureId ?? row.itemId;
    if (!mapId) {
      if (loop) return bot.otherQuestStop(`nomap:${qidOf(q)}:${cid}`, `[${label}] Không tìm thấy map của quái ${row.name} (#${cid}) cho nhiệm vụ "${qnameOf(q)}".`, logs, label);
      bot.questDiagOnce(q, ws, logs, label);
      const reason = `Không tìm thấy map của quái ${row.name} (#${cid}) cho nhiệm vụ "${qnameOf(q)}" sau khi đã thử vị trí nhiệm vụ, map_creature, ánh xạ dự phòng, tên map mô tả, quái cùng họ và map NPC nhận/trả; gửi tên quái + map quái đứng để bổ sung ánh xạ.`;
      return bot.setQuestAside(q, ITEM_FARM_BLOCK_MS, reason, logs, `⏭️ [${label}] ${reason} Tạm bỏ qua nhiệm vụ này 30 phút, chuyển nhiệm vụ khác, không dừng cả chế độ.`, `[${label}] Tạm bỏ qua "${qnameOf(q)}": không tìm thấy map quái ${row.name}`);
    }
    const source = (cands.find((c) => c.mapId === mapId) || {}).source || '';
    if (![SRC_MAP_CREATURE, SRC_LOOP_POS, SRC_FIELD_POS].includes(source)) {
      bot.questOnce(`fbmap:${qidOf(q)}:${cid}:${mapId}`, `🧭 [${label}] map_creature không có quái ${row.name} (#${cid}) -> dùng ${source}: [${bot.mapNameOf(ws, mapId)}] (map ID ${mapId}) cho nhiệm vụ "${qnameOf(q)}".`, logs);
    }
    if (!bot.npcTableRows().length) await bot.ensureTables(ws);
    if (here(ws) === mapId) {
      const capped = huntCapped(ws, q, row, mapId);
      if (capped) {
        tried[mapId] = 1;
        const mins = Math.round((now() - capped.startedAt) / 60_000);
        const reason = `Săn ${row.name} (${row.have}/${row.need}) cho nhiệm vụ "${qnameOf(q)}" ở [${bot.mapNameOf(ws, mapId)}] đã ${mins} phút/${capped.battles} trận không tiến triển, có thể sai quái/map.`;
        if (loop) return bot.otherQuestStop(`hunt:${qidOf(q)}:${cid}`, `[${label}] ${reason}`, logs, label);
        return aside30(q, reason, logs, label);
      }
    }
    return huntOn(ws, logs, label, q, row, mapId);
  };

  // ---- item farming
  bot.loadItemDropTable = async (ws) => {
    if (bot.itemDropTable !== undefined && bot.itemDropTable !== null) return bot.itemDropTable;
    const tpl = safeGet(safeGet(safeGet(ws, 'game'), 'data'), 'templates') || {};
    let t = tpl.item_drop ?? tpl.itemDrop ?? tpl.drop;
    if (!t) {
      const f = safeGet(safeGet(ws, 'ui'), 'table');
      if (isFn(f)) { try { t = await bot.raceTimeout(f.call(ws.ui, 'item_drop'), 3000); } catch { t = null; } }
    }
    bot.itemDropTable = t || {};
    return bot.itemDropTable;
  };
  bot.itemDropSources = (table, row) => {
    const keyed = table[`${row.reqType || 29}:${row.itemId}`] ?? table[row.itemId];
    let list = keyed ? collectionValues(keyed) : [];
    if (!list.length && Array.isArray(table)) {
      list = table.filter((r) => numOf(r._key ?? r.key ?? r.itemId) === row.itemId || `${r.type}:${r.itemId}` === `${row.reqType}:${row.itemId}`);
    }
    return list.map((e) => ({ creatureId: numOf(e.c ?? e.creatureId ?? e.creature ?? e.cid), creatureName: String(e.n ?? e.name ?? '') })).filter((e) => e.creatureId > 0);
  };
  bot.itemFarmCandidates = async (ws, q, row) => {
    const out = [];
    const add = (creatureId, creatureName, maps, source) => {
      const cid = numOf(creatureId);
      const found = out.find((c) => cid > 0 && c.creatureId === cid);
      const ids = maps.map(numOf).filter((m) => m > 0);
      if (found) { for (const m of ids) if (!found.mapIds.includes(m)) found.mapIds.push(m); return; }
      out.push({ creatureId: cid, creatureName: creatureName || bot.authCreatureName(cid) || `Quái #${cid}`, mapIds: ids, source });
    };
    const db = bot.AUTHORITATIVE_GAME_DB;
    for (const c of collectionValues((db.questLoot || {})[`${qidOf(q)}:${row.itemId}`])) {
      const maps = bot.findMapsForCreature(c);
      if (maps.length) add(c, '', maps, 'questLoot');
    }
    for (const r of collectionValues((bot.MAIN_QUEST_FALLBACKS.item || {})[`${qidOf(q)}:${row.itemId}`])) {
      if (Array.isArray(r)) add(r[0], r[1], [...bot.findMapsForCreature(r[0]), ...(r[2] || []).filter((m) => bot.isFieldMonsterMap(ws, m))], 'dự phòng');
    }
    for (const c of collectionValues((db.itemLoot || {})[`${row.reqType || 29}:${row.itemId}`])) {
      const maps = bot.findMapsForCreature(c);
      if (maps.length) add(c, '', maps, 'itemLoot');
    }
    for (const e of bot.itemDropSources(await bot.loadItemDropTable(ws), row)) add(e.creatureId, e.creatureName, bot.findMapsForCreature(e.creatureId), 'item_drop');
    const pos = safeGet(q, 'pos') || {};
    if (numOf(pos.map) > 0 && bot.isFieldMonsterMap(ws, pos.map)) {
      const c = bot.creatureByName(ws, pos.name);
      add(c ? c.id : 0, c ? c.name : '', [numOf(pos.map), ...(c ? bot.findMapsForCreature(c.id) : [])], 'vị trí nhiệm vụ');
    }
    if (qidOf(q) === 1103 && row.itemId === 843) add(223, 'Nữ Vương Hoa Yêu', [34], 'dự phòng');
    if (row.itemId === 593) { add(78, 'Khổng Lồ Vân Thiên', [40], 'dự phòng'); add(43, 'Độc Nhãn Ốc Đảo', [40], 'dự phòng'); }
    return out;
  };

  const shopBuy = async (ws, logs, label, q, row, farm) => {
    const need = Math.max(1, row.need - row.have);
    const ok = (s) => s && numOf(s.itemId) === row.itemId && numOf(s.gold) === 0 && numOf(s.money) >= 1 && numOf(s.money) <= ITEM_FARM_BUY_SILVER_MAX && numOf(s.amount) !== 0;
    let slot = bot.fusionShopSlots(ws).find(ok);
    if (!slot) {
      const e = (bot.AUTHORITATIVE_GAME_DB.shopItems || {})[`${row.reqType || 29}:${row.itemId}`];
      if (Array.isArray(e) && numOf(e[2]) >= 1 && numOf(e[2]) <= ITEM_FARM_BUY_SILVER_MAX) slot = { id: numOf(e[0]), sid: numOf(e[1]), money: numOf(e[2]), itemId: row.itemId, gold: 0, amount: -1 };
    }
    if (!slot) return null;
    farm.buyTried = true;
    try {
      if (isFn(safeGet(safeGet(ws, 'npcHost'), 'openShop'))) ws.npcHost.openShop(slot.sid);
      else ws.net.notify('openShopDirect', [slot.sid]);
    } catch { return null; }
    await bot.sleep(SHOP_OPEN_WAIT_MS);
    // The slot is read again as the open shop lists it: a stale id never buys another item.
    const live = bot.fusionShopSlots(ws).find((s) => numOf(s.sid) === slot.sid && numOf(s.id) === slot.id);
    if (!ok(live)) return null;
    const price = numOf(live.money);
    const wallet = numOf(safeGet(safeGet(safeGet(ws, 'game'), 'player'), 'money'));
    let n = Math.min(need, Math.floor(wallet / price));
    if (numOf(live.amount) > 0) n = Math.min(n, numOf(live.amount));
    if (n < 1) return null;
    logs.push(`🛒 [${label}] ${row.name} có bán ở shop sid ${slot.sid} giá ${price} bạc, mua ${n} cái cho nhiệm vụ "${qnameOf(q)}" thay vì farm.`);
    try {
      const buy = isFn(safeGet(safeGet(ws, 'game'), 'buyShopItem')) ? ws.game.buyShopItem(live.id, n) : ws.net.call('buyAmountItemClient', [live.id, n]);
      await bot.raceTimeout(Promise.resolve(buy).catch(() => null), SHOP_BUY_WAIT_MS);
    } catch { /* the bag shows what arrived */ }
    return R(`[${label}] Đã mua ${row.name} ở shop, chờ vào túi (${row.have}/${row.need})...`);
  };

  bot.handleItemFarmStep = async (ws, cfg, logs, q, label, row) => {
    const s = st();
    const key = `${qidOf(q)}:${row.itemId}`;
    let farm = s.itemFarm;
    if (!farm || farm.key !== key) farm = s.itemFarm = { key, startedAt: now(), battles: 0, wasInBattle: false, lastHave: row.have, logKey: '', buyTried: false };
    const inBattle = !!safeGet(ws, 'inBattle');
    if (inBattle && !farm.wasInBattle) farm.battles += 1;
    farm.wasInBattle = inBattle;
    if (farm.lastHave !== row.have) {
      logs.push(`🎒 [${label}] Farm ${row.name}: đã có ${row.have}/${row.need} cho nhiệm vụ "${qnameOf(q)}" (sau ${farm.battles} trận).`);
      Object.assign(farm, { lastHave: row.have, startedAt: now(), battles: 0 });
    }
    if (now() - farm.startedAt >= ITEM_FARM_MAX_MS || farm.battles >= ITEM_FARM_MAX_BATTLES) {
      const reason = `Farm ${row.name} (${row.have}/${row.need}) cho nhiệm vụ "${qnameOf(q)}" đã ${Math.round((now() - farm.startedAt) / 60_000)} phút/${farm.battles} trận chưa đủ, có thể tỉ lệ rơi thấp hoặc sai quái/map.`;
      s.itemFarm = null;
      if (isLoopLabel(label)) return bot.otherQuestStop(`item-farm:${key}`, `[${label}] ${reason}`, logs, label);
      return aside30(q, reason, logs, label);
    }
    const cands = (await bot.itemFarmCandidates(ws, q, row)).sort((a, b) => (a.mapIds.some((m) => m <= 200) ? 0 : 1) - (b.mapIds.some((m) => m <= 200) ? 0 : 1));
    let pick = null, mapId = 0;
    for (const c of cands) { mapId = bot.chooseReachableMap(ws, c.mapIds); if (mapId) { pick = c; break; } }
    if (!pick) {
      if (!farm.buyTried) {
        const bought = await shopBuy(ws, logs, label, q, row, farm);
        if (bought) return bought;
      }
      const text = foldText([dataOf(q).info, dataOf(q).startText, safeGet(q, 'info')].join(' '));
      const handover = !cands.length && (row.need === 1 || HANDOVER_WORDS.some((w) => text.includes(w)));
      const reason = handover
        ? `Không có nguồn farm ${row.name} (${row.have}/${row.need}) cho nhiệm vụ "${qnameOf(q)}": có thể là vật phẩm NPC đưa khi nhận nhiệm vụ.`
        : `Không có nguồn farm/shop ${row.name} (${row.have}/${row.need}) cho nhiệm vụ "${qnameOf(q)}".`;
      s.itemFarm = null;
      if (isLoopLabel(label)) return bot.otherQuestStop(`item-farm:${key}`, `[${label}] ${reason}`, logs, label);
      return aside30(q, reason, logs, label);
    }
    const logKey = `${key}:${pick.creatureId}:${mapId}`;
    if (farm.logKey !== logKey) {
      farm.logKey = logKey;
      logs.push(`🎒 [${label}] Farm ${row.name} ${row.have}/${row.need} từ ${pick.creatureName} ở ${bot.mapNameOf(ws, mapId)} (map ${mapId}, ${pick.source}).`);
    }
    return huntOn(ws, logs, label, q, row, mapId, { farm: { ...pick, battles: farm.battles } });
  };

  // ---- one quest
  bot.handleOtherQuestStep = async (ws, cfg, logs, q, label) => {
    const skip = bot.questSkipInfo(ws, q);
    if (skip.skip) {
      return bot.otherQuestStop(`skip-map:${qidOf(q)}:${skip.mapId}`, `[${label}] Bỏ qua nhiệm vụ "${qnameOf(q)}": đích ở [${skip.mapName}] (map ID ${skip.mapId}) không dịch chuyển tới được, không kẹt chờ. Chọn nhiệm vụ khác tới được nếu có.`, logs, label);
    }
    const prog = bot.getQuestProgress(q, ws);
    const row = prog.done ? null : prog.rows.find((r) => !r.done);
    if (!row) {
      if (isFn(bot.restoreAutoAfterPetCatch)) bot.restoreAutoAfterPetCatch(ws, logs, q);
      return bot.finishOtherQuest(ws, cfg, logs, q, label);
    }
    const d = dataOf(q);
    const kinds = { kill: row.need === 1 ? 'giết 1 mục tiêu' : 'săn quái thường', item: 'vật phẩm cần farm hoặc mua', pet: 'bắt pet', condition: 'điều kiện' };
    bot.questOnce(`class:${qidOf(q)}:${row.kind}:${row.itemId}:${row.have}/${row.need}`,
      `🧭 [${label}] Phân loại bước hiện tại: nhiệm vụ "${qnameOf(q)}" (#${qidOf(q)}) — ${kinds[row.kind] || 'bước khác'} ${row.name} ${row.have}/${row.need}; NPC nhận ${numOf(d.startNpc)}, NPC trả ${numOf(d.finishNpc)}.`, logs);
    if (row.kind === 'kill') {
      // A boss that stands on a map is found and challenged, never hunted as a random encounter.
      const tt = bot.thanTuBossDef(ws, q, row, label);
      if (tt) bot.maybeLogThanTuTargetDiag(ws, q, tt, label, logs);
      const def = tt || bot.truMaBossDef(row, label) || bot.questBossDef(ws, q, row, label);
      if (def) return bot.handleTruMaBossStep(ws, cfg, logs, q, label, row, def.mapId, def);
      return huntStep(ws, cfg, logs, q, row, label);
    }
    if (row.kind === 'item') {
      if (isLineLabel(label)) {
        const plan = bot.questItemChainPlan(ws, [q]);
        if (plan && plan.next) {
          return R(`[${label}] Làm chuỗi tiền đề "${qnameOf(plan.next.q)}" lấy ${row.name} rồi quay lại "${qnameOf(q)}"`, { blockedQuest: true, chainQuest: true });
        }
      }
      if (bot.QUEST_CHAIN_DELIVERY_ITEMS.includes(row.itemId)) {
        return bot.otherQuestStop(`delivery-item:${qidOf(q)}:${row.itemId}`, `[${label}] "${qnameOf(q)}" thiếu ${row.name} ${row.have}/${row.need}: đây là vật phẩm NPC đưa khi nhận nhiệm vụ, kiểm tra túi đồ/NPC nhận rồi chạy lại, tool không farm quái mò.`, logs, label);
      }
      const itemBoss = bot.questBossItemDef(ws, q, row, label);
      if (itemBoss) return bot.handleTruMaBossStep(ws, cfg, logs, q, label, row, itemBoss.mapId, itemBoss);
      return bot.handleItemFarmStep(ws, cfg, logs, q, label, row);
    }
    if (row.kind === 'pet') return bot.handlePetQuestStep(ws, cfg, logs, q, label, row);
    if (row.kind === 'condition') {
      return bot.setQuestAside(q, CONDITION_ASIDE_MS, `cần ${row.name}`, logs,
        `⏭️ [${label}] Nhiệm vụ "${qnameOf(q)}" yêu cầu điều kiện ${row.name} chưa đủ -> tạm bỏ qua 5 phút để làm nhiệm vụ khác trước.`,
        `[${label}] Tạm bỏ qua "${qnameOf(q)}": cần ${row.name}`);
    }
    bot.questDiagOnce(q, ws, logs, label);
    return bot.otherQuestStop(`unknown:${qidOf(q)}:${row.rawKind ?? row.kind}`, `[${label}] Gặp bước yêu cầu lạ ở nhiệm vụ "${qnameOf(q)}", tool dừng an toàn.`, logs, label);
  };

  // Where the next step of a quest happens, as that step would choose it: the finish NPC's map
  // once the quest is done (the current map when it has no finish NPC), else the boss's, the
  // hunt's, the farm's or the pet's map. 0 when the step does not travel for it (a set-aside
  // condition, a chain, a delivery item) or the place is not known before the step.
  bot.questWorkMap = async (ws, q, label) => {
    const prog = bot.getQuestProgress(q, ws);
    const row = prog.done ? null : prog.rows.find((r) => !r.done);
    if (!row) return numOf(dataOf(q).finishNpc) > 0 ? bot.questFinishMap(q) : here(ws);
    if (row.kind === 'kill') {
      const def = bot.truMaBossDef(row, label) || bot.questBossDef(ws, q, row, label);
      if (def) return numOf(def.mapId);
      const tried = triedMaps(q);
      return bot.chooseOrderedCandidateMap(ws, bot.killMapCandidates(ws, q, row, label).filter((c) => !tried[c.mapId]));
    }
    if (row.kind === 'item') {
      if (bot.QUEST_CHAIN_DELIVERY_ITEMS.includes(row.itemId)) return 0;
      if (isLineLabel(label) && bot.questItemChainPlan(ws, [q])) return 0;
      const itemBoss = bot.questBossItemDef(ws, q, row, label);
      if (itemBoss) return numOf(itemBoss.mapId);
      const cands = (await bot.itemFarmCandidates(ws, q, row)).sort((a, b) => (a.mapIds.some((m) => m <= 200) ? 0 : 1) - (b.mapIds.some((m) => m <= 200) ? 0 : 1));
      for (const c of cands) { const m = bot.chooseReachableMap(ws, c.mapIds); if (m) return m; }
      return 0;
    }
    if (row.kind === 'pet') {
      const maps = bot.findMapsForCreature(row.itemId);
      const pm = numOf(safeGet(safeGet(q, 'pos'), 'map') ?? safeGet(safeGet(dataOf(q), 'pos'), 'map'));
      if (pm > 0 && !maps.includes(pm) && bot.isFieldMonsterMap(ws, pm)) maps.push(pm);
      return bot.chooseReachableMap(ws, maps);
    }
    return 0;
  };

  // The hand-in guards a turn-in must pass; shared with the train map.
  bot.questHandInGuard = (ws, cfg, q) => {
    const rows = bot.getQuestProgress(q, ws).rows;
    if (rows.some((r) => r.kind === 'item') && cfg.questAllowItemSubmit === false) return 'item-off';
    if (rows.some((r) => r.kind === 'pet') && cfg.questAllowPet !== true) return 'pet-off';
    const api = safeGet(safeGet(ws, 'game'), 'quests');
    for (const k of ['checkPet', 'checkEquipt', 'checkEquip']) {
      const f = safeGet(api, k);
      if (!isFn(f)) continue;
      let w = '';
      try { w = f.call(api, q); } catch { w = ''; }
      if (w && cfg.questAllowValuableSubmit !== true) return { valuable: String(w) };
    }
    if (numOf(dataOf(q).at) === 2 && cfg.questAwardChoice === 'stop') return 'award';
    return '';
  };

  const handInAside = (ws, logs, q, label, guard) => {
    const name = qnameOf(q);
    const [why, short, todo] = guard === 'item-off'
      ? ['cần nộp vật phẩm nhưng cấu hình đang tắt nộp vật phẩm', 'tắt nộp vật phẩm', 'để bạn tự nộp']
      : guard === 'pet-off'
        ? ['cần nộp/bắt pet nhưng cấu hình an toàn đang tắt bước pet', 'tắt bước pet', 'để bạn tự nộp']
        : guard === 'award'
          ? ['yêu cầu chọn 1 phần thưởng (at=2) và cấu hình đang để bạn tự chọn', 'chờ bạn chọn thưởng', 'để bạn tự chọn thưởng và tự nộp']
          : [`có vật phẩm/pet sắp nộp mà game cảnh báo có thể là đồ quý (${guard.valuable})`, 'đồ quý', 'để bạn tự nộp'];
    const kind = typeof guard === 'string' ? guard : 'valuable';
    const line = `⏭️ [${label}] Nhiệm vụ "${name}" ${why} -> tool không tự nộp, tạm bỏ qua 30 phút ${todo}, làm tiếp nhiệm vụ khác.`;
    const logged = st().onceKeys[`handin:${qidOf(q)}:${kind}`];
    st().onceKeys[`handin:${qidOf(q)}:${kind}`] = 1;
    return bot.setQuestAside(q, ITEM_FARM_BLOCK_MS, `${short}, ${todo}`, logs, logged ? '' : line,
      `[${label}] Tạm bỏ qua "${name}": ${short}, ${todo}`);
  };

  bot.finishOtherQuest = async (ws, cfg, logs, q, label) => {
    const id = qidOf(q);
    const name = qnameOf(q);
    const guard = bot.questHandInGuard(ws, cfg, q);
    // In the main and side lines a hand-in left to the player sets that one quest aside: the
    // line goes on with the others and ends through the blocked-all stop once nothing is left.
    if (guard && isLineLabel(label)) return handInAside(ws, logs, q, label, guard);
    if (guard === 'item-off') { bot.questDiagOnce(q, ws, logs, label); return bot.otherQuestStop(`item-off:${id}`, `[${label}] Nhiệm vụ "${name}" cần nộp vật phẩm nhưng cấu hình đang tắt nộp vật phẩm. Dừng an toàn.`, logs, label); }
    if (guard === 'pet-off') { bot.questDiagOnce(q, ws, logs, label); return bot.otherQuestStop(`pet-off:${id}`, `[${label}] Nhiệm vụ "${name}" cần nộp/bắt pet nhưng cấu hình an toàn đang tắt bước pet. Dừng để bạn xử lý tay.`, logs, label); }
    if (guard && guard.valuable) { bot.questDiagOnce(q, ws, logs, label); return bot.otherQuestStop(`valuable:${id}`, `[${label}] Game cảnh báo vật phẩm/pet sắp nộp có thể là đồ quý (${guard.valuable}) ở nhiệm vụ "${name}". Tool dừng, không tự nộp.`, logs, label); }
    if (guard === 'award') { bot.questDiagOnce(q, ws, logs, label); return bot.otherQuestStop(`award:${id}`, `[${label}] Nhiệm vụ "${name}" yêu cầu chọn 1 phần thưởng (at=2) và cấu hình đang để bạn tự chọn. Tool dừng chờ bạn chọn.`, logs, label); }
    let awardSel = -1;
    if (numOf(dataOf(q).at) === 2) {
      awardSel = 1;
      bot.questOnce(`award:${id}`, `🎁 [${label}] Nhiệm vụ "${name}" bắt chọn phần thưởng (at=2) -> tự chọn ${bot.awardChoiceText(q, ws)}.`, logs);
    }
    const battle = bot.npcBattleWait(ws, logs, label, `trả nhiệm vụ "${name}"`);
    if (battle) return R(battle.phase);
    bot.ensureAutoCombatOff(ws, logs, `🛑 [${label}] Tắt Auto treo máy khi trả nhiệm vụ "${name}" (chỉ bật Auto trong trận).`);
    let npc = numOf(dataOf(q).finishNpc);
    if (qtypeOf(q) === 3 && npc < 0 && isFn(safeGet(safeGet(ws, 'game'), 'classNpc'))) npc = numOf(ws.game.classNpc());
    let npcName = '';
    if (npc > 0) {
      const jkey = `fin:${id}`;
      const go = await bot.goNearNpc(ws, npc, logs, { purpose: 'finish', fallbackMapId: dataOf(q).fMid ?? safeGet(q, 'fMid'), npcName: dataOf(q).fName ?? safeGet(q, 'fName'), questName: name });
      if (go.skippedMap) { bot.questJourneyDone(jkey); return aside30(q, `NPC trả ở [${bot.mapNameOf(ws, go.mapId)}] không tới được.`, logs, label); }
      if (!go.ready) {
        if (journeyOverdue(jkey)) { bot.questJourneyDone(jkey); return aside30(q, `Đi trả nhiệm vụ "${name}" quá 3 phút chưa tới NPC.`, logs, label); }
        return R(`[${label}] ${go.status}`);
      }
      bot.questJourneyDone(jkey);
      npcName = go.npcName;
    }
    const gate = bot.questCommandGate(`finish:${id}`);
    if (gate.waiting) return R(`[${label}] Đang chờ server xác nhận trả "${name}" (lần ${gate.attempts}/3)...`);
    if (gate.exhausted) {
      if (!isLoopLabel(label) && numOf(safeGet(q, 'state')) !== ST_CAN_FINISH) {
        bot.clearQuestCommand(`finish:${id}`);
        return bot.setQuestAside(q, FINISH_REFUSED_ASIDE_MS, 'chưa đủ điều kiện trả', logs,
          `⏭️ [${label}] Nhiệm vụ "${name}" (#${id}) có điều kiện ẩn chưa hoàn thành (state=${numOf(safeGet(q, 'state'))}) -> tạm bỏ qua 10 phút để làm nhiệm vụ khác, không kẹt chuỗi.`,
          `[${label}] Tạm bỏ qua "${name}" (chưa đủ điều kiện trả)`);
      }
      bot.questDiagOnce(q, ws, logs, label);
      return bot.otherQuestStop(`finish:${id}`, `[${label}] Đã thử trả nhiệm vụ "${name}" 3 lần nhưng server chưa xác nhận. Dừng để tránh spam.`, logs, label);
    }
    bot.setGoldSpendContext(`trả nhiệm vụ ${label} "${name}"`);
    if (safeGet(safeGet(safeGet(ws, 'game'), 'locks'), 'gold')) bot.ensureGoldUnlocked(ws, cfg, logs, `trả nhiệm vụ "${name}"`);
    if (npc > 0) {
      try { ws.net.notify('clickNpc', [npc]); } catch { /* the finish says what happened */ }
      await bot.sleep(300);
      if (safeGet(ws, 'inBattle')) { bot.giveBackQuestCommand(`finish:${id}`); return R(`[${label}] ⚔️ Đang đánh quái chen ngang, hết trận tiếp tục trả nhiệm vụ "${name}"...`); }
    }
    try { await bot.raceTimeout(Promise.resolve(ws.game.quests.finish(q, awardSel, numOf(dataOf(q).finishNpc))).catch(() => null), 5000); } catch { /* polled below */ }
    await bot.sleep(550);
    if (!bot.isQuestHeld(ws, id)) {
      bot.clearQuestCommand(`finish:${id}`);
      logs.push(`✅ [${label}] Đã trả nhiệm vụ "${name}"${npcName ? ` cho ${npcName}` : ' từ xa'}.`);
      return R(`[${label}] Đã trả "${name}", chờ bước tiếp...`, { finished: true });
    }
    return R(`[${label}] Đang chờ server xác nhận trả "${name}"...`);
  };
  bot.collectionEntries = tableEntries;
}
