/*
 * Runs a queue of alternate accounts through a limited number of worker windows, called slots.
 * Start fills the queue and asks for a poll pass; each Tick then copies the worker statuses,
 * decides under mu_ what every slot needs, and carries out the spawns, sends, done marks and log
 * lines after releasing it. A refused send is written back into its slot for the next Tick to
 * handle. Stop empties the slots and leaves windows it couldn't reach to CloseLateWindows. mu_ and
 * server.mu are never held together here, and commands go out with neither held.
 */
#include "batch/batch_manager.h"

#include <algorithm>
#include <thread>

#include "batch/batch_config.h"
#include "core/local_time.h"
#include "launcher/account.h"
#include "launcher/config_store.h"
#include "launcher/launcher_server.h"
#include "launcher/notifier.h"
#include "launcher/supervisor.h"
#include "platform/process.h"
#include "worker/text_case.h"

namespace vesk {
namespace {

constexpr const char* kLogId = "batch";
constexpr const char* kLogName = "Xoay vòng";

std::string Q(const std::string& s) { return "\"" + s + "\""; }

std::string TrimText(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::string CfgText(const Json& cfg, const char* key) {
  auto it = cfg.find(key);
  return it != cfg.end() && it->is_string() ? it->get<std::string>() : "";
}

int CfgInt(const Json& cfg, const char* key, int fallback) {
  auto it = cfg.find(key);
  // Only whole numbers count; a float takes the fallback, where NormalizeBatchConfig would have
  // cut off its fraction.
  return it != cfg.end() && it->is_number_integer() ? static_cast<int>(it->get<int64_t>()) : fallback;
}

bool CfgBool(const Json& cfg, const char* key, bool fallback) {
  auto it = cfg.find(key);
  return it != cfg.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Sends each command on its own thread: one slow window must not hold up the others (this runs
// inside the poll pass).
template <class Item, class Fn>
void ForEachInParallel(const std::vector<Item>& items, Fn fn) {
  // The threads hold references to fn and items, which stay valid because every thread is joined
  // before the return. fn runs on several threads at once, so it must lock whatever it shares; the
  // call lasts as long as the slowest item.
  std::vector<std::thread> threads;
  threads.reserve(items.size());
  for (const auto& item : items) threads.emplace_back([&fn, &item] { fn(item); });
  for (auto& t : threads) t.join();
}

// The account the bot reports the game session logged in as; empty when it does not say.
std::string StatsLoginUser(const Json& stats) {
  if (!stats.is_object()) return "";
  auto it = stats.find("loginUser");
  return it != stats.end() && it->is_string() ? TrimText(it->get<std::string>()) : "";
}

bool SameUser(const std::string& a, const std::string& b) {
  return LowerUnicode(TrimText(a)) == LowerUnicode(TrimText(b));
}

WorkerSyncRequest Action(const std::string& action) {
  WorkerSyncRequest r;
  r.action = action;
  return r;
}

}  // namespace

// Tick picks out batch windows by this prefix, so the two spellings must stay the same.
std::string BatchSlotId(int slotNum) { return "batch_slot_" + std::to_string(slotNum); }

// Starts the worker with its slot id but no account; that arrives later in a switch request.
// Success means only that the process was created: Tick counts the window as present once a status
// appears under the slot id.
Result<void> spawnBatchSlotProcess(LauncherServer& server, const std::string& slotId) {
  auto pid = SpawnProcess(server.exePath, WorkerArguments(server.baseDir, slotId, "", ""), server.baseDir);
  if (!pid) return Fail(pid.error().message);
  return Ok();
}

WorkerSyncRequest buildBatchSwitchReq(int slotNum, const std::string& username, const std::string& password,
                                      const std::string& characterName, const std::string& goldPassword,
                                      const Json& config) {
  Json settings = Json::object();
  const SortedJson defaults = DefaultAccountSettings();
  for (auto it = defaults.begin(); it != defaults.end(); ++it) settings[it.key()] = it.value();
  for (const char* key : {"flagIndex", "targetQuestNum", "turninMode"})
    if (config.contains(key)) settings[key] = config[key];
  if (auto it = config.find("settings"); it != config.end() && it->is_object())
    for (auto s = it->begin(); s != it->end(); ++s) settings[s.key()] = s.value();
  // Bounded values stay bounded, whatever a settings key of the same name says.
  for (const char* key : {"flagIndex", "targetQuestNum", "turninMode"})
    if (config.contains(key)) settings[key] = config[key];
  // Set after the config's own settings are copied, so a batch can't turn reconnecting off or give
  // all its alts one character name.
  settings["autoReconnect"] = true;
  settings["preferredCharacterName"] = characterName;
  WorkerSyncRequest req;
  req.action = "switch_account";
  req.mode = CfgText(config, "mode");
  req.url = CfgText(config, "gameUrl");
  // The alt's own gold password wins; a blank one falls back to the batch's.
  std::string gold = TrimText(goldPassword);
  req.goldPassword = gold.empty() ? TrimText(CfgText(config, "goldPassword")) : gold;
  // Sent exactly as listed: Tick compares the window's autoLoginUser with the slot's username byte
  // for byte.
  req.username = username;
  req.password = password;
  req.characterName = characterName;
  req.displayName = "Luồng #" + std::to_string(slotNum) + " · " + username;
  req.settings = settings;
  return req;
}

// The clock, the spawner and the pass requester can all be replaced. The requester serves the
// extra passes Tick asks for; Start calls RequestPollPass directly.
BatchManager::BatchManager(BatchClock clock)
    : clock_(std::move(clock)), spawner_(spawnBatchSlotProcess), requestPass_(RequestPollPassIn) {}

void BatchManager::SetSpawner(Spawner spawner) {
  std::lock_guard lock(mu_);
  spawner_ = std::move(spawner);
}

void BatchManager::SetPassRequester(PassRequester requester) {
  std::lock_guard lock(mu_);
  requestPass_ = std::move(requester);
}

// Day keys and displayed times come from the wall clock, while waits and deadlines use the steady
// one, so setting the system time doesn't shorten or stretch them.
std::string BatchManager::Today() { return LocalDayKey(clock_.wall()); }
std::string BatchManager::ClockText() { return LocalClockText(clock_.wall()); }

bool BatchManager::Active() {
  std::lock_guard lock(mu_);
  return active_;
}

// Returns nothing when the batch has started, otherwise the message saying why not. No window is
// opened here; that is left to Tick.
std::optional<std::string> BatchManager::Start(LauncherServer& server, const std::vector<AltCredential>& alts,
                                               const Json& config, BatchListSource source) {
  if (alts.empty()) return std::string(BATCH_EMPTY_LIST_ERROR);
  {
    std::lock_guard lock(mu_);
    // Replacing a running batch would leave its slots' alts with nobody watching them.
    if (active_) return std::string(BATCH_ALREADY_RUNNING_ERROR);
  }
  std::vector<BatchResultItem> skipped;
  std::vector<AltCredential> pending;
  std::set<std::string> doneToday;
  if (CfgBool(config, "skipDoneToday", true))
    for (const auto& u : GetBatchDoneTodayUsers(*server.store, Today())) doneToday.insert(LowerUnicode(TrimText(u)));
  const std::string now = ClockText();
  for (const auto& alt : alts) {
    // Alts remembered from today become finished results at once, so they still count towards the
    // total: with 10 alts of which 3 are remembered, 7 are queued and results_ begins with 3
    // entries.
    if (doneToday.count(LowerUnicode(TrimText(alt.username))))
      skipped.push_back({alt.username, "done", "Đã xong hôm nay (tự nhớ & bỏ qua)", now});
    else
      pending.push_back(alt);
  }
  const int total = static_cast<int>(alts.size());
  if (pending.empty())
    return "tất cả " + std::to_string(total) +
           " nick trong danh sách đều đã chạy xong hôm nay! Bấm '🧹 Reset đã nhớ' nếu muốn chạy lại từ đầu";
  const int maxConcurrent = CfgInt(config, "maxConcurrent", 2);
  const std::string label = JobLabel(CfgText(config, "mode"));
  // Counted now because both vectors are moved from below, before the log line needs their sizes.
  const size_t pendingCount = pending.size(), skippedCount = skipped.size();
  {
    std::lock_guard lock(mu_);
    // Checked again because mu_ was released while the lists were built, and another Start may
    // have got in between.
    if (active_) return std::string(BATCH_ALREADY_RUNNING_ERROR);
    active_ = true;
    cfg_ = config;
    total_ = total;
    pending_ = std::move(pending);
    list_ = std::move(source);
    // The digest covers the whole list, remembered alts included, so it identifies the list and
    // not what is left of it.
    if (list_.digest.empty()) list_.digest = AltListDigest(alts);
    listStartedAt_ = now;
    slots_.clear();
    closeLater_.clear();  // those windows are taken over by number instead
    results_ = std::move(skipped);
    // With no launch on record, the first slot opens without waiting for the spacing.
    // nextAssignment_ isn't reset: numbers that go on rising keep a late answer to an earlier
    // batch's send from matching a new slot.
    lastLaunchAt_.reset();
  }
  std::string line =
      skippedCount
          ? "🔄 [Xoay vòng .txt] Tự động bỏ qua " + std::to_string(skippedCount) + " nick đã xong hôm nay, bắt đầu chạy " +
                std::to_string(pendingCount) + "/" + std::to_string(total) + " nick còn lại với tối đa " +
                std::to_string(maxConcurrent) + " luồng (chế độ: " + label + ")."
          : "🔄 [Xoay vòng .txt] Bắt đầu chạy " + std::to_string(pendingCount) + " nick phụ với tối đa " +
                std::to_string(maxConcurrent) + " luồng dùng chung profile (chế độ: " + label + ").";
  server.store->AppendLogNoFile(kLogId, kLogName, line);
  server.store->Broadcast("workers");
  // The next poll pass runs the first scheduling pass, at once.
  RequestPollPass(server);
  return std::nullopt;
}

// Ends the batch and tells its windows either to close or just to stop their work. results_ and
// total_ are kept, so Snapshot can still show how far it got.
void BatchManager::Stop(LauncherServer& server, bool closeWindows) {
  bool wasActive;
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mu_);
    wasActive = active_;
    active_ = false;
    pending_.clear();
    for (const auto& [id, slot] : slots_) ids.push_back(id);
    // Cleared before the commands go out, so a Tick whose send fails meanwhile finds no slot to
    // change.
    slots_.clear();
  }
  const WorkerSyncRequest req = Action(closeWindows ? "close_window" : "stop_all");
  std::mutex missedMu;
  std::vector<std::string> missed;
  ForEachInParallel(ids, [&](const std::string& id) {
    if (sendToWorker(server, id, req).accepted) return;
    std::lock_guard lock(missedMu);
    missed.push_back(id);
  });
  // A window may still be starting and unable to take the command. It is noted with the time so
  // that a later Tick can close it; a missed stop_all is not noted.
  if (closeWindows && !missed.empty()) {
    std::lock_guard lock(mu_);
    for (const auto& id : missed) closeLater_[id] = clock_.steady();
  }
  if (wasActive) server.store->AppendLogNoFile(kLogId, kLogName, "■ [Xoay vòng .txt] Đã dừng chạy xoay vòng nick phụ.");
  server.store->Broadcast("workers");
}

// Closes windows that Stop couldn't reach, once they report a status. Tick calls this before its
// active check, since these windows matter most when no batch is running.
void BatchManager::CloseLateWindows(LauncherServer& server) {
  {
    std::lock_guard lock(mu_);
    if (closeLater_.empty()) return;
  }
  std::set<std::string> seen;
  {
    std::shared_lock lock(server.mu);
    for (const auto& [id, j] : server.workerStatus) seen.insert(id);
  }
  std::vector<std::string> due;
  {
    std::lock_guard lock(mu_);
    const auto now = clock_.steady();
    for (auto it = closeLater_.begin(); it != closeLater_.end();) {
      // The entry is removed before the command is sent, so each window gets one close attempt.
      // One that hasn't reported within BATCH_LATE_CLOSE_WAIT is forgotten.
      if (seen.count(it->first)) {
        due.push_back(it->first);
        it = closeLater_.erase(it);
      } else if (now - it->second > BATCH_LATE_CLOSE_WAIT) {
        it = closeLater_.erase(it);
      } else {
        ++it;
      }
    }
  }
  ForEachInParallel(due, [&](const std::string& id) { (void)sendToWorker(server, id, Action("close_window")); });
}

// One scheduling pass: settle the running slots, fill free ones, then act on the decisions. The
// lists declared below carry those decisions out of the locked block, so a slow window or disk
// write doesn't hold mu_.
void BatchManager::Tick(LauncherServer& server) {
  CloseLateWindows(server);
  {
    std::lock_guard lock(mu_);
    if (!active_) return;
  }
  std::map<std::string, WorkerStatus> statuses;
  {
    std::shared_lock lock(server.mu);
    for (const auto& [id, j] : server.workerStatus) {
      if (id.rfind("batch_slot_", 0) != 0) continue;
      // A status that can't be parsed is left out, which makes its window look absent for this
      // pass.
      if (auto st = WorkerStatusFromJson(j)) statuses[id] = std::move(*st);
    }
  }
  std::vector<std::string> spawns, closes, marks, lines;
  std::vector<Send> sends;
  Spawner spawner;
  PassRequester requestPass;
  std::optional<std::chrono::steady_clock::duration> nextPassIn;
  bool changed = false;
  {
    std::lock_guard lock(mu_);
    // Stop may have run while the statuses were being copied.
    if (!active_) return;
    // Copied so they can be called after mu_ is released, even if a setter replaces them
    // meanwhile.
    spawner = spawner_;
    requestPass = requestPass_;
    const auto now = clock_.steady();
    const std::string timeText = ClockText();
    const bool autoClose = CfgBool(cfg_, "autoCloseDone", true);
    // Queues the switch to the slot's current alt and forgets what was observed of the previous
    // one. assignedSent is set before the send happens; if the window refuses, the send step sets
    // it back.
    auto switchFor = [&](BatchSlotState& slot, const WorkerStatus* st) {
      slot.assignedSent = true;
      slot.switchedAt = now;
      slot.inWorldSeen = false;
      slot.loginUser.clear();
      slot.stopPhase.clear();
      // Remembers the window's switch number from before this request, so that statuses still
      // describing the old account can be told apart.
      slot.seqBefore = st ? st->switchSeq : std::nullopt;
      sends.push_back({slot.slotId, slot.assignment,
                       buildBatchSwitchReq(slot.slotNum, slot.alt.username, slot.alt.password, slot.alt.characterName,
                                           slot.alt.goldPassword, cfg_)});
      changed = true;
    };
    for (auto it = slots_.begin(); it != slots_.end();) {
      BatchSlotState& slot = it->second;
      auto found = statuses.find(slot.slotId);
      const WorkerStatus* st = found != statuses.end() ? &found->second : nullptr;
      if (st) slot.lastSeenAt = now;
      if (st && slot.needsRespawn) {  // the closing window is still there: wait for it to go
        ++it;
        continue;
      }
      // The closing window has gone, so a new one is started for the same alt. assignedSent is
      // already false, so the switch goes out when the new window reports.
      if (!st && slot.needsRespawn) {
        slot.needsRespawn = false;
        slot.startedAt = slot.lastSeenAt = now;
        spawns.push_back(slot.slotId);
        changed = true;
        ++it;
        continue;
      }
      // Reached when a launched window first reports, and again after a refused send. switchedAt
      // is renewed each time, so the login deadline counts from the latest attempt.
      if (st && !slot.assignedSent) {
        slot.lastPhase = "Đang đăng nhập " + slot.alt.username + "...";
        switchFor(slot, st);
        ++it;
        continue;
      }
      if (!st) {
        // Measured from the later of launch and last sighting, so a window gets the full wait both
        // while starting and after it disappears. The alt is then given up, and its slot number is
        // free for the launch loop below.
        if (now - std::max(slot.startedAt, slot.lastSeenAt) > BATCH_WINDOW_WAIT) {
          results_.push_back({slot.alt.username, "skipped", "Cửa sổ luồng đã bị đóng", timeText});
          lines.push_back("⚠️ [Xoay vòng] Luồng #" + std::to_string(slot.slotNum) + " (" + slot.alt.username +
                          ") đã đóng -> bỏ qua và chuyển nick tiếp.");
          it = slots_.erase(it);
          changed = true;
          continue;
        }
        ++it;
        continue;
      }
      if (!st->phase.empty() && st->phase != slot.lastPhase) {
        slot.lastPhase = st->phase;
        changed = true;
      }
      // A status of an earlier switch of the same window (the same alt left open by an earlier
      // batch) must not finish this one.
      const bool newer = !slot.seqBefore || !st->switchSeq || *st->switchSeq > *slot.seqBefore;
      const bool belongs = newer && st->autoLoginUser == slot.alt.username;
      // Without this, a window that hasn't begun its job yet would look the same as one that has
      // finished it.
      if (belongs && st->foregroundRunning) slot.sawRunning = true;
      if (belongs) {
        // An empty report doesn't erase the name, so the account stays known if the bot stops
        // naming it by the time the job ends.
        if (std::string user = StatsLoginUser(st->stats); !user.empty()) slot.loginUser = user;
      }
      // A window that is in the world as another account has not got this alt in.
      const bool otherAccount = !slot.loginUser.empty() && !SameUser(slot.loginUser, slot.alt.username);
      // A session under another account doesn't count as being in the world, so the login deadline
      // keeps running for this alt.
      if (belongs && st->inWorld && !otherAccount) slot.inWorldSeen = true;
      std::optional<BatchResultItem> outcome;
      bool markDone = false;
      // The order of the cases matters: a failed login or an unavailable job is settled first,
      // because the window has stated the cause itself. The checks for a finished job and the time
      // limits come after.
      if (belongs && st->loginFailed) {
        outcome = {slot.alt.username, "skipped",
                   st->finishedReason.empty() ? "Đăng nhập thất bại (sai mật khẩu/tài khoản)" : st->finishedReason,
                   timeText};
      } else if (belongs && !st->jobUnavailable.empty()) {
        outcome = {slot.alt.username, "skipped", st->jobUnavailable, timeText};
      } else if (belongs && slot.sawRunning && (!st->foregroundRunning || !st->finishedReason.empty())) {
        std::string reason = !st->finishedReason.empty() ? st->finishedReason
                             : !st->phase.empty()        ? st->phase
                                                         : "Đã hoàn thành công việc";
        if (st->finishedReason.find("⛔") != std::string::npos) {
          // A job that stopped on an error did not finish: not remembered as done.
          outcome = {slot.alt.username, "skipped", st->finishedReason, timeText};
        } else if (otherAccount) {
          // The window kept (or fell back to) another account's session: that account played.
          outcome = {slot.alt.username, "skipped",
                     "Cửa sổ đã chơi bằng tài khoản " + Q(slot.loginUser) + " chứ không phải " + Q(slot.alt.username) +
                         " nên không tính là xong (" + reason + ")",
                     timeText};
        } else if (slot.loginUser.empty()) {
          // Nothing says who played: counting it done could drop this alt from today's runs unplayed.
          outcome = {slot.alt.username, "skipped",
                     "Không xác nhận được cửa sổ đã đăng nhập đúng " + Q(slot.alt.username) +
                         " (bot không báo tài khoản đăng nhập) nên không tính là xong (" + reason + ")",
                     timeText};
        } else {
          outcome = {slot.alt.username, "done", reason, timeText};
          // Only a job that reached its end is remembered; one stopped by hand runs again.
          markDone = !st->finishedReason.empty();
        }
      } else if (!slot.inWorldSeen && now - slot.switchedAt > BATCH_LOGIN_DEADLINE) {
        // This case doesn't ask for belongs, so a window stuck on an older status runs out of time
        // too. The message spells out the minutes itself and has to change together with
        // BATCH_LOGIN_DEADLINE.
        outcome = {slot.alt.username, "skipped", "Không vào được game sau 10 phút", timeText};
      } else if (belongs && slot.sawRunning && st->foregroundRunning && st->phase.find("⛔") != std::string::npos) {
        // A running job that shows a stop sign may still recover, so the same phase text must last
        // for BATCH_STOPPED_JOB_WAIT. A different text restarts the wait, and a phase without the
        // sign clears it below.
        if (slot.stopPhase != st->phase) {
          slot.stopPhase = st->phase;
          slot.stopPhaseSince = now;
        } else if (now - slot.stopPhaseSince >= BATCH_STOPPED_JOB_WAIT) {
          outcome = {slot.alt.username, "skipped", st->phase, timeText};
        }
      } else {
        slot.stopPhase.clear();
      }
      if (!outcome) {
        ++it;
        continue;
      }
      changed = true;
      results_.push_back(*outcome);
      if (markDone) marks.push_back(slot.alt.username);
      lines.push_back(std::string(outcome->status == "done" ? "✅" : "⚠️") + " [Xoay vòng] Luồng #" +
                      std::to_string(slot.slotNum) + " xong " + Q(slot.alt.username) + " (" + outcome->reason + ").");
      // The open window goes straight on to the next alt, without a close and a relaunch.
      // switchFor records the finished job's switch number, so its last status can't also finish
      // the new alt.
      if (!pending_.empty()) {
        slot.alt = pending_.front();
        pending_.erase(pending_.begin());
        // A fresh number for each alt lets the send step see whether the slot still holds the alt
        // its request was for.
        slot.assignment = ++nextAssignment_;
        slot.sawRunning = false;
        slot.startedAt = slot.lastSeenAt = now;
        slot.lastPhase = "Đang chuyển sang " + slot.alt.username + "...";
        switchFor(slot, st);
        lines.push_back("🔄 [Xoay vòng] Luồng #" + std::to_string(slot.slotNum) + " chuyển sang nick tiếp theo: " +
                        Q(slot.alt.username) + " (còn " + std::to_string(pending_.size()) + " nick chờ).");
        ++it;
      } else {
        // The id is copied before the erase, because slot refers into the map. Without autoClose
        // the window stays open, and a later batch can take it over by number.
        if (autoClose) closes.push_back(slot.slotId);
        it = slots_.erase(it);
      }
    }
    const int maxConcurrent = CfgInt(cfg_, "maxConcurrent", 2);
    // The lowest free number is filled first, so windows left open under low numbers are reused
    // before others are started.
    for (int n = 1; n <= maxConcurrent && !pending_.empty(); ++n) {
      const std::string id = BatchSlotId(n);
      if (slots_.count(id)) continue;
      // Taking over an open window uses up the spacing as well. Since lastLaunchAt_ becomes now, a
      // positive spacing ends the loop at the next free number, and one slot opens per pass.
      if (lastLaunchAt_ && now - *lastLaunchAt_ < BATCH_LAUNCH_SPACING) break;
      lastLaunchAt_ = now;
      BatchSlotState slot;
      slot.slotId = id;
      slot.slotNum = n;
      slot.alt = pending_.front();
      pending_.erase(pending_.begin());
      slot.assignment = ++nextAssignment_;
      slot.startedAt = slot.lastSeenAt = slot.switchedAt = now;
      slot.lastPhase = "Đang khởi động luồng #" + std::to_string(n) + " cho " + slot.alt.username + "...";
      auto found = statuses.find(id);
      // A window with this number is already open, so it gets the switch at once; spawning would
      // start a second process with the same id.
      if (found != statuses.end()) switchFor(slot, &found->second);
      else spawns.push_back(id);
      lines.push_back("🚀 [Xoay vòng] Giao " + Q(slot.alt.username) + " cho Luồng #" + std::to_string(n) + " (còn " +
                      std::to_string(pending_.size()) + " nick chờ).");
      slots_[id] = std::move(slot);
      changed = true;
    }
    // Passes are what moves the batch on; two waits end between the poll's own passes.
    auto passIn = [&](std::chrono::steady_clock::duration d) {
      if (!nextPassIn || d < *nextPassIn) nextPassIn = d;
    };
    // A window launched (or started again) and not yet seen gets its switch as soon as it
    // announces itself, not up to a poll period later.
    for (const auto& [id, slot] : slots_) {
      if (slot.assignedSent || slot.needsRespawn || statuses.count(id)) continue;
      // The quick passes stop after BATCH_FRESH_WINDOW_WATCH, so a window that never appears
      // doesn't keep them going; the poll's own passes then see it through to BATCH_WINDOW_WAIT.
      if (now - slot.startedAt < BATCH_FRESH_WINDOW_WATCH) passIn(BATCH_FRESH_WINDOW_PASS_GAP);
    }
    // The next launch comes when its spacing is over, not at the first poll after that.
    if (!pending_.empty() && lastLaunchAt_ && static_cast<int>(slots_.size()) < maxConcurrent) {
      // If the spacing were 10 s and the last launch 4 s ago, the next pass would be asked for in
      // 6 s.
      const auto left = *lastLaunchAt_ + BATCH_LAUNCH_SPACING - now;
      if (left > std::chrono::steady_clock::duration::zero()) passIn(left);
    }
    // Checked after the launch loop, so a batch whose last slot has just been freed ends in the
    // same pass.
    if (pending_.empty() && slots_.empty()) {
      active_ = false;
      int done = 0;
      for (const auto& r : results_) done += r.status == "done";
      lines.push_back("🏁 [Xoay vòng .txt] Đã hoàn thành toàn bộ " + std::to_string(total_) + " nick phụ (" +
                      std::to_string(done) + " xong, " + std::to_string(results_.size() - done) + " bỏ qua)!");
      changed = true;
    }
  }
  // A failed spawn leaves its slot in place: no status ever appears, so the alt is skipped once
  // BATCH_WINDOW_WAIT is over. The error goes to the front of the log lines.
  for (const auto& id : spawns) {
    if (auto r = spawner(server, id); !r)
      lines.insert(lines.begin(), "❌ [Xoay vòng] Không mở được " + id + ": " + r.error().message);
  }
  ForEachInParallel(sends, [&](const Send& s) {
    SendResult r = sendToWorker(server, s.slotId, s.req);
    if (r.accepted) return;
    std::lock_guard lock(mu_);
    auto it = slots_.find(s.slotId);
    // Stop or a new batch may have removed or refilled the slot while the command was under way. A
    // different assignment number means this answer is about an alt the slot no longer holds.
    if (it == slots_.end() || it->second.assignment != s.assignment) return;
    it->second.assignedSent = false;
    // A window that is closing takes nothing more; once it has gone, the slot gets a new one.
    if (r.closing) it->second.needsRespawn = true;
  });
  ForEachInParallel(closes, [&](const std::string& id) { (void)sendToWorker(server, id, Action("close_window")); });
  // Written after mu_ is released. A failure is logged but doesn't stop the batch; the alt stays
  // done in its results and is just not remembered for later runs.
  for (const auto& user : marks) {
    if (auto r = MarkBatchUserDoneToday(*server.store, user, Today()); !r)
      lines.push_back("❌ [Xoay vòng] Không ghi được " + Q(user) + " vào danh sách đã xong hôm nay: " + r.error().message);
  }
  // Comes after the spawns and marks because both can still add lines.
  for (const auto& l : lines) {
    server.store->AppendLogNoFile(kLogId, kLogName, l);
    if (server.notifier) server.notifier->OnLog(kLogId, kLogName, l);
  }
  if (changed) server.store->Broadcast("workers");
  // Rounded up, since a pass that came a fraction of a millisecond early would find the spacing
  // not yet over and launch nothing.
  if (nextPassIn && requestPass)
    requestPass(server, std::chrono::ceil<std::chrono::milliseconds>(*nextPassIn));
}

// Builds the panel's view under one lock, so its counts and lists belong to the same moment. Alts
// appear by username only, and the gold password goes out masked.
Json BatchManager::Snapshot(const ConfigStore& store) {
  const std::string today = Today();
  std::lock_guard lock(mu_);
  // A running batch shows the settings it was started with, even if the stored ones have been
  // edited since.
  Json config = active_ ? cfg_ : GetBatchConfig(store);
  std::vector<std::string> doneToday = GetBatchDoneTodayUsers(store, today);
  int done = 0;
  Json results = Json::array();
  for (const auto& r : results_) {
    done += r.status == "done";
    results.push_back(Json{{"username", r.username}, {"status", r.status}, {"reason", r.reason}, {"time", r.time}});
  }
  std::vector<const BatchSlotState*> ordered;
  for (const auto& [id, s] : slots_) ordered.push_back(&s);
  // Sorted by number because ids compared as text would put batch_slot_10 before batch_slot_2.
  std::sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->slotNum < b->slotNum; });
  Json views = Json::array();
  for (auto* s : ordered)
    views.push_back(Json{{"slotId", s->slotId}, {"slotNum", s->slotNum}, {"username", s->alt.username}, {"phase", s->lastPhase}});
  Json pendingUsers = Json::array();
  for (const auto& a : pending_) pendingUsers.push_back(a.username);
  Json users = doneToday.empty() ? Json(nullptr) : Json(doneToday);
  // Which list the running batch works through, so the panel can tell it from an edited file.
  Json list = active_ ? Json{{"path", list_.path}, {"digest", list_.digest}, {"count", total_}, {"startedAt", listStartedAt_}}
                      : Json(nullptr);
  return Json{{"active", active_},
              {"config", MaskedBatchConfig(config)},
              {"total", total_},
              {"pendingCount", pending_.size()},
              {"doneCount", done},
              {"skippedCount", static_cast<int>(results_.size()) - done},
              {"doneTodayCount", doneToday.size()},
              {"doneTodayUsers", users},
              {"activeSlots", views},
              {"results", results},
              {"pendingUsers", pendingUsers},
              {"list", list}};
}

}  // namespace vesk
