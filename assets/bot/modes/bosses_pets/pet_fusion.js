// Pet fusion "Dung Hợp Pet" (`pet_fusion_only`): works toward a count of pets of one species at
// a quality tier by fusing five eligible pets of a lower tier, opening pet bags and buying them
// at the envoy Jery or on the gold shop's pet shelf. Fusing, opening and buying cannot be
// undone: each goes out once per step, only over pets and bags the settings allow, and a
// purchase is written down before it is sent so that no later step buys again blind.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import { claimHost, markHost } from '../../services/hooks.js';
import {
  FUSION_KNOWN_GOLD_SHOP_BAGS, FUSION_RATES, GOLD_SHOP_ID, JERY_NPC_ID, JERY_SHOP_ID, SOURCE_LABELS,
  petQualityName, petQualityTier,
} from './pet_fusion_data.js';

export const FUSION_ACTION_GAP_MS = 1_500;
export const FUSION_PENDING_BUY_MS = 30_000;
export const FUSION_LIST_WAIT_MS = 10_000;
export const FUSION_EMPTY_LIST_GRACE_MS = 3_000;
export const FUSION_OPEN_WAIT_MS = 3_000;
export const FUSION_CHOICE_WAIT_MS = 4_000;
export const FUSION_GATE_RETRY_MS = 300;
export const FUSION_CONFIRM_MS = 5_000;
const TAG = '[Dung Hợp Pet]';
const OWNER = '__bountyFusionOwner';
const MARKER = '__bountyFusionHooked';

const fresh = () => ({
  stopped: false, stopReason: '', done: false, spentGold: 0, spentSilver: 0, bought: 0, opened: 0, fused: 0, fuseFailed: 0,
  wrongPet: 0, anomalies: 0, buyFailures: 0, openFailures: 0, lastActionAt: 0, discoveryKey: '', inventoryKey: '', kindKey: '',
  sessionKey: '', baselineDoneIds: [], baselineCount: 0, excludedBagDoneIds: [], completedNew: 0, goalMode: 'new', goalCount: 1,
  confirmUntil: 0, pendingLogs: [], pendingBuy: null, batchRemaining: 0, batchTarget: 0, batchOpened: 0, batchTierCounts: {},
  boughtBagIds: [], listMissingSince: 0, runSeenAt: 0, doneLogged: false, slotDiagKey: '', shopsOpenedAt: 0,
});

export function install(bot) {
  const now = () => bot.clock.now();
  const fs = () => bot.fusionState;
  bot.fusionState = fresh();
  bot.fusionNoticeState = { lastNotice: '', lastAt: 0, addPetAt: 0 };
  bot.resetPetFusionFlag = () => {
    bot.fusionState = fresh();
    bot.fusionNoticeState = { lastNotice: '', lastAt: 0, addPetAt: 0 };
  };

  bot.ensureFusionHooks = (ws) => {
    const net = safeGet(safeGet(ws, 'game'), 'net');
    if (!claimHost(bot, net, OWNER, MARKER) || !isFn(safeGet(net, 'onPush'))) return;
    try {
      net.onPush('onAddPet', () => { const b = safeGet(net, OWNER) || bot; b.fusionNoticeState.addPetAt = b.clock.now(); });
      net.onPush('notice', ([text]) => {
        const b = safeGet(net, OWNER) || bot;
        b.fusionNoticeState.lastNotice = String(text ?? '').slice(0, 220);
        b.fusionNoticeState.lastAt = b.clock.now();
      });
    } catch {
      return;
    }
    markHost(net, MARKER);
  };

  bot.fusionStop = (reason, logs) => {
    const st = fs();
    if (!st.stopped) {
      st.stopped = true;
      st.stopReason = reason;
      logs.push(`⛔ ${TAG} Dừng: ${reason}`);
    }
    if (st.pendingBuy) settlePending(bot.__lastWs, true);
    if (bot.__lastWs) bot.fusionCloseShopPanels(bot.__lastWs);
    return { phase: `${TAG} Đã dừng: ${st.stopReason}` };
  };

  bot.collectFusionStats = () => {
    const st = fs();
    return {
      stopped: st.stopped, stopReason: st.stopReason, done: st.done, spentGold: st.spentGold, spentSilver: st.spentSilver,
      bought: st.bought, opened: st.opened, fused: st.fused, fuseFailed: st.fuseFailed, completedNew: st.completedNew,
      baselineCount: st.baselineCount, goalMode: st.goalMode, goalCount: st.goalCount,
    };
  };

  bot.fusionFinishBatch = (logs, reason) => {
    const st = fs();
    if (st.batchTarget > 0) logs.push(`📦 ${TAG} Kết thúc đợt mở túi ${st.batchOpened}/${st.batchTarget}: ${reason}.`);
    st.batchTarget = 0;
    st.batchOpened = 0;
    st.batchRemaining = 0;
    st.batchTierCounts = {};
  };

  const net = (ws) => safeGet(safeGet(ws, 'game'), 'net');
  const call = (ws, name, args) => bot.fusionCall(ws, name, args);
  const silverOf = (ws) => numOf(safeGet(safeGet(safeGet(ws, 'game'), 'player'), 'money'));
  const bagCount = (ws, itemId) => bot.fusionBagScan(ws, itemId).count;
  bot.fusionBagCount = bagCount;

  function targetOf(ws, cfg, pets) {
    const tid = Math.trunc(numOf(cfg.fusionPetTid));
    const name = String(cfg.fusionPetName || '').trim();
    const norm = foldText(name);
    const sample = (pets || []).find((p) => (tid > 0 ? numOf(p.tid) === tid : foldText(bot.fusionPetName(ws, p)) === norm));
    const god = bot.fusionIsGodPet(ws, tid || numOf(safeGet(sample, 'tid')), name || bot.fusionPetName(ws, sample));
    const tier = Math.min(4, Math.max(0, Math.trunc(numOf(cfg.fusionQualityTier))));
    return { tid, name, norm, god, tier, label: name || `tid ${tid}` };
  }
  const budgetOf = (cfg, target) => {
    const own = numOf(cfg.fusionMaxGold);
    const god = numOf(cfg.fusionGodMaxGold);
    if (!target.god || god <= 0) return own;
    return own > 0 ? Math.min(own, god) : god;
  };

  // Reconciles a pending purchase with the bag and the wallet; `final` ends it either way.
  function settlePending(ws, final) {
    const st = fs();
    const p = st.pendingBuy;
    if (!p) return { state: 'none' };
    const gain = ws ? Math.max(0, bagCount(ws, p.itemId) - p.before) : 0;
    const paidGold = ws && p.gold > 0 ? Math.floor(Math.max(0, p.goldBefore - bot.getAvailableGold(ws).total) / p.gold) : 0;
    const paidSilver = ws && p.money > 0 ? Math.floor(Math.max(0, p.silverBefore - silverOf(ws)) / p.money) : 0;
    const paid = Math.max(paidGold, paidSilver);
    if (gain < p.qty && !final) return { state: paid > 0 || gain > 0 ? 'partial' : 'waiting', gain, paid };
    const confirmed = Math.min(p.qty, Math.max(gain, paid));
    // Only what the wallet really lost stays reserved in the shared ledger.
    bot.releaseSharedGold(Math.max(0, p.reserved - confirmed * p.gold));
    st.pendingBuy = null;
    if (confirmed > 0) {
      st.bought += confirmed;
      st.spentGold += confirmed * p.gold;
      st.spentSilver += confirmed * p.money;
      if (!st.boughtBagIds.includes(p.itemId)) st.boughtBagIds.push(p.itemId);
    }
    return { state: 'done', gain, paid, confirmed, p };
  }

  bot.stepPetFusion = async (ws, cfg, logs) => {
    const st = fs();
    bot.ensureFusionHooks(ws);
    if (st.pendingLogs.length) logs.push(...st.pendingLogs.splice(0));
    if (st.stopped) return { phase: `${TAG} Đã dừng: ${st.stopReason}` };
    const t = now();
    if (!st.runSeenAt) st.runSeenAt = t;

    if (!(numOf(cfg.fusionPetTid) > 0) && !foldText(cfg.fusionPetName)) return bot.fusionStop('chưa nhập tên pet mục tiêu (tab 🧬 Dung Hợp Pet).', logs);
    // The store may not be loaded right after login: wait for it a while before giving up.
    const pets = bot.fusionPets(ws);
    if (!pets || (!pets.length && t - st.runSeenAt < FUSION_EMPTY_LIST_GRACE_MS)) {
      if (!pets) {
        if (!st.listMissingSince) st.listMissingSince = t;
        if (t - st.listMissingSince >= FUSION_LIST_WAIT_MS) {
          return bot.fusionStop('không đọc được danh sách pet (game.pets.store). Gửi log [Dung Hợp Pet] kèm ảnh panel pet để chẩn đoán.', logs);
        }
      }
      return { phase: `${TAG} Chờ tải danh sách pet…` };
    }
    st.listMissingSince = 0;

    const target = targetOf(ws, cfg, pets);
    const kind = String(cfg.fusionPetKind || 'auto');
    if (kind === 'god' && !target.god) return bot.fusionStop(`đã chọn loại "Thần thú" nhưng ${target.label} không phải thần thú (creature classIds khác 10). Chọn loại "Tự nhận diện" hoặc "Pet thường".`, logs);
    if (kind === 'normal' && target.god) return bot.fusionStop(`đã chọn loại "Pet thường" nhưng ${target.label} là thần thú (creature classIds=10). Chọn loại "Tự nhận diện" hoặc "Thần thú".`, logs);
    const kindKey = `${kind}|${target.tid}|${target.norm}|${target.god}`;
    if (st.kindKey !== kindKey) {
      st.kindKey = kindKey;
      if (target.god) {
        const rate = numOf(safeGet(safeGet(ws, 'game'), 'petRate'));
        logs.push(`🐉 ${TAG} Nhận diện mục tiêu là PET THẦN THÚ: ${target.label} (creature classIds=10). Dung hợp chung cơ chế petJoin 5 con cùng loại/cùng phẩm chất; bậc Tím tỉ lệ riêng của thần thú (game.petRate=${rate > 0 ? rate : 'chưa đọc được, tạm ghi 30%'}). Bảo vệ mạnh: không dùng thần thú xuất chiến/khóa/có sao/cấp cao/kỹ năng nhiều/phẩm chất cao hơn mục tiêu, log từng nguyên liệu trước khi dung hợp.`);
      } else {
        logs.push(`🧬 ${TAG} Nhận diện mục tiêu là pet thường: ${target.label}.`);
      }
    }

    const goalMode = String(cfg.fusionGoalMode || 'new') === 'total' ? 'total' : 'new';
    const goal = Math.max(1, Math.trunc(numOf(cfg.fusionGoalCount)) || 1);
    const countBag = cfg.fusionCountBagOpenedGoal !== false;
    const tierName = petQualityName(target.tier);
    const atTier = (p) => bot.fusionMatchesTarget(ws, p, target) && petQualityTier(p.growRate) >= target.tier;
    const sessionKey = [kind, target.tid, target.norm, target.tier, goalMode, countBag].join('|');
    if (st.sessionKey !== sessionKey) {
      st.sessionKey = sessionKey;
      st.baselineDoneIds = pets.filter(atTier).map((p) => numOf(p.id));
      st.baselineCount = st.baselineDoneIds.length;
      st.excludedBagDoneIds = [];
      st.completedNew = 0;
      st.done = false;
      st.doneLogged = false;
      st.goalMode = goalMode;
      st.goalCount = goal;
      logs.push(goalMode === 'total'
        ? `🎯 ${TAG} Bắt đầu phiên: mục tiêu tổng ${goal} con ${target.label} phẩm chất ${tierName} trở lên (đang có ${st.baselineCount} con).`
        : `🎯 ${TAG} Bắt đầu phiên: có sẵn ${st.baselineCount} con ${target.label} phẩm chất ${tierName} trở lên (không tính vào mục tiêu), cần hoàn thành mới ${goal} con trong phiên này${countBag ? ' (pet mở túi đạt phẩm chất mục tiêu được tính)' : ' (chỉ tính con do dung hợp, pet mở túi đạt phẩm chất không tính)'}.`);
    }

    if (safeGet(ws, 'inBattle')) {
      bot.ensureAutoCombat(ws, logs);
      return { phase: `${TAG} Đang trong trận, chờ xong trận...` };
    }

    // Inventory: eligible pets by tier below the target, and the run's progress.
    const byTier = {};
    for (const p of pets) {
      if (!bot.fusionEligible(ws, p, { ...target }, cfg)) continue;
      const tier = petQualityTier(p.growRate);
      if (tier < 0 || tier >= target.tier) continue;
      (byTier[tier] ||= []).push(p);
    }
    const doneIds = pets.filter(atTier).map((p) => numOf(p.id));
    const newDone = doneIds.filter((id) => !st.baselineDoneIds.includes(id) && !st.excludedBagDoneIds.includes(id));
    st.completedNew = newDone.length;
    const progressN = goalMode === 'total' ? doneIds.length : newDone.length;
    const progress = `${progressN}/${goal}`;
    const invKey = `${Object.entries(byTier).map(([k, v]) => `${k}:${v.length}`).join(',')}|${progress}`;
    if (st.inventoryKey !== invKey) {
      st.inventoryKey = invKey;
      const parts = Object.entries(byTier).map(([k, v]) => `${petQualityName(Number(k))} ${v.length}`);
      logs.push(`📋 ${TAG} Kho ${target.label} dùng được: ${parts.length ? parts.join(', ') : 'chưa có'}; tiến độ ${progress} con ${tierName}.`);
    }
    if (progressN >= goal && !st.pendingBuy) {
      st.done = true;
      if (!st.doneLogged) {
        st.doneLogged = true;
        logs.push(goalMode === 'total'
          ? `🎉 ${TAG} Đã đạt mục tiêu tổng ${goal} con ${target.label} phẩm chất ${tierName} trở lên. Dừng mode dung hợp.`
          : `🎉 ${TAG} Đã hoàn thành mới đủ ${goal} con ${target.label} phẩm chất ${tierName} trở lên trong phiên này (pet có sẵn ${st.baselineCount} con không tính). Dừng mode dung hợp.`);
      }
      return { phase: `${TAG} Đã đạt mục tiêu ${progress} ${target.label} ${tierName}` };
    }

    // A purchase in flight is settled before anything else is bought.
    if (st.pendingBuy) {
      const r = pendingCheck(ws, logs, progress);
      if (r) return r;
    }

    const gap = FUSION_ACTION_GAP_MS - (t - st.lastActionAt);
    if (gap > 0) return { phase: `${TAG} Chờ ${Math.ceil(gap / 1000)}s giữa hai thao tác (${progress})` };

    const bagInfo = bot.petBagInfo(ws);
    let fusable = -1;
    for (let tier = 0; tier < target.tier; tier++) if ((byTier[tier] || []).length >= 5) { fusable = tier; break; }
    let batchRunning = st.batchTarget > 0 && st.batchOpened < st.batchTarget;
    if (batchRunning && bagInfo.full && fusable >= 0) { bot.fusionFinishBatch(logs, 'túi pet đầy'); batchRunning = false; }
    if (!batchRunning && fusable >= 0) return fuse(ws, cfg, logs, target, byTier[fusable], fusable, progress);
    if (!batchRunning) {
      st.batchTarget = bot.fusionOpenBatchTarget(cfg, byTier, target.tier, bagInfo);
      st.batchOpened = 0;
      st.batchRemaining = st.batchTarget;
      st.batchTierCounts = {};
      logs.push(`📦 ${TAG} Chưa đủ 5 con cùng phẩm chất để dung hợp -> bắt đầu đợt mở ${st.batchTarget} túi pet.`);
    }
    const bag = openableBag(ws, cfg, target);
    if (bag) return openBag(ws, cfg, logs, target, bag, bagInfo, progress);
    // White pets the goal still needs if every fusion succeeds: a purchase never buys past it.
    let need = Math.max(0, goal - progressN) * 5 ** target.tier;
    for (const [tier, list] of Object.entries(byTier)) need -= list.length * 5 ** Number(tier);
    return buy(ws, cfg, logs, target, bagInfo, progress, Math.max(1, need));
  };

  function pendingCheck(ws, logs, progress) {
    const st = fs();
    const p = st.pendingBuy;
    const age = now() - p.at;
    const r = settlePending(ws, age >= FUSION_PENDING_BUY_MS);
    if (r.state === 'done') {
      if (r.confirmed > 0 && r.gain > 0) {
        st.buyFailures = 0;
        st.lastActionAt = now();
        logs.push(`🛒 ${TAG} Đã mua ${r.confirmed} túi ${p.name} ở ${p.source} (${progress}).`);
        return { phase: `${TAG} Đã mua ${r.confirmed} túi ${p.name} ở ${p.source} (${progress})` };
      }
      if (r.paid > 0) return bot.fusionStop(`đã trừ tiền mua ${p.qty} túi ${p.name} (item ${p.itemId}) nhưng sau 30s vẫn chưa thấy túi về túi đồ. Kiểm tra túi đồ/thư rồi chạy lại.`, logs);
      st.buyFailures += 1;
      st.lastActionAt = now();
      logs.push(`⚠️ ${TAG} Lệnh mua túi ${p.name} không được game nhận (lần ${st.buyFailures}/3).`);
      if (st.buyFailures >= 3) return bot.fusionStop(`mua túi ${p.name} thất bại 3 lần liên tiếp.`, logs);
      return null;
    }
    if (r.state === 'partial') return { phase: `${TAG} Đã trừ tiền mua túi item ${p.itemId} nhưng chưa thấy túi, chờ đồng bộ túi đồ, không mua lặp...` };
    return { phase: `${TAG} Đã gửi lệnh mua ${p.qty} túi ${p.name} ở ${p.source}, chờ túi về (${progress})` };
  }

  async function fuse(ws, cfg, logs, target, list, tier, progress) {
    const st = fs();
    const maxAttempts = Math.trunc(numOf(cfg.fusionMaxFuseAttempts)) || 200;
    if (st.fused + st.fuseFailed >= maxAttempts) return bot.fusionStop(`đã dung hợp ${st.fused + st.fuseFailed}/${maxAttempts} lần (giới hạn số lần dung hợp).`, logs);
    const sorted = [...list].sort((a, b) => numOf(a.growRate) - numOf(b.growRate));
    const mats = sorted.slice(0, 4);
    const main = sorted[sorted.length - 1];
    const godPurple = target.god && tier === 3;
    const gameRate = numOf(safeGet(safeGet(ws, 'game'), 'petRate'));
    const rate = godPurple ? (gameRate > 0 ? gameRate : 30) : FUSION_RATES[tier];
    const desc = (p) => `#${p.id} growRate=${p.growRate} cấp ${numOf(p.level) || 1} sao ${numOf(p.upgradeNum)} kỹ năng ${Array.isArray(p.skills) ? p.skills.length : 0}${numOf(p.binded) === 1 ? ' khóa' : ''}`;
    logs.push(`🧬 ${TAG} Dung hợp ${target.label} ${petQualityName(tier)} (tỉ lệ ${rate}%): pet chính ${desc(main)}; nguyên liệu ${mats.map(desc).join('; ')}.`);
    if ([main, ...mats].some((p) => numOf(p.binded) === 1)) st.confirmUntil = now() + FUSION_CONFIRM_MS;
    st.lastActionAt = now();
    const res = await call(ws, 'petJoin', [numOf(main.id), ...mats.map((p) => numOf(p.id))]);
    st.lastActionAt = now();
    st.confirmUntil = 0;
    const next = petQualityName(tier + 1);
    if (isObj(res) && res.flag) {
      st.fused += 1;
      const newTier = petQualityTier(res.grow);
      logs.push(`✨ ${TAG} Dung hợp thành công: ${target.label} #${res.pid ?? main.id} growRate=${res.grow} (phẩm chất ${petQualityName(newTier)}).`);
      if (newTier >= 0 && newTier <= tier) {
        st.anomalies += 1;
        if (st.anomalies >= 3) return bot.fusionStop('3 lần dung hợp xong mà phẩm chất không tăng (bất thường), dừng để kiểm tra.', logs);
      }
      return { phase: `${TAG} Vừa dung hợp ${target.label} ${petQualityName(tier)} -> ${next} (${progress})` };
    }
    if (res === undefined) {
      // No answer: the store shows on the next step whether it went through.
      logs.push(`⚠️ ${TAG} Không nhận được kết quả petJoin trong 10s, kiểm tra lại kho pet ở bước sau.`);
      return { phase: `${TAG} Chờ kết quả dung hợp ${target.label} (${progress})` };
    }
    st.fuseFailed += 1;
    logs.push(`💔 ${TAG} Dung hợp ${target.label} ${petQualityName(tier)} -> ${next} không thành công${res.msg ? ` (${res.msg})` : ''}.`);
    if (st.fused === 0 && st.fuseFailed >= 30) return bot.fusionStop('30 lần dung hợp liên tiếp thất bại mà chưa thành công lần nào.', logs);
    return { phase: `${TAG} Dung hợp thất bại ${target.label} ${petQualityName(tier)} -> ${next} (${progress})` };
  }

  // The bag to open: the one the user named, else one this run bought, else one that holds the
  // target alone. Shared and random bags the player keeps are never opened unasked.
  function openableBag(ws, cfg, target) {
    const st = fs();
    const fixed = numOf(cfg.fusionBagItemId);
    const ids = [];
    if (fixed > 0) ids.push(fixed);
    for (const id of st.boughtBagIds) if (!ids.includes(id)) ids.push(id);
    if (fixed <= 0) {
      for (const row of bot.merchantBagRows(ws)) {
        const tid = bot.bagRowTemplateId(ws, row);
        if (tid <= 0 || ids.includes(tid)) continue;
        const choice = bot.fusionIsChoiceBag(ws, tid);
        if (choice ? bot.fusionChoiceBagOffers(ws, tid, target) : bot.fusionSingleTargetBag(ws, tid, target)) ids.push(tid);
      }
    }
    for (const id of ids) {
      if (bagCount(ws, id) > 0) return { itemId: id, bought: st.boughtBagIds.includes(id), named: id === fixed };
    }
    return null;
  }

  async function openBag(ws, cfg, logs, target, bag, bagInfo, progress) {
    const st = fs();
    if (cfg.fusionAutoOpen === false) return bot.fusionStop(`có túi pet ${bot.fusionBagName(ws, bag.itemId)} nhưng tự mở túi đang tắt.`, logs);
    if (bagInfo.full) return bot.fusionStop(`túi pet đầy (${bagInfo.count}/${bagInfo.max}), không mở thêm túi (tool không bao giờ thả/bán pet).`, logs);
    bot.closeExistingTowerPopup(ws, safeGet(bot.win, '__mc')?.flow, logs);
    await bot.fusionRefreshBag(ws, bag.itemId);
    const game = safeGet(ws, 'game');
    const row = bot.fusionFindBagSlot(ws, bag.itemId);
    const name = bot.fusionBagName(ws, bag.itemId);
    if (!row) return bot.fusionStop(`không tìm thấy ô chứa túi ${name} (item ${bag.itemId}) trong túi đồ.`, logs);
    const sid = numOf(row.sid ?? row.id);
    const before = bagCount(ws, bag.itemId);
    const seen = new Set((bot.fusionPets(ws) || []).map((p) => numOf(p.id)));
    logs.push(`🎁 ${TAG} Mở ${name} (ô ${sid}, còn ${before}) -> đợt mở ${st.batchOpened + 1}/${st.batchTarget}.`);
    bot.fusionCloseShopPanels(ws);
    const diagKey = `${bag.itemId}|${sid}`;
    if (st.slotDiagKey !== diagKey) {
      st.slotDiagKey = diagKey;
      for (const r of bot.fusionAllBagSlots(ws, bag.itemId)) logs.push(`🔍 ${TAG} Túi ${name}: ${bot.fusionSlotDiag(ws, r)}.`);
    }
    st.lastActionAt = now();
    const landed = () => bagCount(ws, bag.itemId) < before || (bot.fusionPets(ws) || []).some((p) => !seen.has(numOf(p.id)));
    const choice = bot.fusionIsChoiceBag(ws, bag.itemId);
    let picked = false;
    let noTarget = false;
    const waitLanded = async () => {
      let until = now() + FUSION_OPEN_WAIT_MS;
      while (!landed() && now() < until) {
        if (choice && !picked) {
          const r = bot.fusionTryChoicePanel(ws, target);
          if (r === 'clicked') { picked = true; until = now() + FUSION_CHOICE_WAIT_MS; }
          if (r === 'nomatch') { noTarget = true; break; }
        }
        if (!(await bot.stepPace(150))) break;
      }
      return landed();
    };
    try {
      if (isFn(safeGet(game, 'useItem'))) game.useItem(row, 1, -1, false);
      else net(ws).notify('useItem', [1, -1, sid, false]);
    } catch { /* the second send below covers a throwing client */ }
    // A second send only when nothing moved after the long wait, so one slow answer never
    // opens two bags.
    if (!(await waitLanded()) && !choice && bot.stepTimeLeft() > FUSION_OPEN_WAIT_MS + 500) {
      try { net(ws).notify('useItem', [1, -1, sid, false]); } catch { /* counted as a failure below */ }
      await waitLanded();
    }
    st.lastActionAt = now();
    if (noTarget) {
      bot.fusionCloseShopPanels(ws);
      for (const p of bot.visiblePanelsOf ? bot.visiblePanelsOf(ws) : []) if (/choice|chon/i.test(p.name)) bot.hidePanel(ws, p.vid);
      return bot.fusionStop(`túi chọn ${name} không có ${target.label} trong danh sách chọn; hãy tự mở túi trong game.`, logs);
    }
    const newPets = (bot.fusionPets(ws) || []).filter((p) => !seen.has(numOf(p.id)));
    const drop = Math.max(0, before - bagCount(ws, bag.itemId));
    if (!newPets.length && !drop) {
      st.openFailures += 1;
      logs.push(`⚠️ ${TAG} Mở túi ${name} không thấy pet mới (lần ${st.openFailures}/2)${bot.fusionNoticeState.lastNotice ? `: ${bot.fusionNoticeState.lastNotice}` : ''}.`);
      if (st.openFailures >= 2) return bot.fusionStop(`mở túi ${name} thất bại 2 lần (túi pet đầy hoặc game từ chối).`, logs);
      return { phase: `${TAG} Mở túi ${name} chưa được, thử lại (${progress})` };
    }
    if (!newPets.length) {
      if (bot.fusionIsChoiceBag(ws, bag.itemId)) return bot.fusionStop(`túi ${name} là túi chọn pet: hãy tự chọn ${target.label} trong bảng của game rồi chạy lại.`, logs);
      return { phase: `${TAG} Đã mở túi ${name}, chờ pet về kho (${progress})` };
    }
    st.openFailures = 0;
    const opened = Math.max(1, drop);
    st.opened += opened;
    st.batchOpened += opened;
    st.batchRemaining = Math.max(0, st.batchTarget - st.batchOpened);
    for (const p of newPets) {
      const tier = petQualityTier(p.growRate);
      st.batchTierCounts[tier] = (st.batchTierCounts[tier] || 0) + 1;
      const match = bot.fusionMatchesTarget(ws, p, target);
      let note = '';
      if (!match) {
        st.wrongPet += 1;
        note = ' (không phải pet mục tiêu)';
      } else if (tier >= target.tier && cfg.fusionCountBagOpenedGoal === false) {
        st.excludedBagDoneIds.push(numOf(p.id));
        note = ' (không tính vào mục tiêu)';
      }
      const god = bot.fusionIsGodPet(ws, numOf(p.tid), bot.fusionPetName(ws, p));
      logs.push(`🐾 ${TAG} Mở túi nhận ${bot.fusionPetName(ws, p)} #${p.id} growRate=${p.growRate} (phẩm chất ${petQualityName(tier)})${god ? ' [thần thú]' : ''}${note}.`);
      if (!match && (!bag.bought || st.wrongPet >= 3)) {
        return bot.fusionStop(`túi ${name} cho ra pet khác loại mục tiêu ${target.label}${bag.bought ? ' 3 lần' : ''}; kiểm tra lại túi/cấu hình.`, logs);
      }
    }
    const phase = `${TAG} Vừa mở túi pet ${name} (${progress}, đợt mở ${st.batchOpened}/${st.batchTarget || st.batchOpened})`;
    if (st.batchOpened >= st.batchTarget) bot.fusionFinishBatch(logs, 'đã mở đủ');
    return { phase };
  }

  function knownFallback(ws, cfg, target) {
    if (numOf(cfg.fusionBagItemId) > 0 || String(cfg.fusionSource) === 'jery') return null;
    const row = FUSION_KNOWN_GOLD_SHOP_BAGS[target.norm];
    if (!row) return null;
    return { id: row[0], sid: GOLD_SHOP_ID, itemId: row[1], gold: row[2], money: 0, point: 0, amount: -1, name: row[3], stackMax: 99, choice: false, fallback: true };
  }

  async function buy(ws, cfg, logs, target, bagInfo, progress, need) {
    const st = fs();
    if (cfg.fusionAutoBuy === false) return bot.fusionStop(`không có túi pet ${target.label} để mở và tự mua túi đang tắt.`, logs);
    if (bagInfo.full) return bot.fusionStop(`túi pet đầy (${bagInfo.count}/${bagInfo.max}), không mua thêm túi.`, logs);
    let cand = bot.fusionBagCandidates(ws, cfg, target)[0] || null;
    if (!cand && !st.shopsOpenedAt) {
      // The shelves may not be loaded yet: open them once and look again.
      st.shopsOpenedAt = now();
      const source = String(cfg.fusionSource || 'auto');
      if (source !== 'jery') bot.fusionOpenShop(ws, GOLD_SHOP_ID, logs);
      if (source !== 'gold') bot.fusionOpenShop(ws, JERY_SHOP_ID, logs);
      if (!(await bot.stepPace(1200))) return { phase: `${TAG} Đang mở shop tìm túi pet ${target.label} (${progress})` };
      cand = bot.fusionBagCandidates(ws, cfg, target)[0] || null;
    }
    if (!cand) {
      cand = knownFallback(ws, cfg, target);
      if (cand) logs.push(`ℹ️ ${TAG} Chưa đọc được kệ Shop vàng, dùng túi đã biết: ${cand.name} (ô ${cand.id}, ${cand.gold} vàng).`);
    }
    if (!cand) {
      const key = `${target.norm}|${cfg.fusionSource}|${cfg.fusionBagItemId}`;
      if (st.discoveryKey !== key) {
        st.discoveryKey = key;
        const near = bot.fusionShopSlots(ws).filter((s) => s.sid === JERY_SHOP_ID || s.sid === GOLD_SHOP_ID).map((s) => `${bot.fusionBagName(ws, s.itemId)} (item ${s.itemId}, ${SOURCE_LABELS[s.sid]})`);
        logs.push(`🔎 ${TAG} Không tìm thấy túi pet ${target.label} ở nguồn đã chọn. Túi đang bán: ${near.join(', ') || 'không có'}.`);
      }
      return bot.fusionStop(`không tìm thấy nguồn mua túi pet ${target.label} (nguồn: ${cfg.fusionSource || 'auto'}).`, logs);
    }
    if (cand.sid === GOLD_SHOP_ID) {
      const sel = bot.fusionSelectGoldShopPet(ws, cand);
      if (sel) {
        cand = { ...cand, id: sel.slot, gold: sel.gold, ctrl: sel.ctrl };
        if (!(await bot.stepPace(300))) return { phase: `${TAG} Đã chọn túi ${cand.name} ở Shop vàng, mua ở bước sau (${progress})` };
      }
    }
    const source = SOURCE_LABELS[cand.sid] || `Shop sid ${cand.sid}`;
    const budget = budgetOf(cfg, target);
    const silverBudget = numOf(cfg.fusionMaxSilver);
    let qty = Math.max(1, Math.trunc(numOf(cfg.fusionBuyAhead)) || 20);
    qty = Math.min(qty, cand.stackMax || 99, need);
    if (cand.gold > 0) {
      if (cfg.autoSpendGold === false) return bot.fusionStop(`túi ${cand.name} bán bằng vàng nhưng Tự động tiêu vàng đang tắt.`, logs);
      if (budget > 0) {
        const left = Math.floor((budget - st.spentGold) / cand.gold);
        if (left < 1) return bot.fusionStop(`đã chạm giới hạn chi ${budget} vàng (đã chi ${st.spentGold}, túi ${cand.name} giá ${cand.gold}).`, logs);
        qty = Math.min(qty, left);
      }
      const wallet = Math.floor(bot.getAvailableGold(ws).total / cand.gold);
      if (wallet < 1) return bot.fusionStop(`không đủ vàng mua túi ${cand.name} (cần ${cand.gold}, có ${bot.getAvailableGold(ws).total}).`, logs);
      qty = Math.min(qty, wallet);
    }
    if (cand.money > 0) {
      if (silverBudget > 0) {
        const left = Math.floor((silverBudget - st.spentSilver) / cand.money);
        if (left < 1) return bot.fusionStop(`đã chạm giới hạn chi ${silverBudget} bạc (đã chi ${st.spentSilver}).`, logs);
        qty = Math.min(qty, left);
      }
      const wallet = Math.floor(silverOf(ws) / cand.money);
      if (wallet < 1) return bot.fusionStop(`không đủ bạc mua túi ${cand.name} (cần ${cand.money}, có ${silverOf(ws)}).`, logs);
      qty = Math.min(qty, wallet);
    }
    const label = `mua ${qty} túi ${cand.name}`;
    if (cand.gold > 0) {
      bot.setGoldSpendContext(label, 30_000);
      if (!(await bot.ensureGoldUnlocked(ws, cfg, logs, label))) {
        // A lock that cannot open (no password, or the same one refused twice) is no wait.
        const gs = bot.goldState || {};
        const fp = cfg.goldPassword ? bot.md5Hex(String(cfg.goldPassword)) : '';
        if (!fp || (gs.unlockFingerprint === fp && numOf(gs.unlockAttempts) >= 2)) {
          return bot.fusionStop('vàng đang khóa và chưa mở khóa được (kiểm tra ô mật khẩu khóa vàng trên giao diện tool).', logs);
        }
        return { phase: `${TAG} Chờ mở khóa vàng để mua túi pet...` };
      }
    }
    if (cand.sid === JERY_SHOP_ID) {
      const walk = await bot.goNearNpc(ws, JERY_NPC_ID, logs, { purpose: 'npc', npcName: 'Sứ Giả Thủ Hộ Jery' });
      if (!walk || !walk.ready) return { phase: `${TAG} ${walk?.status || 'Đang đi tới Sứ Giả Thủ Hộ Jery...'}` };
      bot.fusionOpenShop(ws, JERY_SHOP_ID, logs);
      if (!(await bot.stepPace(600))) return { phase: `${TAG} Đã mở shop ${source}, mua ở bước sau (${progress})` };
    }
    const reserved = cand.gold * qty;
    if (reserved > 0) {
      if (!bot.reserveSharedGold(cfg, reserved, label, logs)) return bot.fusionStop(`sổ vàng chung profile không còn chỗ cho ${label} (${reserved} vàng).`, logs);
      bot.markGoldContextReserved(reserved);
    }
    // Written before the send: a step that starts while this one waits never buys again.
    st.pendingBuy = {
      itemId: cand.itemId, name: cand.name, slotId: cand.id, sid: cand.sid, qty, gold: cand.gold, money: cand.money,
      before: bagCount(ws, cand.itemId), at: now(), goldBefore: bot.getAvailableGold(ws).total, silverBefore: silverOf(ws), reserved, source,
    };
    st.lastActionAt = now();
    logs.push(`🛒 ${TAG} Gửi lệnh ${label} ở ${source} (ô ${cand.id}, ${cand.gold > 0 ? `${cand.gold} vàng` : `${cand.money} bạc`}/túi).`);
    const send = async () => (await bot.fusionBuyCommand(ws, cand, qty)).result;
    let res = await send();
    // Only the client's explicit gate answer means nothing went out; anything else is verified.
    if (isObj(res) && res.f === false && res.code === 'gate' && (await bot.stepPace(FUSION_GATE_RETRY_MS))) res = await send();
    st.lastActionAt = now();
    bot.fusionCloseShopPanels(ws);
    const refused = isObj(res) && (res.f === false || res.flag === false);
    if (refused) {
      settlePending(ws, true);
      const why = String(res.msg || res.code || 'game từ chối');
      if (/short|không đủ/i.test(why)) return bot.fusionStop(`không đủ ${cand.gold > 0 ? 'vàng' : 'bạc'} mua túi ${cand.name} (${why}).`, logs);
      st.buyFailures += 1;
      logs.push(`⚠️ ${TAG} Game từ chối ${label}: ${why} (lần ${st.buyFailures}/3).`);
      if (st.buyFailures >= 3) return bot.fusionStop(`mua túi ${cand.name} thất bại 3 lần liên tiếp (${why}).`, logs);
      return { phase: `${TAG} Mua túi ${cand.name} chưa được (${why}), thử lại (${progress})` };
    }
    const r = pendingCheck(ws, logs, progress);
    return r || { phase: `${TAG} Đã gửi lệnh mua ${qty} túi ${cand.name} ở ${source}, chờ túi về (${progress})` };
  }

  bot.registerTask('pet_fusion_only', { step: (ws, cfg, logs) => bot.stepPetFusion(ws, cfg, logs) });
}
