// Task modes that are not built yet: each answers a clear phase and sends nothing to the game,
// so a queue that names them never breaks a step. A real mode file installed later replaces
// its entry here.

const PENDING_MODES = [
  ['stepBounty', 'Treo Thưởng'],
];

// The words every stand-in phase carries. The worker reads them as "this job is not available":
// the job ends under any done-test and the queue moves on, but it is never counted as finished.
// Keep in step with UNAVAILABLE_PHASE_MARK in src/worker/run_modes.h.
export const UNAVAILABLE_MARK = 'chưa có trong bản bot hiện tại';

export const pendingPhase = (label) =>
  `⛔ [${label}] Việc này ${UNAVAILABLE_MARK} -> bỏ qua việc này, không tính là đã xong; hàng đợi chạy tiếp việc sau.`;

export const isUnavailablePhase = (phase) => typeof phase === 'string' && phase.includes(UNAVAILABLE_MARK);

const RESETS = [
  'resetXcdsFlag', 'resetMerchantFlag', 'resetPetFusionFlag', 'resetMystreFlag',
  'resetStarFlag', 'resetStarWarFlag', 'resetHmtFlag',
  'resetVipShopFlag', 'resetSoulFlag',
];

export function install(bot) {
  for (const [name, label] of PENDING_MODES) bot[name] = async () => pendingPhase(label);
  for (const name of RESETS) bot[name] = () => {};
  // "reset_soul" also starts the bounty board's per-run counters afresh; the soul mode's own
  // reset keeps calling this share when it replaces the stand-in.
  bot.resetSoulFlag = () => {
    if (typeof bot.resetBountyBoardState === 'function') bot.resetBountyBoardState();
  };
}
