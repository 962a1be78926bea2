#pragma once
// An in-process launcher for API and supervision tests: the real store, the real routes behind
// the real request guard, the real poll loop, on a loopback port; plus stand-in workers and an
// event-stream reader.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/file_util.h"
#include "core/http_guard.h"
#include "core/json.h"
#include "core/stop_signal.h"
#include "launcher/api_routes.h"
#include "launcher/config_store.h"
#include "launcher/launcher_server.h"
#include "launcher/notify_settings.h"
#include "launcher/worker_poll_loop.h"
#include "launcher/worker_records.h"
#include "platform/process.h"
#include "support/end_process.h"
#include "support/temp_dir.h"

namespace vesk::testing {

using namespace std::chrono_literals;

#ifdef _WIN32
inline const std::string STAND_IN_WORKER = std::string(VESK_TOOLS_DIR) + "/tool_stand_in_worker.exe";
#else
inline const std::string STAND_IN_WORKER = std::string(VESK_TOOLS_DIR) + "/tool_stand_in_worker";
#endif

// Polls `pred` every 20 ms until it holds or `timeout` passes.
inline bool Eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 8s) {
  // The steady clock keeps the deadline right when the system time is changed during a test.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last check after the deadline counts a condition that came true during the final sleep.
  return pred();
}

// Collects the "data:" messages of one event stream.
class EventReader {
 public:
  EventReader(int port, const std::string& token) : cli_("127.0.0.1", port) {
    cli_.set_read_timeout(60, 0);
    thread_ = std::thread([this, token] {
      httplib::Headers h{{TOKEN_HEADER, token}};
      cli_.Get("/api/events", h, [this](const char* data, size_t len) {
        std::lock_guard lock(mu_);
        buf_.append(data, len);
        for (size_t end; (end = buf_.find("\n\n")) != std::string::npos;) {
          std::string frame = buf_.substr(0, end);
          buf_.erase(0, end + 2);
          if (frame.rfind(":", 0) == 0) continue;  // a comment, as event streams skip it
          if (frame.rfind("data: ", 0) == 0) {
            auto j = ParseJson(frame.substr(6));
            messages_.push_back(j ? *j : Json(frame));
          } else {
            messages_.push_back(Json{{"type", "bad frame"}, {"frame", frame}});
          }
        }
        cv_.notify_all();
        return !closing_;
      });
    });
    EXPECT_TRUE(WaitFor("connected"));
  }
  ~EventReader() {
    closing_ = true;
    cli_.stop();
    thread_.join();
  }
  // Waits until a message of `type` (beyond the first `skip` of that type) has come.
  bool WaitFor(const std::string& type, size_t skip = 0, std::chrono::milliseconds timeout = 8s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return CountLocked(type) > skip; });
  }
  size_t Count(const std::string& type) {
    std::lock_guard lock(mu_);
    return CountLocked(type);
  }
  std::vector<Json> Messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }

 private:
  // The caller must hold mu_; taking it here would deadlock, since WaitFor and Count already hold
  // it.
  size_t CountLocked(const std::string& type) const {
    size_t n = 0;
    for (const auto& m : messages_)
      if (m.is_object() && JsonString(m, "type") == type) ++n;
    return n;
  }
  httplib::Client cli_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string buf_;
  std::vector<Json> messages_;
  // Atomic because the destructor writes it without holding mu_ while the reader thread reads it.
  std::atomic<bool> closing_{false};
};

class InProcessLauncher {
 public:
  // `notify`: the notifier's clock, trust anchor and pauses (tests of notifications).
  explicit InProcessLauncher(bool pollLoop = true, NotifierOptions notify = {},
                             const std::function<void(ConfigStore&)>& beforeStart = {}) {
    UseTestSecretKeyHome();
    (void)MakeDirs(dir.path() + "/webview_profiles");
    s.baseDir = dir.path();
    s.exePath = STAND_IN_WORKER;
    s.store = NewConfigStore(dir.path());
    if (beforeStart) beforeStart(*s.store);
    s.notifier = MakeLauncherNotifier(s.store, std::move(notify));
    s.token = NewToken();
    s.port = http.bind_to_any_port("127.0.0.1");
    InstallRequestGuard(http, s.token, s.port, "/api/");
    RegisterApiRoutes(s, http);
    serve_ = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(2ms);
    if (pollLoop) poll_ = StartWorkerPollLoop(s, stop_);
  }
  ~InProcessLauncher() {
    stop_->Close();
    if (poll_.joinable()) poll_.join();
    http.stop();
    serve_.join();
    for (int64_t pid : KnownWorkerPids()) KillNow(pid);
  }

  // POSTs `body` to `path` with the token.
  httplib::Result Post(const std::string& path, const std::string& body) {
    httplib::Client cli("127.0.0.1", s.port);
    cli.set_read_timeout(10, 0);
    return cli.Post(path.c_str(), httplib::Headers{{TOKEN_HEADER, s.token}}, body, "application/json");
  }
  Json PostJson(const std::string& path, const Json& body) {
    auto res = Post(path, DumpJson(body));
    EXPECT_TRUE(res);
    // The EXPECT above does not leave the function, so a failed request must return here before
    // res is dereferenced.
    if (!res) return Json();
    EXPECT_EQ(res->status, 200) << path << ": " << res->body;
    auto j = ParseJson(res->body);
    // An answer that is not JSON comes back as null, and the caller's own comparison then fails.
    return j ? *j : Json();
  }
  Json State() { return PostJson("/api/state", Json::object()); }

  // Starts a stand-in worker for `id` directly (as an earlier launcher would have) and waits
  // for its registry file.
  int64_t StartStandIn(const std::string& id, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--game-worker", "--account=" + id, "--base=" + dir.path(), "--test-started"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto pid = SpawnProcess(STAND_IN_WORKER, args, dir.path());
    EXPECT_TRUE(pid);
    EXPECT_TRUE(Eventually([&] {
      auto reg = ReadWorkerRegistryFile(WorkerRegistryPath(dir.path(), id));
      // The pid is compared too, so a registry file left by an earlier worker of the same id does
      // not end the wait too soon.
      return reg && pid && reg->pid == *pid;
    }));
    started_.push_back(pid ? *pid : 0);
    return pid ? *pid : 0;
  }

  // The stand-in's scripted status and log items.
  void SetStatus(const std::string& id, const Json& status) {
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(WriteFileAtomic(StandIn(id, ".status.json"), DumpJson(status)));
  }
  void SetLogs(const std::string& id, const Json& items) {
    ASSERT_TRUE(WriteFileAtomic(StandIn(id, ".logs.json"), DumpJson(items)));
  }
  // Requests the stand-in received, oldest first.
  std::vector<Json> Requests(const std::string& id, const std::string& path = "") {
    std::vector<Json> out;
    auto text = ReadFile(StandIn(id, ".requests"));
    // A missing file means that nothing has been recorded yet, which is an empty list and not an
    // error.
    if (!text) return out;
    size_t start = 0;
    // Only lines that already have their newline are taken, so a line still being written is left
    // for a later call.
    for (size_t end; (end = text->find('\n', start)) != std::string::npos; start = end + 1) {
      auto j = ParseJson(std::string_view(*text).substr(start, end - start));
      if (j && (path.empty() || JsonString(*j, "path") == path)) out.push_back(*j);
    }
    return out;
  }
  std::string StandIn(const std::string& id, const std::string& suffix) {
    return dir.path() + "/standin_" + id + suffix;
  }
  bool HasWorker(const std::string& id) {
    // The lock is shared because this only reads the map, which other threads of the launcher may
    // be using at the same moment.
    std::shared_lock lock(s.mu);
    return s.workerStatus.count(id) > 0;
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives the server and
  // the store that work in it.
  TempDir dir;
  LauncherServer s;
  GatedHttpServer http{LauncherHttpOptions()};

 private:
  std::vector<int64_t> KnownWorkerPids() {
    std::vector<int64_t> pids = started_;
    for (const auto& a : s.store->SortedAccounts())
      if (auto reg = ReadWorkerRegistryFile(WorkerRegistryPath(dir.path(), a.id)); reg && reg->pid != OwnPid())
        pids.push_back(reg->pid);
    return pids;
  }
  std::shared_ptr<StopSignal> stop_ = std::make_shared<StopSignal>();
  std::thread serve_, poll_;
  std::vector<int64_t> started_;
};

// A status record as a worker answers it.
inline Json WorkerStatusJson(const std::string& id, const std::string& phase) {
  // The pid is only a filler value; tests in which it must match the real process replace it, as
  // StatusWithStats does.
  return Json{{"accountId", id},  {"accountName", "Acc " + id}, {"pid", 1},  {"open", true},
              {"inWorld", true},  {"running", false}, {"foregroundRunning", false}, {"soulRunning", false},
              {"queueActive", false}, {"queueIndex", 0}, {"activeMode", ""}, {"activeModeLabel", ""},
              {"phase", phase}, {"autoclickRunning", false}, {"gameUrl", ""}, {"charName", "Hero"},
              {"charLevel", 10}, {"charGold", 50}, {"stats", Json::object()}, {"updatedAt", 1}};
}

}  // namespace vesk::testing
