#include "worker/game_worker.h"

#include <thread>

#include <unistd.h>

#include "core/file_util.h"
#include "core/local_time.h"
#include "launcher/config_store.h"
#include "worker/run_modes.h"

namespace vesk {

AccountConfig FallbackAccount(const std::string& accountId) {
  AccountConfig a;
  a.id = accountId;
  a.name = "Tài khoản " + accountId;
  a.gameUrl = DefaultGameURL();
  a.settings = DefaultAccountSettings();
  return a;
}

std::string WorkerWindowTitle(const std::string& name) { return "Vesk VIP · " + name; }

// The paths are built from members because the parameters have already been moved from. Members
// initialise in declaration order, so baseDir_ and accountID_ must be declared before the paths,
// and logPath_ before logFile_.
GameWorker::GameWorker(std::string baseDir, std::string accountId, AccountConfig account)
    : baseDir_(std::move(baseDir)),
      accountID_(std::move(accountId)),
      regPath_(WorkerRegistryPath(baseDir_, accountID_)),
      logPath_(JoinPath(baseDir_, kLogFileName)),
      acc_(std::move(account)),
      clock_([] { return std::chrono::steady_clock::now(); }),
      logFile_(logPath_) {
  goldPassword_ = acc_.goldPassword;
}

// Detached tasks hold `this`, so destruction waits until the last one has finished.
GameWorker::~GameWorker() {
  std::unique_lock lock(tasksMu_);
  tasksCv_.wait(lock, [this] { return tasksRunning_ == 0; });
}

// Tasks must not throw: an exception that leaves a thread ends the process.
void GameWorker::Spawn(std::function<void()> task) {
  {
    std::lock_guard lock(tasksMu_);
    // Counted before the thread exists, so the destructor cannot see zero while a task is about to
    // start.
    ++tasksRunning_;
  }
  std::thread([this, task = std::move(task)] {
    task();
    std::lock_guard lock(tasksMu_);
    --tasksRunning_;
    // Notifying under the lock keeps the destructor from returning, and tasksCv_ from being
    // destroyed, before this call is done.
    tasksCv_.notify_all();
  }).detach();
}

void GameWorker::SetWindow(WebView* wv) {
  bool closeNow = false;
  {
    std::lock_guard lock(mu_);
    // Taking away an existing window marks the worker as closing; passing null when there was no
    // window does not.
    if (wv_ && !wv) closing_ = true;
    wv_ = wv;
    // A close requested before the window existed is carried out once, as soon as a real window is
    // set.
    closeNow = wv && closeBeforeWindow_;
    closeBeforeWindow_ = false;
  }
  windowCv_.notify_all();
  if (closeNow)
    Spawn([this] {
      // The window may be gone by the time this thread runs, so the pointer is tested again under
      // the lock.
      std::lock_guard lock(mu_);
      if (wv_) wv_->Terminate();
    });
}

bool GameWorker::Closing() {
  std::lock_guard lock(mu_);
  return closing_;
}

void GameWorker::SetClock(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

AccountConfig GameWorker::AccountCopy() {
  std::lock_guard lock(mu_);
  return acc_;
}

std::string GameWorker::GoldPassword() {
  std::lock_guard lock(mu_);
  return goldPassword_;
}

// The caller must hold mu_. Without a window the task is dropped, not queued. The closure keeps
// its own pointer, so the window thread need not lock mu_ to read wv_.
void GameWorker::DispatchLocked(std::function<void(WebView&)> task) {
  if (!wv_) return;
  WebView* wv = wv_;
  // The task runs on the window thread, which is also the only one that destroys the view.
  wv->Dispatch([wv, task = std::move(task)] { task(*wv); });
}

Json GameWorker::BuildCfgLocked() const {
  // The defaults never change within a run; a task is built about once a second.
  static const Json defaults = SortedToOrdered(DefaultAccountSettings());
  // Later layers win: defaults first, then the account's settings, then the run state written
  // below. Stored settings therefore cannot override keys such as "running".
  Json cfg = defaults;
  if (acc_.settings.is_object()) {
    for (auto it = acc_.settings.begin(); it != acc_.settings.end(); ++it) cfg[it.key()] = Json(it.value());
  }
  const bool anyRunning = running_ || foregroundRunning_ || soulRunning_;
  std::string mode =
      EffectiveRunMode(acc_.queue, acc_.queueIndex, acc_.queueActive, acc_.runMode, anyRunning, acc_.settings);
  // With both runs active and a foreground mode other than soul, runMode keeps the foreground mode
  // and parallelSoul is true. With soul alone, runMode becomes SOUL_MODE and parallelSoul is
  // false.
  const bool parallelSoul = soulRunning_ && foregroundRunning_ && mode != SOUL_MODE;
  if (soulRunning_ && !foregroundRunning_) mode = SOUL_MODE;
  cfg["running"] = anyRunning;
  cfg["runMode"] = mode;
  cfg["parallelSoul"] = parallelSoul;
  cfg["soulRunning"] = soulRunning_;
  cfg["foregroundRunning"] = foregroundRunning_;
  cfg["soulStartToken"] = soulStartToken_;
  cfg["sharedGoldResetToken"] = sharedGoldResetToken_;
  // A reloaded page starts its ledger from here, so a reload never frees gold the limit holds.
  cfg["sharedGoldSpentCarry"] = sharedGoldSpent_;
  cfg["sharedGoldLimit"] = acc_.goldLimit;
  if (acc_.goldLimit > 0) {
    // The profile limit caps each mode's own limit; a smaller limit the user set stays. 0 is none.
    for (const char* key : {"soulMaxGold", "fusionMaxGold", "fusionGodMaxGold"}) {
      const auto it = cfg.find(key);
      const double own = it != cfg.end() && it->is_number() ? it->get<double>() : 0;
      // With a profile limit of 500, an own limit of 200 stays, while 800 or 0 becomes 500.
      if (own > 0 && own < static_cast<double>(acc_.goldLimit)) continue;
      cfg[key] = acc_.goldLimit;
    }
  }
  if (!goldPassword_.empty()) cfg["goldPassword"] = goldPassword_;
  // The login is sent as a pair or not at all.
  if (!autoLoginUsername_.empty() && !autoLoginPassword_.empty()) {
    cfg["autoLoginUsername"] = autoLoginUsername_;
    cfg["autoLoginPassword"] = autoLoginPassword_;
  }
  return cfg;
}

WorkerTask GameWorker::jsGetWorkerTask() {
  std::lock_guard lock(mu_);
  WorkerTask t;
  t.accountId = accountID_;
  t.accountName = acc_.name;
  t.cfg = BuildCfgLocked();
  t.autoclickRunning = autoclickRunning_;
  t.autoclickPoints = acc_.autoclickPoints;
  t.autoclickRepeat = acc_.autoclickRepeat;
  // Swapping with the new task's empty list hands each action over once; a later call does not
  // return it again.
  t.actions.swap(pendingActions_);
  return t;
}

namespace {

// A statistics number as a whole number: fractions dropped, anything else 0.
int64_t WholeNumber(const Json& obj, const char* key, bool& present) {
  present = false;
  if (!obj.is_object()) return 0;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  present = true;
  if (it->is_number_integer()) return it->get<int64_t>();
  double d = it->get<double>();
  // Casting a double outside the int64 range is undefined. The negated test also catches NaN, for
  // which both comparisons are false.
  if (!(d > -9.2e18 && d < 9.2e18)) return 0;
  return static_cast<int64_t>(d);
}

}  // namespace

WorkerStatus GameWorker::Status(int64_t since) {
  std::lock_guard lock(mu_);
  WorkerStatus s;
  s.accountId = accountID_;
  s.accountName = acc_.name;
  s.pid = static_cast<int64_t>(::getpid());
  s.open = true;
  s.inWorld = inWorld_;
  s.running = running_ || foregroundRunning_ || soulRunning_;
  s.foregroundRunning = foregroundRunning_;
  s.soulRunning = soulRunning_;
  s.queueActive = acc_.queueActive;
  s.queueIndex = acc_.queueIndex;
  s.activeMode =
      EffectiveRunMode(acc_.queue, acc_.queueIndex, acc_.queueActive, acc_.runMode, s.running, acc_.settings);
  s.activeModeLabel = ModeLabel(s.activeMode);
  s.phase = phase_;
  s.autoclickRunning = autoclickRunning_;
  s.autoclickPoints = acc_.autoclickPoints;
  s.gameUrl = acc_.gameUrl;
  if (auto it = stats_.find("playerName"); it != stats_.end() && it->is_string()) s.charName = it->get<std::string>();
  bool present = false;
  s.charLevel = WholeNumber(stats_, "level", present);
  s.charGold = WholeNumber(stats_, "gold", present);
  if (s.charName.empty() && s.charGold == 0) {
    if (auto x = stats_.find("xcds"); x != stats_.end()) {
      int64_t g = WholeNumber(*x, "gold", present);
      if (present) s.charGold = g;
    }
  }
  s.autoLoginUser = autoLoginUsername_;
  s.loginFailed = loginFailed_;
  s.finishedReason = finishedReason_;
  s.jobUnavailable = jobUnavailable_;
  s.switchSeq = switchSeq_;
  s.stuck = stuck_;
  s.stats = stats_;
  s.recentLogs = logs_.Since(since);
  s.jobOutcomes = jobOutcomes_;
  s.updatedAt = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  return s;
}

void GameWorker::appendLog(const std::string& message) {
  // Taken once, so the log in memory and the line in the file carry the same time.
  std::string time = LocalClockText();
  std::string name;
  {
    std::lock_guard lock(mu_);
    logs_.Append(time, message);
    name = acc_.name;
  }
  // The file line is queued after mu_ is released, and the flusher is woken to write it, so
  // logging does not wait for a flush here.
  if (logFile_.Add(LogFileLine(time, name, message)) >= LOG_FLUSH_LINES) RequestFlush();
}

void GameWorker::flushLogFile() { logFile_.Flush(); }

void GameWorker::RequestFlush() {
  {
    std::lock_guard lock(flushMu_);
    flushWanted_ = true;
  }
  flushCv_.notify_all();
}

void GameWorker::RunFlusher() {
  std::unique_lock lock(flushMu_);
  while (!flushStop_) {
    // Wakes after 1.5 seconds at the latest, or at once for a flush request or a stop. The
    // condition is tested before sleeping, so a request made during the previous round is not
    // missed. A stop that arrives while waiting still gets one last round.
    flushCv_.wait_for(lock, std::chrono::milliseconds(1500), [this] { return flushStop_ || flushWanted_; });
    flushWanted_ = false;
    // RestoreRegistryFile takes flushMu_ itself, so keeping the lock would deadlock; RequestFlush
    // would also block behind the disk write.
    lock.unlock();
    flushLogFile();
    CheckProgress();
    // The launcher deletes the file of a worker that answered one /status too slowly; writing it
    // again lets the next poll pass adopt this worker instead of losing it for good.
    (void)RestoreRegistryFile();
    lock.lock();
  }
}

void GameWorker::PublishRegistryFile(WorkerRegistryFile reg) {
  std::lock_guard lock(flushMu_);
  (void)WriteWorkerRegistryFile(regPath_, reg);
  // Kept even when the write failed, so a later flusher round can try again if the file is absent.
  // Writing and storing under one lock keeps a restore from using an older record.
  registry_ = std::move(reg);
}

// True only when the file was written again; false covers both nothing to do and a failed write.
bool GameWorker::RestoreRegistryFile() {
  std::lock_guard lock(flushMu_);
  // Once stopping, clean-up removes the file and it must stay gone.
  if (!registry_ || flushStop_ || FileExists(regPath_)) return false;
  return WriteWorkerRegistryFile(regPath_, *registry_).has_value();
}

void GameWorker::StopFlusher() {
  {
    std::lock_guard lock(flushMu_);
    // Set under the lock so the flusher cannot miss it between testing its condition and going to
    // sleep.
    flushStop_ = true;
  }
  flushCv_.notify_all();
}

}  // namespace vesk
