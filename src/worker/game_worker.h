#pragma once
// The worker's state for one account: its working copy of the record, what runs, the words
// waiting for the page, the statistics from the last step and the log. One lock guards it all;
// the log file buffer has its own.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "launcher/account.h"
#include "platform/webview.h"
#include "worker/stuck_watch.h"
#include "worker/worker_log.h"
#include "launcher/worker_records.h"
#include "worker/worker_task.h"

namespace vesk {

inline constexpr const char* WORKER_START_PHASE = "Đang tải trang game...";
// An unchanged phase (counters and countdowns folded) is logged again at most this often: a long
// wait must not bury the lines that name its cause.
inline constexpr std::chrono::minutes PHASE_LOG_GAP{5};
// Logged once when queue progress cannot be saved because the queue-state file is unreadable.
inline constexpr const char* PERSIST_SKIPPED_MESSAGE =
    "⚠️ [Hàng đợi] Không đọc được file hang_doi_viec.json nên tạm không lưu tiến độ hàng đợi.";
// The page reloads 4 s after it takes "switch_account_reload"; it fetches its task within about
// a second, so by then its reload of the old address has begun and a navigation replaces it.
inline constexpr std::chrono::seconds SWITCH_NAVIGATE_DELAY{5};

// How often the worker measures its browser's memory while the account has a cap.
inline constexpr std::chrono::seconds MEMORY_CHECK_INTERVAL{30};
// After a memory reload the fresh page is left alone this long: its figure settles first, and
// a cap too low for any page cannot turn into a reload loop.
inline constexpr std::chrono::minutes MEMORY_RELOAD_MIN_GAP{10};

// The account a worker serves when the queue-state file has none of that id.
AccountConfig FallbackAccount(const std::string& accountId);

// "Vesk VIP · <name>"
std::string WorkerWindowTitle(const std::string& name);

// How a job ended: it finished, stopped by itself ("⛔"), said it was skipped, is one the bot does
// not have, or was stopped for want of progress.
enum class JobEnd { Done, Stopped, Skipped, Unavailable, Stuck };

class GameWorker {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  GameWorker(std::string baseDir, std::string accountId, AccountConfig account);
  // Waits for the background tasks (queue write-back, close) still running.
  ~GameWorker();
  GameWorker(const GameWorker&) = delete;
  GameWorker& operator=(const GameWorker&) = delete;

  // Commands (worker_actions.cpp).
  // Applies one command word; the caller holds the lock (or nothing else runs yet).
  std::string applyActionLocked(const std::string& action, const std::string& mode, const std::string& url);
  // Applies a /sync request as one locked step, logs its message afterwards and returns it.
  std::string HandleSync(const WorkerSyncRequest& req);
  // The start-up command: applied before anything else runs, not logged.
  void ApplyStartAction(const std::string& action, const std::string& mode);

  // Page task and status (game_worker.cpp).
  WorkerTask jsGetWorkerTask();
  WorkerStatus Status(int64_t since);

  // Step reports (step_report.cpp).
  void jsReportStep(const std::string& text);
  // Writes the queue position and auto-click points back to the queue-state file.
  void persistQueueProgress();
  // Stops the main job when it has made no progress for the account's stuckMinutes; reports
  // run it too, and the flusher's beat catches a page that has stopped reporting.
  void CheckProgress();

  // Page-side bindings (page_bindings.cpp).
  Result<void> jsCaptureF2(double xPct, double yPct);
  Json jsToggleAutoclick();
  Json jsClearAutoclick();
  void jsAutoclickLog(const std::string& line, bool stop);
  Result<std::string> jsSaveExport(const std::string& kind, const std::string& content);
  // Registers the seven bindings on the window, in their fixed order.
  Result<void> BindPageFunctions(WebView& wv);

  // Log (game_worker.cpp).
  void appendLog(const std::string& message);
  void flushLogFile();
  // Flushes every 1.5 s, or sooner when the buffer fills, until StopFlusher; then once more.
  // On the same beat it writes the registry file again whenever it has gone missing.
  void RunFlusher();
  void StopFlusher();

  // Writes the registry file and keeps the record for the flusher's rewrites.
  void PublishRegistryFile(WorkerRegistryFile reg);
  // Writes the registry file again, unchanged, when it is missing; true when it wrote.
  bool RestoreRegistryFile();

  // The window: set once it exists, cleared before it is destroyed.
  void SetWindow(WebView* wv);
  // True from a close command, or from the end of the window, on: the process is on its way
  // out and no longer counts as an open window.
  bool Closing();

  // Memory cap (memory_cap.cpp).
  // Takes the browser's current figure; above the account's cap a reload waits for the page's
  // next safe point (a step report with reloadSafe).
  void NoteMemoryFigure(int64_t mb);
  // Measures the browser below this process every MEMORY_CHECK_INTERVAL while a cap is set,
  // until StopMemoryWatch.
  void RunMemoryWatch();
  void StopMemoryWatch();

  // Tests fast-forward the phase-log throttle and the progress watch through this.
  void SetClock(Clock clock);

  // Snapshots for tests and the window wiring.
  AccountConfig AccountCopy();
  std::string GoldPassword();
  const std::string& AccountId() const { return accountID_; }
  const std::string& BaseDir() const { return baseDir_; }
  const std::string& LogPath() const { return logPath_; }

 private:
  Json BuildCfgLocked() const;
  std::string SwitchAccountLocked(const WorkerSyncRequest& req);
  std::string StartQueueLocked(const std::string& mode);
  // Queues `task` on the window thread; nothing without a window. Caller holds the lock.
  void DispatchLocked(std::function<void(WebView&)> task);
  // Moves the queue past the job that ended on `phase`; `reason` is what the job's line names.
  void QueueAdvanceLocked(const std::string& phase, JobEnd end, const std::string& reason, std::string& eventLine);
  // Ends the running single job `mode` (no queue) and writes its line.
  void EndSingleJobLocked(const std::string& mode, const std::string& phase, JobEnd end, const std::string& reason,
                          std::string& eventLine);
  // Ends the background soul job that stopped by itself; a queue that holds nothing else closes.
  // `phase` may be empty (a stop without words).
  void EndSoulJobLocked(const std::string& phase, JobEnd end, const std::string& reason, std::string& eventLine);
  // Records the last outcome of `job` in this run.
  void NoteOutcomeLocked(const std::string& job, JobEnd end, const std::string& phase, const std::string& reason);
  // "3 việc: 2 xong, 1 dừng" over this run's outcomes.
  std::string OutcomeCountsLocked() const;
  // The line that closes the queue after `label` ended as `end`.
  std::string QueueClosingLineLocked(const std::string& label, JobEnd end, const std::string& reason) const;
  // Watches the main job `mode` runs and stops it once it is overdue; the stop's lines go to
  // `lines`. `phase` and `stats` are the step's, or empty and null when there is no step.
  void WatchProgressLocked(const std::string& mode, const std::string& phase, const Json* stats,
                           std::vector<std::string>& lines);
  // Runs `task` on a thread of its own that the destructor waits for.
  void Spawn(std::function<void()> task);
  void SetRunningLocked() { running_ = foregroundRunning_ || soulRunning_; }
  void RequestFlush();
  void NavigateAfterSwitchLocked();
  // Reloads the page when a memory reload waits and the report says it is safe; answers the
  // line to log. Caller holds the lock.
  std::string MaybeMemoryReloadLocked(const Json& report);

  const std::string baseDir_;
  const std::string accountID_;
  const std::string regPath_;
  const std::string logPath_;

  std::mutex mu_;  // the worker lock
  AccountConfig acc_;
  WebView* wv_ = nullptr;
  bool closing_ = false;
  // A close that came before the window existed: the window is closed as soon as it is set.
  bool closeBeforeWindow_ = false;
  bool inWorld_ = false;
  bool running_ = false;
  bool foregroundRunning_ = false;
  bool soulRunning_ = false;
  bool autoclickRunning_ = false;
  std::string goldPassword_;
  std::string autoLoginUsername_;
  std::string autoLoginPassword_;
  bool loginFailed_ = false;
  std::string finishedReason_;
  std::string jobUnavailable_;  // the phase of a single job that ended as not available
  StuckWatch stuckWatch_;
  int64_t stuckCount_ = 0;
  std::optional<WorkerStuckStop> stuck_;  // the latest stop for want of progress
  int64_t soulStartToken_ = 0;
  int64_t sharedGoldResetToken_ = 0;
  std::string phase_ = WORKER_START_PHASE;
  std::string lastLoggedPhaseKey_;  // the job's label and the phase with its digits folded
  std::vector<WorkerJobOutcome> jobOutcomes_;  // this run's, see WorkerStatus
  std::chrono::steady_clock::time_point lastPhaseLogAt_{};
  Json stats_ = Json::object();
  std::vector<std::string> pendingActions_;
  bool persistSkipLogged_ = false;  // the unreadable queue-state file has been reported
  int64_t switchSeq_ = 0;  // the latest account switch; an earlier one's navigation is dropped
  std::condition_variable windowCv_;  // signalled when the window goes
  LogRing logs_;
  Clock clock_;

  // A memory reload waiting for a safe point: the figure that asked for it, 0 when none.
  int64_t memoryReloadFigureMb_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastMemoryReloadAt_;
  // The shared gold ledger as the page last reported it, handed back to a reloaded page.
  int64_t sharedGoldSpent_ = 0;

  std::mutex memoryMu_;  // the memory watch's stop
  std::condition_variable memoryCv_;
  bool memoryStop_ = false;

  LogFileBuffer logFile_;

  // The flusher's wake-up: a full buffer or the stop.
  std::mutex flushMu_;
  std::condition_variable flushCv_;
  bool flushWanted_ = false;
  bool flushStop_ = false;
  std::optional<WorkerRegistryFile> registry_;  // guarded by flushMu_

  std::mutex persistMu_;  // held across a whole write-back, so the last write carries the newest values

  std::mutex tasksMu_;
  std::condition_variable tasksCv_;
  int tasksRunning_ = 0;
};

}  // namespace vesk
