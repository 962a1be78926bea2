// Step reports from the page: phase, statistics, the bot's log lines, and the end of a job.
#include <algorithm>

#include "core/file_util.h"
#include "launcher/config_store.h"
#include "launcher/state_file_lock.h"
#include "worker/game_worker.h"
#include "worker/run_modes.h"
#include "worker/text_case.h"

namespace vesk {
namespace {

bool IsLoginFailure(const std::string& phase) {
  const std::string lower = LowerUnicode(phase);
  // A login refused for the server's per-address limit is a wait, not a failure.
  return lower.find("đăng nhập thất bại") != std::string::npos && lower.find("ip_limit") == std::string::npos &&
         lower.find("giới hạn ip") == std::string::npos;
}

std::string UnavailableLine(const std::string& label) {
  return "⏭ [Chưa có] Việc " + Quoted(label) + " " + UNAVAILABLE_PHASE_MARK +
         " -> đã dừng việc này, không tính là đã xong.";
}

}  // namespace

void GameWorker::QueueAdvanceLocked(const std::string& phase, JobEnd end, std::string& eventLine) {
  const auto& queue = acc_.queue;
  const auto len = static_cast<int64_t>(queue.size());
  // A replaced record can bring an index outside the queue; the job that ran is then the one the
  // effective run mode chose, which clamps the index the same way.
  const int64_t current = std::clamp<int64_t>(acc_.queueIndex, 0, len - 1);
  int64_t next = -1;
  for (int64_t i = current + 1; i < len; ++i) {
    if (queue[static_cast<size_t>(i)] != SOUL_MODE) {
      next = i;
      break;
    }
  }
  const std::string oldLabel = ModeLabel(queue[static_cast<size_t>(current)]);
  // A job the bot does not have, or one stopped for want of progress, is passed over, never
  // reported as done.
  const std::string skipWhy = end == JobEnd::Unavailable ? UNAVAILABLE_PHASE_MARK : end == JobEnd::Stuck ? "kẹt" : "";
  const std::string skipped = "⏭ [Hàng đợi] Bỏ qua " + Quoted(oldLabel) + " (" + skipWhy + ")";
  if (next < 0) {
    foregroundRunning_ = false;
    acc_.queueActive = false;
    SetRunningLocked();
    if (end == JobEnd::Unavailable) {
      eventLine = skipped + ", hàng đợi đã hết việc.";
    } else {
      // A stuck stop stays the reason: a batch reads its mark as not finished.
      finishedReason_ = phase;
      eventLine = end == JobEnd::Stuck ? skipped + ", hàng đợi đã hết việc."
                                       : "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!";
    }
  } else {
    acc_.queueIndex = next;
    pendingActions_.push_back("reset_all_flags");
    eventLine = (end == JobEnd::Done ? "⏭ [Hàng đợi] Đã xong " + Quoted(oldLabel) : skipped) +
                " → Tự động chuyển sang việc " + std::to_string(next + 1) + "/" + std::to_string(len) + ": " +
                Quoted(ModeLabel(queue[static_cast<size_t>(next)]));
  }
  Spawn([this] { persistQueueProgress(); });
}

void GameWorker::WatchProgressLocked(const std::string& mode, const std::string& phase, const Json* stats,
                                     std::vector<std::string>& lines) {
  if (!foregroundRunning_ || mode.empty() || mode == SOUL_MODE) {
    stuckWatch_.Stop();
    return;
  }
  const auto now = clock_();
  if (!stuckWatch_.Watching(mode)) stuckWatch_.Start(mode, now);
  const SoulBeside soul = soulRunning_ ? SoulBeside::Yes : SoulBeside::No;
  stuckWatch_.Observe(phase, stats, soul, now);
  const int64_t minutes = acc_.stuckMinutes;
  if (!stuckWatch_.Overdue(now, std::chrono::minutes(minutes))) return;

  const std::string waitedOn = !stuckWatch_.LastPhase().empty() ? stuckWatch_.LastPhase() : phase_;
  const std::string stopPhase = "⛔ [Kẹt] Không tiến triển " + std::to_string(minutes) + " phút: " + waitedOn;
  stuckWatch_.Stop();
  phase_ = stopPhase;
  const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  stuck_ = WorkerStuckStop{++stuckCount_, mode, stopPhase, at};
  lines.push_back(stopPhase + " → đã dừng " + Quoted(ModeLabel(mode)) + ".");
  std::string eventLine;
  if (acc_.queueActive && !acc_.queue.empty()) {
    QueueAdvanceLocked(stopPhase, JobEnd::Stuck, eventLine);
  } else {
    foregroundRunning_ = false;
    SetRunningLocked();
    finishedReason_ = stopPhase;
  }
  if (!eventLine.empty()) lines.push_back(std::move(eventLine));
}

void GameWorker::CheckProgress() {
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mu_);
    const bool anyRunning = running_ || foregroundRunning_ || soulRunning_;
    const std::string mode =
        EffectiveRunMode(acc_.queue, acc_.queueIndex, acc_.queueActive, acc_.runMode, anyRunning, acc_.settings);
    WatchProgressLocked(mode, "", nullptr, lines);
  }
  for (const auto& l : lines) appendLog(l);
}

void GameWorker::jsReportStep(const std::string& text) {
  auto parsed = ParseJson(text);
  if (!parsed || !parsed->is_object()) return;
  const Json& r = *parsed;

  if (auto logs = r.find("logs"); logs != r.end() && logs->is_array()) {
    for (const auto& line : *logs) {
      if (line.is_string() && !TrimSpace(line.get_ref<const std::string&>()).empty()) {
        appendLog(line.get<std::string>());
      }
    }
  }

  // A soul run that stopped by itself ends the soul job, on any report, but only when the stop
  // is of the current run: a step begun before the user started soul again carries an older token.
  // A skipped report without a token (an older page) still counts, as before.
  if (JsonBool(r, "soulStopped")) {
    const auto tok = r.find("soulStopToken");
    const bool hasToken = tok != r.end() && tok->is_string() && !tok->get_ref<const std::string&>().empty();
    std::string soulLine;
    {
      std::lock_guard lock(mu_);
      const bool current = hasToken ? tok->get_ref<const std::string&>() == std::to_string(soulStartToken_)
                                    : JsonBool(r, "skipped");
      if (current && soulRunning_) {
        const bool soulOnly = !foregroundRunning_;
        soulRunning_ = false;
        SetRunningLocked();
        const std::string soulPhase = JsonString(r, soulOnly ? "foregroundPhase" : "soulPhase");
        if (soulOnly && !soulPhase.empty() && !IsUnavailablePhase(soulPhase)) {
          finishedReason_ = soulPhase;
          soulLine = "✅ [Hoàn thành] Đã xong " + Quoted(ModeLabel(SOUL_MODE)) + " (" + soulPhase + ")!";
        }
      }
    }
    if (!soulLine.empty()) appendLog(soulLine);
  }
  if (JsonBool(r, "skipped")) {
    // A step that never ends is no progress either.
    CheckProgress();
    return;
  }

  const bool inWorld = JsonBool(r, "inWorld");
  // The step's own phase whenever the page sends one, even empty: the joined phase may carry only
  // the background soul loop's words, which must not be read as the main job's.
  const auto fg = r.find("foregroundPhase");
  std::string phase = fg != r.end() && fg->is_string() ? fg->get<std::string>() : JsonString(r, "phase");

  std::string phaseLine, eventLine, memoryLine;
  std::vector<std::string> stuckLines;
  {
    std::lock_guard lock(mu_);
    inWorld_ = inWorld;
    if (auto spent = r.find("sharedGoldSpent"); spent != r.end() && spent->is_number())
      sharedGoldSpent_ = std::max<int64_t>(0, spent->get<int64_t>());
    if (!phase.empty()) phase_ = phase;
    const auto st = r.find("stats");
    const bool hasStats = st != r.end() && st->is_object();
    if (hasStats) stats_ = *st;
    // The done-tests that read statistics see only this report's: kept ones may be a finished run's.
    static const Json noStats = Json::object();
    const Json& reportStats = hasStats ? stats_ : noStats;

    const bool anyRunning = running_ || foregroundRunning_ || soulRunning_;
    // The page steps the background job as its only job while no main job runs.
    const bool soulOnly = soulRunning_ && !foregroundRunning_;
    const std::string mode =
        EffectiveRunMode(acc_.queue, acc_.queueIndex, acc_.queueActive, acc_.runMode, anyRunning, acc_.settings);

    if (anyRunning && !phase.empty()) {
      auto now = clock_();
      if (phase != lastLoggedPhase_ || now - lastPhaseLogAt_ >= PHASE_LOG_GAP) {
        lastLoggedPhase_ = phase;
        lastPhaseLogAt_ = now;
        phaseLine = "🧭 [Trạng thái] (" + ModeLabel(mode) + "): " + phase;
      }
    }

    if (foregroundRunning_ && !autoLoginUsername_.empty() && IsLoginFailure(phase)) {
      loginFailed_ = true;
      finishedReason_ = phase;
      foregroundRunning_ = false;
      SetRunningLocked();
      eventLine = "⚠️ [Xoay vòng] Tài khoản " + Quoted(autoLoginUsername_) + " đăng nhập thất bại (" + phase + ").";
    }

    if (foregroundRunning_ && !mode.empty() && mode != SOUL_MODE && JobDoneSignal(mode, phase, reportStats)) {
      if (acc_.queueActive && !acc_.queue.empty()) {
        QueueAdvanceLocked(phase, IsUnavailablePhase(phase) ? JobEnd::Unavailable : JobEnd::Done, eventLine);
      } else if (IsUnavailablePhase(phase)) {
        // Ends the job without a finished reason, so a batch cannot record the account as done.
        foregroundRunning_ = false;
        SetRunningLocked();
        jobUnavailable_ = phase;
        eventLine = UnavailableLine(ModeLabel(mode));
      } else {
        foregroundRunning_ = false;
        SetRunningLocked();
        finishedReason_ = phase;
        eventLine = "✅ [Hoàn thành] Đã xong " + Quoted(ModeLabel(mode)) + " (" + phase + ")!";
      }
    }

    // After the done-test: a job that ends on this step has not stalled. The mode is the one the
    // step ran, which a queue advance above has already moved on from.
    if (eventLine.empty()) WatchProgressLocked(mode, phase, hasStats ? &stats_ : nullptr, stuckLines);

    // A soul job that stopped by itself ends here; otherwise the page would step it every 110 ms
    // for ever. The report's soulStopped is not used: beside a main job it describes another loop.
    // Only the step's own phase counts: the joined one carries the background loop's words, such
    // as "Việc chính đã dừng" when the soul job goes on alone.
    if (soulOnly && soulRunning_ && JobDoneSignal(SOUL_MODE, JsonString(r, "foregroundPhase"), reportStats)) {
      soulRunning_ = false;
      SetRunningLocked();
      if (!IsUnavailablePhase(phase)) finishedReason_ = phase;
      eventLine = IsUnavailablePhase(phase)
                      ? UnavailableLine(ModeLabel(SOUL_MODE))
                      : "✅ [Hoàn thành] Đã xong " + Quoted(ModeLabel(SOUL_MODE)) + " (" + phase + ")!";
    }
    if (inWorld) memoryLine = MaybeMemoryReloadLocked(r);
  }
  if (!phaseLine.empty()) appendLog(phaseLine);
  if (!eventLine.empty()) appendLog(eventLine);
  for (const auto& l : stuckLines) appendLog(l);
  if (!memoryLine.empty()) appendLog(memoryLine);
}

void GameWorker::persistQueueProgress() {
  // Write-backs run in turn and copy the values only once it is theirs, so a write with older
  // values never lands after a newer one.
  std::lock_guard inTurn(persistMu_);
  int64_t index;
  bool active;
  std::vector<AutoClickPoint> points;
  {
    std::lock_guard lock(mu_);
    index = acc_.queueIndex;
    active = acc_.queueActive;
    points = acc_.autoclickPoints;
  }
  // The launcher's batch writes re-read the file under the same lock, so neither write drops the
  // other's change.
  StateFileLock fileLock(JoinPath(baseDir_, kQueueStateFileName));
  ConfigStore store(baseDir_);
  store.Load();
  // A file that exists but could not be read must not be replaced by a nearly empty one.
  if (!store.SafeToSave()) {
    bool first;
    {
      std::lock_guard lock(mu_);
      first = !persistSkipLogged_;
      persistSkipLogged_ = true;
    }
    if (first) appendLog(PERSIST_SKIPPED_MESSAGE);
    return;
  }
  store.UpdateAccount(accountID_, [&](AccountConfig& a) {
    a.queueIndex = index;
    a.queueActive = active;
    a.autoclickPoints = points;
  });
}

}  // namespace vesk
