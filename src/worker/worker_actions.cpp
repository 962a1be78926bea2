// The commands a worker takes from the launcher and the batch runner.
#include <algorithm>
#include <thread>

#include "worker/game_worker.h"
#include "worker/run_game_worker.h"
#include "worker/run_modes.h"
#include "worker/text_case.h"

namespace vesk {
namespace {

// The test before the call makes this do nothing on a page that has not defined the function.
constexpr const char* KICK_LOOP_JS = "window.__veskKickLoop && window.__veskKickLoop()";

// Whether the command decides the queue state itself. Every other command arrives with the
// launcher's stored record, whose queueActive is usually stale, so the running queue is kept.
// The background job's own start and stop leave the main job alone, so they keep it too.
bool SetsQueueState(const std::string& action, const std::string& mode) {
  if (action == "run_single" || action == "stop_single") return mode != SOUL_MODE;
  // next_job is not among these, so with an active queue it steps on from the worker's own index,
  // not from the stored one.
  return action == "start_queue" || action == "stop_all" || action == "switch_account";
}

}  // namespace

std::string GameWorker::StartQueueLocked(const std::string& mode) {
  auto valid = ValidQueue(acc_.queue);
  if (valid.empty()) {
    if (mode.empty()) return "⚠️ Chưa tick chọn công việc nào trong tab Trợ thủ!";
    acc_.queue = {mode};
    valid = {mode};
  }
  bool hasSoul = false;
  std::vector<std::string> mainList;
  for (const auto& e : valid) {
    if (e == SOUL_MODE) hasSoul = true;
    else mainList.push_back(e);
  }
  acc_.queueActive = true;
  const auto len = static_cast<int64_t>(valid.size());
  if (acc_.queueIndex < 0 || acc_.queueIndex >= len) acc_.queueIndex = 0;
  if (!mainList.empty() && valid[static_cast<size_t>(acc_.queueIndex)] == SOUL_MODE) {
    auto it = std::find_if(valid.begin(), valid.end(), [](const std::string& e) { return e != SOUL_MODE; });
    acc_.queueIndex = it - valid.begin();
  }
  foregroundRunning_ = !mainList.empty();
  loginFailed_ = false;
  finishedReason_.clear();
  jobUnavailable_.clear();
  jobOutcomes_.clear();  // the outcomes told are this run's
  if (hasSoul) {
    soulRunning_ = true;
    ++soulStartToken_;
  }
  SetRunningLocked();
  ++sharedGoldResetToken_;
  stuckWatch_.Stop();  // a new run waits afresh
  sharedGoldSpent_ = 0;
  pendingActions_.push_back("reset_all_flags");
  return "▶ Bắt đầu chạy hàng đợi (" + std::to_string(valid.size()) + " mục)!";
}

std::string GameWorker::applyActionLocked(const std::string& action, const std::string& mode,
                                          const std::string& url) {
  if (action == "reload") {
    if (!wv_) return "";
    DispatchLocked([url = acc_.gameUrl](WebView& wv) { wv.Navigate(url); });
    return "🔄 Đang tải lại trang game...";
  }
  if (action == "navigate") {
    if (url.empty() || !wv_) return "";
    acc_.gameUrl = NormalizeGameURL(url);
    DispatchLocked([u = acc_.gameUrl](WebView& wv) { wv.Navigate(u); });
    // The answer is logged: it names the server without the query or fragment a portal puts tokens in.
    return "🌐 Đã chuyển server tới: " + LoggableURL(acc_.gameUrl);
  }
  if (action == "next_job") {
    auto valid = ValidQueue(acc_.queue);
    const auto len = static_cast<int64_t>(valid.size());
    if (len <= 1) return "";
    acc_.queueIndex = ((acc_.queueIndex + 1) % len + len) % len;
    pendingActions_.push_back("reset_all_flags");
    stuckWatch_.Stop();
    Spawn([this] { persistQueueProgress(); });
    return "⏭ Chuyển sang mục " + std::to_string(acc_.queueIndex + 1) + "/" + std::to_string(len) + ": " +
           ModeLabel(valid[static_cast<size_t>(acc_.queueIndex)]);
  }
  if (action == "stop_all") {
    running_ = foregroundRunning_ = soulRunning_ = false;
    acc_.queueActive = false;
    return "■ Đã tạm dừng toàn bộ Trợ thủ trên tài khoản này.";
  }
  if (action == "run_single") {
    if (!IsJobId(mode)) return "⚠️ Chế độ chạy không hợp lệ.";
    if (mode == SOUL_MODE) {
      soulRunning_ = true;
      ++soulStartToken_;
      SetRunningLocked();
      pendingActions_.push_back("reset_soul");
      return "▶ Đã bật Xủ Quẻ VIP chạy nền song song!";
    }
    acc_.runMode = mode;
    acc_.queueActive = false;
    foregroundRunning_ = true;
    SetRunningLocked();
    loginFailed_ = false;
    finishedReason_.clear();
    jobUnavailable_.clear();
    jobOutcomes_.clear();
    ++sharedGoldResetToken_;
    stuckWatch_.Stop();  // a new run waits afresh
    sharedGoldSpent_ = 0;
    pendingActions_.push_back("reset_all_flags");
    return "▶ Bắt đầu chạy riêng: " + ModeLabel(mode);
  }
  if (action == "start_queue") return StartQueueLocked(mode);
  if (action == "stop_single") {
    if (mode == SOUL_MODE) {
      soulRunning_ = false;
      SetRunningLocked();
      return "■ Đã dừng Xủ Quẻ VIP chạy nền.";
    }
    foregroundRunning_ = false;
    acc_.queueActive = false;
    SetRunningLocked();
    return "■ Đã dừng công việc chính.";
  }
  if (action == "close_window") {
    closing_ = true;
    // The registry file is out before the window is made: a close sent in that gap (a launch
    // answered, then closed at once) must still close the window once it is there.
    if (!wv_) {
      closeBeforeWindow_ = true;
      return "Đang đóng cửa sổ game...";
    }
    Spawn([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
      std::lock_guard lock(mu_);
      if (wv_) wv_->Terminate();
    });
    return "Đang đóng cửa sổ game...";
  }
  if (action == "export_items") {
    pendingActions_.push_back("export_items");
    return "📦 Đang trích xuất bảng Item & Trang bị từ bộ nhớ game...";
  }
  if (action == "export_gamedata") {
    pendingActions_.push_back("export_gamedata");
    return "🗂️ Đang trích xuất toàn bộ dữ liệu tĩnh từ bộ nhớ game...";
  }
  if (action == "focus_window") {
    DispatchLocked([](WebView& wv) { wv.Focus(); });
    return "";
  }
  if (action == "capture_mouse") {
    pendingActions_.push_back("capture_mouse_now");
    return "";
  }
  if (action == "start_autoclick") {
    if (acc_.autoclickPoints.empty()) {
      return "⚠️ Chưa có điểm Auto Click nào (đưa chuột vào game rồi bấm F2 để thêm điểm).";
    }
    autoclickRunning_ = true;
    pendingActions_.push_back("reset_autoclick");
    return "🖱 Đã bật Auto Click (" + std::to_string(acc_.autoclickPoints.size()) + " điểm).";
  }
  if (action == "stop_autoclick") {
    autoclickRunning_ = false;
    return "■ Đã dừng Auto Click.";
  }
  return "";
}

std::string GameWorker::SwitchAccountLocked(const WorkerSyncRequest& req) {
  const std::string user = TrimSpace(req.username);
  autoLoginUsername_ = user;
  autoLoginPassword_ = req.password;
  goldPassword_ = req.goldPassword;
  loginFailed_ = false;
  finishedReason_.clear();
  jobUnavailable_.clear();
  jobOutcomes_.clear();
  inWorld_ = false;
  stats_ = Json::object();
  if (!req.displayName.empty()) acc_.name = req.displayName;
  else if (!user.empty()) acc_.name = user;
  const std::string oldUrl = acc_.gameUrl;
  if (!req.url.empty()) acc_.gameUrl = NormalizeGameURL(req.url);
  if (!acc_.settings.is_object()) acc_.settings = DefaultAccountSettings();
  if (req.settings && req.settings->is_object()) {
    for (auto it = req.settings->begin(); it != req.settings->end(); ++it) acc_.settings[it.key()] = SortedJson(it.value());
  }
  acc_.settings["preferredCharacterName"] = TrimSpace(req.characterName);
  acc_.runMode = IsJobId(req.mode) ? req.mode : "bounty_only";
  acc_.queueActive = false;
  foregroundRunning_ = true;
  SetRunningLocked();
  ++sharedGoldResetToken_;
  stuckWatch_.Stop();  // a new run waits afresh
  sharedGoldSpent_ = 0;
  phase_ = "Đang chuyển đăng nhập sang " + user + "...";
  pendingActions_.push_back("switch_account_reload");
  DispatchLocked([title = WorkerWindowTitle(acc_.name)](WebView& wv) {
    wv.SetTitle(title);
    wv.Evaluate(KICK_LOOP_JS);
  });
  ++switchSeq_;
  if (wv_ && acc_.gameUrl != oldUrl) NavigateAfterSwitchLocked();
  return "🔄 [Xoay vòng] Chuyển luồng sang tài khoản " + Quoted(user) + " (" + ModeLabel(acc_.runMode) + ")...";
}

void GameWorker::NavigateAfterSwitchLocked() {
  // The page's reload would stay on the old server; once it has begun, go to the new address.
  Spawn([this, seq = switchSeq_] {
    std::unique_lock lock(mu_);
    // The wait releases mu_ for the delay and ends early once the window is gone; the result is
    // true only in that case.
    const bool windowGone =
        windowCv_.wait_for(lock, SWITCH_NAVIGATE_DELAY, [this] { return wv_ == nullptr; });
    // If switch 4 is followed by switch 5 during the delay, the task of 4 finds 5 here and leaves
    // the navigation to the later one.
    if (windowGone || seq != switchSeq_) return;
    DispatchLocked([url = acc_.gameUrl](WebView& wv) { wv.Navigate(url); });
  });
}

// Applies a launcher request in a fixed order: the stored record first, then the gold password,
// then the action, which therefore works on the new record.
std::string GameWorker::HandleSync(const WorkerSyncRequest& req) {
  std::string message;
  {
    std::lock_guard lock(mu_);
    if (req.account) {
      const std::string oldName = acc_.name;
      const int64_t oldIndex = acc_.queueIndex;
      const bool oldActive = acc_.queueActive;
      acc_ = *req.account;
      ensureAccountDefaults(accountID_, acc_);
      goldPassword_ = acc_.goldPassword;
      // With the queue running at index 2 and a stored record that says inactive at 0,
      // export_items leaves it active at 2. If the new queue has only two jobs, 2 no longer fits
      // and the record's index stands.
      if (oldActive && !SetsQueueState(req.action, req.mode)) {
        acc_.queueActive = true;
        if (oldIndex < static_cast<int64_t>(acc_.queue.size())) acc_.queueIndex = oldIndex;
      }
      if (wv_ && !acc_.name.empty() && acc_.name != oldName) {
        DispatchLocked([title = WorkerWindowTitle(acc_.name)](WebView& wv) { wv.SetTitle(title); });
      }
    }
    // Comes after the record so that a password sent on its own wins; an empty one keeps the
    // record's.
    if (!req.goldPassword.empty()) goldPassword_ = req.goldPassword;
    if (req.action == "switch_account") {
      message = SwitchAccountLocked(req);
    } else if (!req.action.empty()) {
      message = applyActionLocked(req.action, req.mode, req.url);
      if (req.action == "start_queue" || req.action == "run_single") {
        DispatchLocked([](WebView& wv) { wv.Evaluate(KICK_LOOP_JS); });
      }
    }
  }
  // Logged once the block above has released mu_, as the step reports do.
  if (!message.empty()) appendLog(message);
  return message;
}

// Runs a command without a request: no record is applied, the answer is not logged and the page
// loop is not kicked. switch_account has no effect here, since only HandleSync handles it.
void GameWorker::ApplyStartAction(const std::string& action, const std::string& mode) {
  if (action.empty()) return;
  std::lock_guard lock(mu_);
  (void)applyActionLocked(action, mode, "");
}

}  // namespace vesk
