// Stand-ins for the services that are installed later (login and reconnect, gold guard,
// background soul draws, match-board and merchant hooks, quest discovery). Each keeps the
// frame's calls safe and neutral; the real service file installed after this one replaces it.
import { safeGet } from './util.js';

export function install(bot) {
  bot.parallelSoulState = {
    active: false, generation: 0, phase: '', logs: [], cfg: null, ws: null, paused: false,
    stopped: false, startedAt: 0, startToken: '', foregroundMode: '',
  };
  bot.soulState = { stopped: false, runs: 0, spentGold: 0 };
  bot.updateParallelSoulControl = (cfg, ws) => {
    bot.parallelSoulState.cfg = cfg;
    if (ws) bot.parallelSoulState.ws = ws;
  };
  bot.parallelSoulResultFields = () => ({
    parallelSoul: !!bot.parallelSoulState.active,
    soulPhase: bot.parallelSoulState.phase || '',
    soulStopped: !!bot.parallelSoulState.stopped,
    soulRuns: Number(bot.soulState.runs) || 0,
    soulSpentGold: Number(bot.soulState.spentGold) || 0,
    sharedGoldSpent: Number(bot.goldState?.sharedSpent) || 0,
  });

  bot.reconnectState = { stage: '', disconnectedAt: 0 };
  bot.ensureLoginHooks = () => {};
  bot.captureCredential = () => null;
  bot.hasCredential = () => false;
  bot.noteWorldStable = () => {};
  bot.maybeLogReconnectDiag = () => {};
  bot.isSceneDisconnected = (flow) => safeGet(safeGet(safeGet(flow, 'session'), 'scene'), 'closed') === true;
  bot.handleReconnect = async () => ({ ok: false, phase: '[Auto-Login] Tự đăng nhập lại chưa có trong bản bot này' });
  bot.resetForAccountSwitch = () => {
    bot.savedSession = null;
    bot.lastReconnectPhase = '';
  };

  bot.goldState = { pendingLogs: [], sharedSpent: 0, sharedResetToken: -1 };
  bot.ensureGoldHooks = () => {};

  bot.xcdsState = { pendingLogs: [], finishedAllToday: false, eventBlockedKey: '', lastEventResyncAt: 0 };
  bot.ensureXcdsHooks = () => {};
  bot.noteXcdsClosedStage = () => {};
  bot.collectXcdsStats = () => ({});

  bot.merchantState = {
    pendingLogs: [], switching: null, phase: 'idle', activeCycle: false, stopped: false, stopReason: '', nextRecheckAt: 0,
  };
  bot.ensureMerchantHooks = () => {};
  bot.merchantProcessSwitchTimer = () => '';
  bot.merchantSafePoint = (ws) => !safeGet(ws, 'inBattle');
  bot.collectMerchantStats = () => ({});

  bot.otherQuestState = { stoppedKey: '', stopReason: '', sideWindowUntil: 0, lastLabel: '' };
  bot.otherQuestHasMainWork = () => true;
  bot.maybeLogQuestDiscovery = () => {};
  bot.collectOtherQuestStats = () => ({});
  bot.LOOP_QUEST_DEFS = { tru_ma: { key: 'tru_ma', label: 'Trừ Ma' }, than_tu: { key: 'than_tu', label: 'Thần Tu' } };

  bot.fusionState = { pendingLogs: [] };
  bot.collectFusionStats = () => ({});

  bot.ensureAutoCombat = (ws, on) => {
    const auto = safeGet(safeGet(ws, 'game'), 'auto');
    try {
      if (on && auto && !auto.auto && typeof auto.startAuto === 'function') auto.startAuto();
      if (!on && auto && auto.auto && typeof auto.stopAuto === 'function') auto.stopAuto();
    } catch {
      // The movement service owns the full rule; this stand-in only flips the switch.
    }
  };
}
