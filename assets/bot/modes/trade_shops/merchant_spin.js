// The merchant's spin board: waiting for it after the buy row, pressing spin, taking the
// book, and deciding whether the purchase is complete (with proof) or abandoned. Only panels
// that appeared after this purchase are ever pressed.
import { foldText, isFn, isObj, numOf, safeGet } from '../../services/util.js';
import {
  MERCHANT_BATTLE_MAX_CONSECUTIVE, MERCHANT_BATTLE_MAX_MS, MERCHANT_BATTLE_REASSERT_MS, MERCHANT_CLICK_DISTANCE,
  merchantPhaseLabel,
} from './merchant_text.js';
import { merchantLimits } from './merchant.js';

export const MERCHANT_SPIN_BOARD_HARD_WAIT_MS = 25_000;
export const MERCHANT_SPIN_GONE_GRACE_MS = 3000;
export const MERCHANT_SPIN_RESULT_WAIT_MS = 20_000;
export const MERCHANT_SPIN_PRESS_MAX = 2;
const TAG = '[Thương Nhân]';
const TREASURE = 'PANEL_TREASURE';
const KNOWN_LOTTERY = [['PANEL_LOTTERY', 'onNormalClick'], ['PANEL_LUCK_DRAW', 'onOnceClick'], ['PANEL_MAZE_LOTTERY', 'lotteryClick']];

export function install(bot) {
  const now = () => bot.clock.now();
  const ms = () => bot.merchantState;
  const label = (ws) => bot.merchantLineLabel(bot.currentLineId(ws));
  const gold = (ws) => bot.getAvailableGold(ws).total;

  bot.merchantVisiblePanels = (ws) => bot.visiblePanelsOf(ws);
  bot.merchantPanelByName = (ws, name) => bot.viewPanels(ws).find((p) => p.name === name) || null;
  bot.merchantIsSpinLabel = (text, func = '') => {
    const t = foldText(text);
    if (/(^|\s)(dong|roi di|huy|thoat)(\s|$)/.test(t)) return false;
    if (t.includes('quay lai') || /(^|\s)quay(\s|$)/.test(t) || /rut thuong|boc tham|xo so/.test(t)) return true;
    const f = String(func).toLowerCase();
    return /spin|draw|turntable|roll/.test(f) && !/back|close|cancel/.test(f);
  };

  // Ours only: a panel created after the buy row was chosen, inside this encounter.
  const ownPanels = (ws) => {
    const st = ms();
    if (!st.buySentAt) return [];
    const before = new Set(st.spinPanelsBefore);
    return bot.viewPanels(ws).filter((p) => !before.has(p.vid));
  };
  bot.merchantTreasurePanel = (ws) => ownPanels(ws).find((p) => p.name === TREASURE ||
    (isObj(safeGet(p.ctrl, 'runButton')) && isObj(safeGet(p.ctrl, 'takeButton')) && (isFn(p.ctrl.run) || isFn(p.ctrl.take)))) || null;
  bot.merchantTreasureReady = (p) => {
    if (!p) return false;
    try { if (isFn(p.ctrl.useFlag) && p.ctrl.useFlag()) return true; } catch { /* read tData */ }
    return !!safeGet(p.ctrl, 'tData');
  };
  bot.merchantTreasureCreated = (ws) => !!bot.merchantTreasurePanel(ws);
  bot.merchantOwnBoardReady = (ws) => {
    const p = bot.merchantTreasurePanel(ws);
    return !!p && p.visible && bot.merchantTreasureReady(p);
  };
  const centreSeat = (p) => safeGet(p.ctrl, 'seat17') || safeGet(safeGet(p.ctrl, 'seats'), 16) || safeGet(safeGet(p.ctrl, 'tData'), 'landed') || null;
  bot.merchantCaptureTreasureReward = (ws, p) => {
    const seat = centreSeat(p);
    const ii = numOf(safeGet(seat, 'ii') ?? safeGet(seat, 'itemId'));
    if (!ii) return null;
    const ti = numOf(safeGet(seat, 'ti')) || 29;
    let count = 0;
    try { count = numOf(ws.game.itemNum(ti, ii)); } catch { count = 0; }
    return { ti, ii, count };
  };
  bot.merchantSpinRewardReceived = (ws) => {
    const snap = ms().spinRewardSnapshot;
    if (!snap) return false;
    try { return numOf(ws.game.itemNum(snap.ti, snap.ii)) > snap.count; } catch { return false; }
  };
  const checkBoxes = (p) => {
    const c = safeGet(p.ctrl, 'checks');
    return isObj(c) ? ` (${Object.entries(c).map(([k, v]) => `${k}: ${v ? 'bật' : 'tắt'}`).join(', ')})` : '';
  };

  // One spin press through the gold rule; a press past the per-encounter limit never goes out.
  const spinTicket = (ws, cfg, logs) => {
    const st = ms();
    const price = st.spinsThisEncounter === 0 ? 0 : numOf(st.lastSpinDrop);
    const t = bot.goldCommandBegin(ws, cfg, 'quay sách của Thương Nhân Thần Bí', price, logs);
    if (t) st.spinTickets.push(t);
    return t;
  };

  bot.merchantPressSpin = (ws, cfg, logs) => {
    const st = ms();
    if (safeGet(ws, 'inBattle')) return null;
    if (st.spinsThisEncounter >= merchantLimits(cfg).maxSpins) return null;
    const board = bot.merchantTreasurePanel(ws);
    if (board && board.visible && bot.merchantTreasureReady(board)) {
      st.spinPanelVid = board.vid;
      st.spinPanelName = board.name;
      if (safeGet(board.ctrl, 'spinning')) return { pressed: false, desc: 'bảng đang tự quay', treasure: true };
      if (!spinTicket(ws, cfg, logs)) return { refused: true };
      board.ctrl.run();
      logs.push(`🎰 ${TAG} Bảng quay sách hiện ra (panel Treasure: vòng sách, nút Nhận/Quay lại/Đóng), ấn "Quay lại" để quay sách ngay.${checkBoxes(board)}`);
      return { pressed: true, desc: 'Treasure.run()', treasure: true };
    }
    const dialog = bot.npcDialogSince(st.buySentAt + 1);
    const rows = dialog ? dialog.rows.filter((r) => bot.merchantIsSpinLabel(r.label, r.func)) : [];
    if (rows.length) {
      const row = rows.find((r) => !foldText(r.label).includes('quay lai')) || rows[0];
      if (!spinTicket(ws, cfg, logs)) return { refused: true };
      bot.runNpcScript(ws, row.func);
      return { pressed: true, desc: `dialog "${row.label}"`, treasure: false };
    }
    for (const p of ownPanels(ws)) {
      const known = KNOWN_LOTTERY.find(([name]) => name === p.name);
      if (known && isFn(safeGet(p.ctrl, known[1]))) {
        if (!spinTicket(ws, cfg, logs)) return { refused: true };
        p.ctrl[known[1]]();
        st.spinPanelVid = p.vid;
        st.spinPanelName = p.name;
        return { pressed: true, desc: `${p.name}.${known[1]}()`, treasure: false };
      }
    }
    return null;
  };

  bot.merchantCloseSpinPanel = (ws) => {
    const p = bot.merchantTreasurePanel(ws);
    if (!p) return false;
    try { if (isFn(p.ctrl.hide)) { p.ctrl.hide(); return true; } } catch { /* view manager next */ }
    return bot.hidePanel(ws, p.vid);
  };

  bot.merchantBeginSpinWait = () => {
    const st = ms();
    const t = now();
    st.buySentAt = t;
    st.spinWaitStartedAt = t;
    st.spinWaitDeadlineAt = t + MERCHANT_SPIN_BOARD_HARD_WAIT_MS;
    st.spinMerchantGoneSince = 0;
    st.phase = 'spinWait';
  };

  // Reconciles the gold tickets of this purchase with the wallet; answers the total drop.
  const settle = (ws, cfg) => {
    const st = ms();
    let drop = bot.goldCommandSettle(ws, st.buyTicket, cfg);
    for (const t of st.spinTickets) drop += bot.goldCommandSettle(ws, t, cfg);
    st.spinTickets = [];
    return drop;
  };
  const goldDropped = (ws) => ms().goldBeforeBuy - gold(ws);
  const hasProof = (ws) => {
    const st = ms();
    const notice = st.buyNoticeAt >= st.buySentAt && ['buyOk', 'received', 'spinMiss'].includes(st.buyNoticeKind);
    return goldDropped(ws) > 0 || bot.merchantSpinRewardReceived(ws) || notice;
  };

  bot.merchantClearSpinEncounter = () => bot.merchantClearEncounter();

  const complete = (ws, cfg, logs, result) => {
    const st = ms();
    const lim = merchantLimits(cfg);
    bot.merchantCloseSpinPanel(ws);
    const drop = goldDropped(ws);
    settle(ws, cfg);
    if (drop > 0) st.lastBuyDrop = drop;
    st.buysThisLine += 1;
    st.buysTotal += 1;
    st.lastSpinResult = result;
    logs.push(`✅ ${TAG} ${result} ở ${label(ws)} (lần ${st.buysThisLine}/${lim.maxBuys} kênh này, tổng ${st.buysTotal}, đã quay ${st.spinsThisEncounter} lượt)${drop > 0 ? `, vàng giảm ${drop}.` : ''} Dò rada lại trong cùng kênh...`);
    bot.merchantClearEncounter();
    bot.merchantClearRadar();
    bot.clearGoldSpendContext();
    st.consecutiveBattles = 0;
    st.watchdogRecoveries = 0;
    st.phase = 'radar';
    return `${TAG} ${result}, dò rada lại...`;
  };

  bot.merchantAbandonSpinWait = (ws, cfg, logs, reason, { nextLine = false } = {}) => {
    const st = ms();
    const drop = goldDropped(ws);
    const reward = bot.merchantSpinRewardReceived(ws) ? 'đã nhận phần thưởng' : 'chưa thấy phần thưởng vào túi';
    bot.merchantCloseSpinPanel(ws);
    settle(ws, cfg);
    st.lastSpinAbandonReason = reason;
    logs.push(`🔁 ${TAG} Bảng quay không mở lại/thương nhân đã biến mất -> dùng rada tìm thương nhân mới ngay. (${reason}; ${drop > 0 ? `vàng đã trừ ${drop} cho lượt này` : 'vàng chưa trừ cho lượt này'}; ${reward}; không chọn mua lại ở NPC cũ, không chờ thêm.)`);
    bot.merchantClearEncounter();
    bot.merchantClearRadar();
    bot.clearGoldSpendContext();
    st.target = null;
    if (bot.merchantRadarCounts(ws).total <= 0) st.radarScanAttempts = 0;
    if (nextLine) return bot.merchantNextLine(ws, cfg, logs, 'Bỏ lượt chờ bảng quay.');
    return bot.merchantWatchdogRecover(ws, cfg, logs, reason, 'radar');
  };

  // A stop after the buy was charged hides the board first: hiding takes the paid book.
  const stopAfterCharge = (ws, logs, reason) => {
    bot.merchantCloseSpinPanel(ws);
    settle(ws, bot.__goldCfg || {});
    return bot.merchantStop(reason, logs, ws);
  };

  bot.merchantSpinStep = async (ws, cfg, logs) => {
    const st = ms();
    const t = now();
    const fresh = st.buyNoticeAt >= st.buySentAt ? st.buyNoticeKind : '';
    if (fresh === 'bagFull') return stopAfterCharge(ws, logs, 'túi đồ đã đầy, không nhận sách quay được nữa. Hãy dọn túi rồi bật lại Auto.');
    if (fresh === 'noGold') return stopAfterCharge(ws, logs, 'server báo không đủ vàng để mua/quay sách.');
    if (fresh === 'noTurns') {
      logs.push(`🎰 ${TAG} Hết lượt quay sách ở ${label(ws)} (${st.buyNotice}), chuyển kênh tiếp theo.`);
      settle(ws, cfg);
      bot.merchantClearEncounter();
      return bot.merchantNextLine(ws, cfg, logs, 'Thương nhân hết lượt bán sách.');
    }
    return st.phase === 'spinWait' ? spinWait(ws, cfg, logs, t, fresh) : spinResult(ws, cfg, logs, t, fresh);
  };

  async function spinWait(ws, cfg, logs, t, fresh) {
    const st = ms();
    const lim = merchantLimits(cfg);
    if (cfg.autoSpendGold === false) return stopAfterCharge(ws, logs, 'bảng quay sách cần tiêu vàng nhưng ô Tự động tiêu vàng đang tắt.');
    if (fresh === 'buyOk' || fresh === 'received' || bot.merchantSpinRewardReceived(ws)) {
      return complete(ws, cfg, logs, 'Mua sách thành công (server xác nhận trước khi bảng quay hiện)');
    }
    const board = bot.merchantTreasurePanel(ws);
    if (board && !board.visible && safeGet(board.ctrl, 'tData') && !safeGet(ws, 'inBattle')) {
      bot.showPanel(ws, board.vid);
      if (!st.spinReopenLogged) { st.spinReopenLogged = true; logs.push(`🔁 ${TAG} Mở lại bảng quay sách bị ẩn (dữ liệu quay vẫn còn).`); }
    }
    if (st.spinsThisEncounter < lim.maxSpins) {
      const unlocked = await bot.ensureGoldUnlocked(ws, cfg, logs, 'quay sách của Thương Nhân Thần Bí');
      if (unlocked) {
        bot.setGoldSpendContext('quay sách của Thương Nhân Thần Bí', 90_000);
        const before = gold(ws);
        const r = bot.merchantPressSpin(ws, cfg, logs);
        if (r && r.refused) return stopAfterCharge(ws, logs, '[Vàng chung] sổ vàng chung profile không còn chỗ để quay sách.');
        if (r && r.pressed) {
          if (!st.spinRewardSnapshot && board) st.spinRewardSnapshot = bot.merchantCaptureTreasureReward(ws, board);
          st.spinsThisEncounter += 1;
          st.spinPressAttempts += 1;
          st.spinPressAt = t;
          st.spinWorld = ws;
          st.goldBeforeSpin = before;
          st.consecutiveBattles = 0;
          st.spinMerchantGoneSince = 0;
          st.phase = 'spinResult';
          return `${TAG} Đã ấn quay sách (${r.desc}), chờ kết quả...`;
        }
      }
    }
    const onMap = !!bot.liveMerchantNpc(ws);
    if (!onMap) {
      if (!st.spinMerchantGoneSince) st.spinMerchantGoneSince = t;
      if (t - st.spinMerchantGoneSince >= MERCHANT_SPIN_GONE_GRACE_MS && !board) {
        return bot.merchantAbandonSpinWait(ws, cfg, logs, 'thương nhân đã rời map khi chờ bảng quay');
      }
    } else st.spinMerchantGoneSince = 0;
    if (st.spinBattleLimitReached) return bot.merchantAbandonSpinWait(ws, cfg, logs, `${st.consecutiveBattles} trận chen ngang liên tiếp`, { nextLine: true });
    const left = st.spinWaitDeadlineAt - t;
    const npc = onMap ? bot.liveMerchantNpc(ws) : null;
    if (npc && !st.spinReclickAt && !board && t - st.spinWaitStartedAt >= 3000 && left > 3000) {
      const d = Math.hypot(numOf(ws.player.posX) - numOf(npc.x), numOf(ws.player.posY) - numOf(npc.y));
      if (d <= MERCHANT_CLICK_DISTANCE) {
        st.spinReclickAt = t;
        logs.push(`👆 ${TAG} Bảng quay chưa hiện, thương nhân còn ở ${label(ws)} -> click lại NPC một lần để thử mở lại bảng, không chọn mua lại tránh trừ vàng hai lần (hạn chờ còn ${Math.ceil(left / 1000)} giây).`);
        ws.game.net.notify('clickNpc', [npc.id]);
      }
    }
    if (left <= 0) {
      const panels = bot.merchantVisiblePanels(ws).map((p) => p.name).join(', ') || 'không có';
      return bot.merchantAbandonSpinWait(ws, cfg, logs, `quá 25 giây chưa thấy bảng quay (panel đang mở: ${panels}; thông báo cuối: "${st.lastNotice}"; thương nhân ${onMap ? 'còn ở map' : 'không còn ở map'})`);
    }
    const locked = safeGet(safeGet(ws.game, 'locks'), 'gold') === true;
    return locked
      ? `${TAG} Đã chọn mua sách, vàng đang khóa, đang mở khóa để quay sách ở ${label(ws)}; hạn chờ còn ${Math.ceil(left / 1000)} giây...`
      : `${TAG} Đã chọn mua sách, đang chờ bảng quay sách hiện ra ở ${label(ws)}; hạn chờ còn ${Math.ceil(left / 1000)} giây, thương nhân ${onMap ? 'còn ở map' : 'chưa xác nhận còn ở map'}...`;
  }

  // After a login the old board is gone with its world; the game may still hold the landed
  // book. Panels of the new world seen now are not ours; the merchant is clicked once to show
  // the board again.
  bot.merchantTryReopenTreasure = (ws, logs, t) => {
    const st = ms();
    if (!st.spinRelogin) {
      st.spinRelogin = { at: t, clicked: false };
      st.spinPanelsBefore = bot.viewPanels(ws).map((p) => p.vid);
      st.spinTakeAt = 0;
      st.spinTakeAttempts = 0;
      logs.push(`🔁 ${TAG} Vào lại game sau khi đã ấn quay sách ở ${label(ws)} -> mở lại bảng quay để nhận sách đã trả vàng, không chọn mua lại.`);
    }
    const npc = bot.liveMerchantNpc(ws);
    if (!npc || st.spinRelogin.clicked) return;
    const d = Math.hypot(numOf(ws.player.posX) - numOf(npc.x), numOf(ws.player.posY) - numOf(npc.y));
    if (d > MERCHANT_CLICK_DISTANCE) {
      try { if (isFn(safeGet(ws.move, 'closeTo'))) ws.move.closeTo(numOf(npc.x), numOf(npc.y)); } catch { /* next step again */ }
      return;
    }
    st.spinRelogin.clicked = true;
    ws.game.net.notify('clickNpc', [npc.id]);
  };

  // Paid for, the book never seen in the bag: counted as bought, reported as not received.
  const paidNotReceived = (ws, cfg, logs) => {
    const st = ms();
    st.booksNotReceived += 1;
    logs.push(`⚠️ ${TAG} Sách đã trả vàng nhưng chưa nhận được ở ${label(ws)}: mất kết nối sau khi ấn quay, vào lại game không mở lại được bảng quay và không thấy sách vào túi. Hãy kiểm tra bảng quay/thư trong game.`);
    return complete(ws, cfg, logs, 'Đã trả vàng mua sách nhưng chưa nhận được sách');
  };

  function spinResult(ws, cfg, logs, t, fresh) {
    const st = ms();
    const lim = merchantLimits(cfg);
    if (st.spinWorld && st.spinWorld !== ws) {
      st.spinWorld = ws;
      st.spinRelogin = null;
      bot.merchantTryReopenTreasure(ws, logs, t);
    }
    const board = bot.merchantTreasurePanel(ws);
    const sincePress = t - st.spinPressAt;
    if (board && board.visible) {
      const spinning = !!safeGet(board.ctrl, 'spinning');
      const landed = !spinning && !!centreSeat(board) && sincePress >= 1000;
      if (landed && !st.spinRewardSnapshot) st.spinRewardSnapshot = bot.merchantCaptureTreasureReward(ws, board);
      if (st.spinTakeAt) {
        if (!safeGet(board.ctrl, 'tData') || fresh === 'received' || fresh === 'buyOk' || bot.merchantSpinRewardReceived(ws)) {
          return complete(ws, cfg, logs, 'Quay sách xong, đã nhận sách');
        }
        if (t - st.spinTakeAt >= 8000 && st.spinTakeAttempts < 2) { st.spinTakeAt = t; st.spinTakeAttempts += 1; board.ctrl.take(); }
        if (t - st.spinTakeAt >= MERCHANT_SPIN_RESULT_WAIT_MS) {
          bot.merchantCloseSpinPanel(ws);
          return hasProof(ws) ? complete(ws, cfg, logs, 'Quay sách xong, đóng bảng Treasure để nhận sách')
            : bot.merchantAbandonSpinWait(ws, cfg, logs, 'bảng quay không xác nhận nhận sách');
        }
        return `${TAG} Đã ấn "Nhận", chờ sách vào túi...`;
      }
      if (landed) {
        st.spinTakeAt = t;
        st.spinTakeAttempts = 1;
        logs.push(`🎰 ${TAG} Quay sách xong, ấn "Nhận" để nhận sách (Treasure.take() -> treasureTake).`);
        board.ctrl.take();
        return `${TAG} Đã ấn "Nhận"...`;
      }
      if (!spinning && sincePress >= MERCHANT_SPIN_RESULT_WAIT_MS) {
        const goldSame = gold(ws) >= st.goldBeforeSpin;
        if (st.spinPressAttempts < MERCHANT_SPIN_PRESS_MAX && st.spinsThisEncounter < lim.maxSpins && goldSame && safeGet(board.ctrl, 'tData')) {
          st.phase = 'spinWait';
          st.spinWaitDeadlineAt = t + MERCHANT_SPIN_BOARD_HARD_WAIT_MS;
          return `${TAG} Bảng quay chưa quay, ấn lại...`;
        }
        bot.merchantCloseSpinPanel(ws);
        return hasProof(ws) ? complete(ws, cfg, logs, 'Quay sách xong, đóng bảng Treasure')
          : bot.merchantAbandonSpinWait(ws, cfg, logs, 'bảng quay không quay được');
      }
      return `${TAG} Bảng quay sách đang quay...`;
    }
    if (board && !board.visible && safeGet(board.ctrl, 'tData')) {
      st.phase = 'spinWait';
      return `${TAG} Bảng quay bị ẩn, mở lại...`;
    }
    if (st.spinRelogin) {
      // Only the book itself, or the game's word of it since the login, proves it arrived.
      const received = bot.merchantSpinRewardReceived(ws) || (st.buyNoticeAt >= st.spinRelogin.at && st.buyNoticeKind === 'received');
      if (received) return complete(ws, cfg, logs, 'Quay sách xong, đã nhận sách sau khi vào lại game');
      if (t - st.spinRelogin.at < MERCHANT_SPIN_RESULT_WAIT_MS) {
        bot.merchantTryReopenTreasure(ws, logs, t);
        return `${TAG} Vào lại game, đang mở lại bảng quay để nhận sách...`;
      }
      return paidNotReceived(ws, cfg, logs);
    }
    if (fresh === 'buyOk' || fresh === 'received') return complete(ws, cfg, logs, 'Quay sách xong, đã nhận sách');
    if (fresh === 'spinMiss') return complete(ws, cfg, logs, `Quay sách chưa trúng (${st.buyNotice})`);
    if (sincePress >= 2000) {
      return hasProof(ws) ? complete(ws, cfg, logs, 'Quay sách xong, bảng Treasure đã đóng')
        : bot.merchantAbandonSpinWait(ws, cfg, logs, 'bảng quay đã đóng nhưng không thấy vàng trừ, sách vào túi hay thông báo mua');
    }
    return `${TAG} Chờ kết quả quay sách...`;
  }

  // ---- Battles during a purchase --------------------------------------------------------
  const SHIFT_KEYS = ['radarSentAt', 'clickAt', 'spinPressAt', 'spinTakeAt', 'targetSince', 'targetSeenAt', 'lastMoveAt', 'spinMerchantGoneSince', 'spinWaitStartedAt'];
  bot.merchantShiftWaitTimers = (delta) => {
    const st = ms();
    for (const k of SHIFT_KEYS) if (numOf(st[k]) > 0) st[k] += delta;
    if (st.radarResult) st.radarResult.at += delta;
  };

  bot.merchantBattleGate = (ws, cfg, logs) => {
    const st = ms();
    const t = now();
    const bi = st.battleInterrupt;
    if (safeGet(ws, 'inBattle')) {
      if (!bi) {
        st.consecutiveBattles += 1;
        st.battleInterrupt = { phase: st.phase, since: t, lastAt: t, lastReassertAt: t, goldBefore: gold(ws), buysTotal: st.buysTotal, spins: st.spinsThisEncounter, spinTakeAt: st.spinTakeAt };
        bot.ensureAutoCombat(ws, logs, `⚔️ ${TAG} Gặp trận đánh khi đang mua sách (pha: ${merchantPhaseLabel(st.phase)}; trận chen ngang liên tiếp lần ${st.consecutiveBattles}) -> bật auto đánh hết trận; tạm dừng click/dialog/bảng quay, hết trận tiếp tục đúng bước dở, không mua trùng.`);
        if (st.consecutiveBattles >= MERCHANT_BATTLE_MAX_CONSECUTIVE && st.phase === 'spinWait' && !bot.merchantTreasurePanel(ws)) st.spinBattleLimitReached = true;
      } else {
        bot.merchantShiftWaitTimers(t - bi.lastAt);
        bi.lastAt = t;
        bot.ensureAutoCombat(ws, null);
        if (t - bi.since > MERCHANT_BATTLE_MAX_MS) {
          return bot.merchantStop(`trận đánh chen ngang khi đang mua sách (pha: ${merchantPhaseLabel(bi.phase)}) kéo dài quá 10 phút, auto đánh không kết thúc được trận (kiểm tra nhân vật có ngã/kẹt lệnh không). Đã mua ${st.buysTotal} lần. Hãy xử lý trận bằng tay rồi bật lại Auto.`, logs, ws);
        }
        if (t - bi.lastReassertAt >= MERCHANT_BATTLE_REASSERT_MS) {
          bi.lastReassertAt = t;
          logs.push(`⚔️ ${TAG} Trận chen ngang vẫn đang diễn ra (${Math.round((t - bi.since) / 1000)} giây), auto đánh đang BẬT.`);
        }
      }
      return `${TAG} ⚔️ Đang đánh quái chen ngang khi mua sách (pha dở: ${merchantPhaseLabel(st.battleInterrupt.phase)}), auto đánh đang BẬT, hết trận tiếp tục đúng bước dở...`;
    }
    if (!bi) return '';
    st.battleInterrupt = null;
    bot.ensureAutoCombatOff(ws, null);
    let decision;
    if (st.phase === 'spinWait' || st.phase === 'spinResult') {
      decision = bot.merchantTreasurePanel(ws) ? 'tiếp tục với bảng quay đang có' : goldDropped(ws) > 0 ? 'thử mở lại bảng trong hạn còn lại, không chọn mua lại' : 'chờ bảng quay trong hạn còn lại';
    } else if (st.phase === 'dialog') {
      if (!bot.npcDialogSince(st.clickAt)) st.phase = 'travel';
      decision = st.phase === 'dialog' ? 'chọn option trong dialog còn mở' : 'tới gần và click lại';
    } else decision = st.phase === 'radar' ? 'tiếp tục dò rada' : 'tiếp tục đi tới thương nhân';
    st.lastBattleResult = decision;
    logs.push(`✅ ${TAG} Hết trận chen ngang sau ${Math.round((t - bi.since) / 1000)} giây (pha dở: ${merchantPhaseLabel(bi.phase)}; vàng giảm ${Math.max(0, bi.goldBefore - gold(ws))} trong trận; đã mua ${st.buysTotal} lần). Quyết định tiếp tục: ${decision}.`);
    if (st.consecutiveBattles >= MERCHANT_BATTLE_MAX_CONSECUTIVE && st.phase !== 'spinWait' && st.phase !== 'spinResult') {
      return bot.merchantNextLine(ws, cfg, logs, `Quái chen ngang ${st.consecutiveBattles} trận liên tiếp khi mua sách.`);
    }
    return '';
  };
}
