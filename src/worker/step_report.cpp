// Step reports from the page: phase, statistics, the bot's log lines, and the end of a job.
#include <algorithm>
#include <utility>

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

int64_t EpochMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// " (why)", or nothing for no words.
std::string InParens(const std::string& why) { return why.empty() ? "" : " (" + why + ")"; }

// A stop kept as the finished reason carries the mark: a batch reads it as not finished.
std::string MarkedStop(const std::string& phase, const std::string& reason) {
  if (IsStopPhase(phase)) return phase;
  return "⛔ " + (!reason.empty() ? reason : phase);
}

// The end the bot reported in so many words: "outcome" as {"outcome": "done" | "stopped" |
// "skipped", "reason": text}, or as the bare word.
struct ReportedEnd {
  bool present = false;
  bool done = false, stopped = false;  // else skipped
  std::string reason;
};

ReportedEnd ReportedEndOf(const Json& report) {
  ReportedEnd out;
  auto it = report.find("outcome");
  if (it == report.end()) return out;
  std::string word;
  if (it->is_string()) {
    word = it->get<std::string>();
  } else if (it->is_object()) {
    word = JsonString(*it, "outcome");
    out.reason = JsonString(*it, "reason");
  }
  out.done = word == "done";
  out.stopped = word == "stopped";
  out.present = out.done || out.stopped || word == "skipped";
  return out;
}

// How the job `mode` ended on `phase`: the bot's own word first; then a job the bot lacks, a stop
// of its own, and otherwise a finish. The second member is the reason its line names.
std::pair<JobEnd, std::string> JobEndOf(const std::string& mode, const std::string& phase, const Json& stats,
                                        const ReportedEnd& told) {
  if (told.present) {
    if (told.done) return {JobEnd::Done, told.reason};
    const std::string why = !told.reason.empty() ? told.reason : StopReason(phase);
    return {told.stopped ? JobEnd::Stopped : JobEnd::Skipped, why};
  }
  if (IsUnavailablePhase(phase)) return {JobEnd::Unavailable, UNAVAILABLE_PHASE_MARK};
  if (std::string why = StatsStopReason(mode, stats); !why.empty()) return {JobEnd::Stopped, std::move(why)};
  if (IsStopPhase(phase) && !FinishedDespiteStopMark(mode, phase, stats)) return {JobEnd::Stopped, StopReason(phase)};
  return {JobEnd::Done, ""};
}

const char* OutcomeWord(JobEnd end) {
  switch (end) {
    case JobEnd::Done: return "done";
    case JobEnd::Stopped: return "stopped";
    case JobEnd::Skipped:
    case JobEnd::Unavailable: return "skipped";
    case JobEnd::Stuck: return "stuck";
  }
  return "";
}

// What the queue's line says of the job that ended.
std::string JobPart(const std::string& label, JobEnd end, const std::string& reason) {
  if (end == JobEnd::Done) return "Đã xong " + Quoted(label);
  if (end == JobEnd::Stopped) return "Dừng " + Quoted(label) + InParens(reason);
  return "Bỏ qua " + Quoted(label) + InParens(reason);
}

}  // namespace

void GameWorker::NoteOutcomeLocked(const std::string& job, JobEnd end, const std::string& phase,
                                   const std::string& reason) {
  // A finish (or the watch's stop) is told by its phase; a stop or a skip by the reason it gave.
  const bool byPhase = reason.empty() || (end != JobEnd::Stopped && end != JobEnd::Skipped && !phase.empty());
  WorkerJobOutcome o{job, ModeLabel(job), OutcomeWord(end), byPhase ? phase : reason, EpochMillis()};
  // A job run twice in one run (the queue wrapped by hand) keeps its place with its latest end.
  auto it = std::find_if(jobOutcomes_.begin(), jobOutcomes_.end(), [&](const auto& e) { return e.job == job; });
  if (it != jobOutcomes_.end()) *it = std::move(o);
  else jobOutcomes_.push_back(std::move(o));
}

std::string GameWorker::OutcomeCountsLocked() const {
  int done = 0, stopped = 0, skipped = 0, stuck = 0;
  for (const auto& o : jobOutcomes_) {
    if (o.outcome == "done") ++done;
    else if (o.outcome == "stopped") ++stopped;
    else if (o.outcome == "stuck") ++stuck;
    else ++skipped;
  }
  std::string out = std::to_string(jobOutcomes_.size()) + " việc: " + std::to_string(done) + " xong";
  if (stopped) out += ", " + std::to_string(stopped) + " dừng";
  if (skipped) out += ", " + std::to_string(skipped) + " bỏ qua";
  if (stuck) out += ", " + std::to_string(stuck) + " kẹt";
  return out;
}

std::string GameWorker::QueueClosingLineLocked(const std::string& label, JobEnd end, const std::string& reason) const {
  const bool allDone = std::all_of(jobOutcomes_.begin(), jobOutcomes_.end(),
                                   [](const WorkerJobOutcome& o) { return o.outcome == "done"; });
  if (allDone) return "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc! (" + OutcomeCountsLocked() + ")";
  // Not every job got to its end: the line must not read as a full success.
  return "⏭ [Hàng đợi] " + JobPart(label, end, reason) + ", hàng đợi đã hết việc (" +
         OutcomeCountsLocked() + ").";
}

void GameWorker::QueueAdvanceLocked(const std::string& phase, JobEnd end, const std::string& reason,
                                    std::string& eventLine) {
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
  const std::string& oldJob = queue[static_cast<size_t>(current)];
  const std::string oldLabel = ModeLabel(oldJob);
  NoteOutcomeLocked(oldJob, end, phase, reason);
  // A job the bot does not have, one stopped for want of progress, and one that stopped by itself
  // are passed over, never reported as done.
  if (next < 0) {
    foregroundRunning_ = false;
    acc_.queueActive = false;
    SetRunningLocked();
    // A stop stays the reason, marked: a batch reads it as not finished. A job the bot lacks
    // leaves no reason at all.
    if (end == JobEnd::Done) finishedReason_ = phase;
    else if (end != JobEnd::Unavailable) finishedReason_ = MarkedStop(phase, reason);
    eventLine = QueueClosingLineLocked(oldLabel, end, reason);
  } else {
    acc_.queueIndex = next;
    pendingActions_.push_back("reset_all_flags");
    eventLine = "⏭ [Hàng đợi] " + JobPart(oldLabel, end, reason) + " → Tự động chuyển sang việc " +
                std::to_string(next + 1) + "/" + std::to_string(len) + ": " +
                Quoted(ModeLabel(queue[static_cast<size_t>(next)]));
  }
  Spawn([this] { persistQueueProgress(); });
}

void GameWorker::EndSingleJobLocked(const std::string& mode, const std::string& phase, JobEnd end,
                                    const std::string& reason, std::string& eventLine) {
  foregroundRunning_ = false;
  SetRunningLocked();
  const std::string label = ModeLabel(mode);
  NoteOutcomeLocked(mode, end, phase, reason);
  switch (end) {
    case JobEnd::Unavailable:
      // Ends the job without a finished reason, so a batch cannot record the account as done.
      jobUnavailable_ = phase;
      eventLine = UnavailableLine(label);
      break;
    case JobEnd::Done:
      finishedReason_ = phase;
      eventLine = "✅ [Hoàn thành] Đã xong " + Quoted(label) + " (" + phase + ")!";
      break;
    case JobEnd::Stopped:
      finishedReason_ = MarkedStop(phase, reason);
      eventLine = "⛔ [Dừng] " + Quoted(label) + " đã dừng" + InParens(reason) + ".";
      break;
    case JobEnd::Skipped:
      finishedReason_ = MarkedStop(phase, reason);
      eventLine = "⏭ [Bỏ qua] Đã bỏ qua " + Quoted(label) + InParens(reason) + ", không tính là đã xong.";
      break;
    case JobEnd::Stuck:
      finishedReason_ = phase;
      break;
  }
}

void GameWorker::EndSoulJobLocked(const std::string& phase, JobEnd end, const std::string& reason,
                                  std::string& eventLine) {
  soulRunning_ = false;
  SetRunningLocked();
  const auto valid = ValidQueue(acc_.queue);
  const bool soulOnlyQueue = acc_.queueActive && !valid.empty() &&
                             std::none_of(valid.begin(), valid.end(), [](const std::string& e) { return e != SOUL_MODE; });
  if (!soulOnlyQueue) {
    // Beside a main job, or a queue that goes on without it: only a job that ran alone says so.
    if (foregroundRunning_ || phase.empty()) return;
    EndSingleJobLocked(SOUL_MODE, phase, end, reason, eventLine);
    return;
  }
  // The queue held only the background job: nothing else will ever advance it, so it closes here.
  NoteOutcomeLocked(SOUL_MODE, end, phase, reason);
  acc_.queueActive = false;
  if (end == JobEnd::Done && !phase.empty()) finishedReason_ = phase;
  else if (end == JobEnd::Stopped || end == JobEnd::Skipped) finishedReason_ = MarkedStop(phase, reason);
  eventLine = QueueClosingLineLocked(ModeLabel(SOUL_MODE), end, reason);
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
  stuck_ = WorkerStuckStop{++stuckCount_, mode, stopPhase, EpochMillis()};
  lines.push_back(stopPhase + " → đã dừng " + Quoted(ModeLabel(mode)) + ".");
  std::string eventLine;
  if (acc_.queueActive && !acc_.queue.empty()) {
    QueueAdvanceLocked(stopPhase, JobEnd::Stuck, "kẹt", eventLine);
  } else {
    EndSingleJobLocked(mode, stopPhase, JobEnd::Stuck, "kẹt", eventLine);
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
        const std::string soulPhase = JsonString(r, !foregroundRunning_ ? "foregroundPhase" : "soulPhase");
        const JobEnd end = IsUnavailablePhase(soulPhase) ? JobEnd::Unavailable
                           : IsStopPhase(soulPhase)      ? JobEnd::Stopped
                                                         : JobEnd::Done;
        EndSoulJobLocked(soulPhase, end, end == JobEnd::Stopped ? StopReason(soulPhase) : "", soulLine);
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
      // A countdown or a counter makes a new text on every step without saying anything new.
      auto now = clock_();
      std::string key = ModeLabel(mode) + "\n" + PhaseSeenKey(phase);
      if (key != lastLoggedPhaseKey_ || now - lastPhaseLogAt_ >= PHASE_LOG_GAP) {
        lastLoggedPhaseKey_ = std::move(key);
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

    const ReportedEnd told = ReportedEndOf(r);
    if (foregroundRunning_ && !mode.empty() && mode != SOUL_MODE &&
        (told.present || JobDoneSignal(mode, phase, reportStats))) {
      const auto [end, reason] = JobEndOf(mode, phase, reportStats, told);
      if (acc_.queueActive && !acc_.queue.empty()) QueueAdvanceLocked(phase, end, reason, eventLine);
      else EndSingleJobLocked(mode, phase, end, reason, eventLine);
    }

    // After the done-test: a job that ends on this step has not stalled. The mode is the one the
    // step ran, which a queue advance above has already moved on from.
    if (eventLine.empty()) WatchProgressLocked(mode, phase, hasStats ? &stats_ : nullptr, stuckLines);

    // A soul job that stopped by itself ends here; otherwise the page would step it every 110 ms
    // for ever. The report's soulStopped is not used: beside a main job it describes another loop.
    // Only the step's own phase counts: the joined one carries the background loop's words, such
    // as "Việc chính đã dừng" when the soul job goes on alone.
    const std::string soulPhase = JsonString(r, "foregroundPhase");
    if (soulOnly && soulRunning_ && (told.present || JobDoneSignal(SOUL_MODE, soulPhase, reportStats))) {
      const auto [end, reason] = JobEndOf(SOUL_MODE, phase, reportStats, told);
      EndSoulJobLocked(phase, end, reason, eventLine);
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
