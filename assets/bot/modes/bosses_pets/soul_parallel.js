// The background soul loop: soul draws beside any main job, on their own timer. Its commands go
// through the game client's queue no faster than one per 1050 ms, so a main job's commands
// never wait behind a burst of soul commands. It ends when the job is switched off, when the
// soul run stops by itself (reported once for its start token), or when a newer loop starts.
import { errText, isObj, numOf, safeGet } from '../../services/util.js';

const TAG = '[Xủ Quẻ VIP]';

export function install(bot) {
  bot.parallelSoulState = {
    active: false, generation: 0, phase: '', logs: [], cfg: null, ws: null, paused: false,
    stopped: false, startedAt: 0, startToken: '', stopToken: '', foregroundMode: '',
  };
  const ps = () => bot.parallelSoulState;
  const tokenOf = (cfg) => (cfg && cfg.soulStartToken !== undefined && cfg.soulStartToken !== null ? String(cfg.soulStartToken) : '');

  bot.updateParallelSoulControl = (cfg, ws) => {
    const s = ps();
    s.cfg = cfg || {};
    if (ws) s.ws = ws;
    const wanted = !!(s.cfg.running && s.cfg.parallelSoul);
    if (!wanted) {
      if (s.active) {
        s.active = false;
        s.generation++;
        if (s.cfg.runMode === 'soul_vip_only') {
          s.phase = `${TAG} Việc chính đã dừng, Xủ Quẻ chạy tiếp như việc duy nhất`;
          s.logs.push(`🔮 ${TAG} Việc chính đã dừng/xong, Xủ Quẻ chạy tiếp như việc duy nhất, không dừng theo.`);
        } else {
          s.phase = `${TAG} Đã dừng riêng vòng nền`;
          s.logs.push(`■ ${TAG} Đã dừng riêng vòng nền song song; việc chính vẫn chạy tiếp nếu đang bật.`);
        }
      }
      return;
    }
    const token = tokenOf(s.cfg);
    // A loop that stopped by itself starts again only for a new start of the soul job.
    if (s.stopped && token === s.startToken) return;
    if (!s.active && isObj(s.ws)) bot.startParallelSoulLoop();
  };

  bot.startParallelSoulLoop = () => {
    const s = ps();
    s.generation++;
    const gen = s.generation;
    s.active = true;
    s.stopped = false;
    s.stopToken = '';
    s.startedAt = bot.clock.now();
    s.startToken = tokenOf(s.cfg);
    s.foregroundMode = String(s.cfg.runMode || '');
    const live = () => s.active && s.generation === gen;
    (async () => {
      s.logs.push(`🔮 ${TAG} Bắt đầu vòng nền chạy song song thật đồng thời với việc chính${s.foregroundMode ? ` (${s.foregroundMode})` : ''} — không chờ lượt hàng đợi, không luân phiên chờ việc chính.`);
      while (live()) {
        const cfg = s.cfg || {};
        if (!cfg.running || !cfg.parallelSoul) break;
        const ws = s.ws;
        if (s.paused || !isObj(safeGet(safeGet(ws, 'game'), 'player'))) { await bot.sleep(400); continue; }
        let phase = '';
        try {
          phase = await bot.stepSoulVipOnce(ws, cfg, s.logs, { background: true, live });
        } catch (err) {
          s.logs.push(`⚠️ ${TAG} Lỗi vòng nền: ${errText(err)} (việc chính vẫn chạy tiếp).`);
          await bot.sleep(1000);
          continue;
        }
        if (!live()) break;
        s.phase = phase;
        if (bot.soulState.stopped) {
          s.stopped = true;
          s.stopToken = s.startToken;
          s.active = false;
          s.logs.push(`■ ${TAG} Vòng nền đã dừng (${bot.soulState.stopReason}); việc chính vẫn chạy tiếp.`);
          break;
        }
        await bot.sleep(cfg.soulSpeed === 'normal' ? 250 : 60);
      }
      if (s.generation === gen && !s.stopped) s.active = false;
    })();
  };

  // The fields every step result carries. A stop is reported with the start token of the run
  // that stopped, so the worker never ends a newer run on an older stop.
  bot.parallelSoulResultFields = () => {
    const s = ps();
    const st = bot.soulState || {};
    const soloStopped = !s.stopped && st.stopped === true;
    return {
      parallelSoul: !!s.active,
      soulPhase: s.phase || '',
      soulStopped: !!s.stopped || soloStopped,
      soulStopToken: s.stopped ? s.stopToken : soloStopped ? String(st.runToken ?? '') : '',
      soulRuns: numOf(st.runs),
      soulSpentGold: numOf(st.spentGold),
      sharedGoldSpent: numOf(bot.goldState?.sharedSpent),
    };
  };
}
