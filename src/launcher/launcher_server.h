#pragma once
// The launcher's shared state: one per launcher process, used by every request handler and
// background task.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/json.h"
#include "launcher/config_store.h"
#include "platform/instance_lock.h"
#include "platform/webview.h"

namespace vesk {

class BatchManager;
class StatsHistory;
class Notifier;
class ScheduleTicker;
struct SupervisorState;
struct UpdateCheckResult;

// Time-out of every call from the launcher to a worker.
inline constexpr std::chrono::milliseconds WORKER_CALL_TIMEOUT{1800};

struct LauncherServer {
  std::string baseDir;
  std::string exePath;
  std::shared_ptr<ConfigStore> store;
  int port = 0;
  std::string token;  // the per-run API token, also in the runtime file

  // Guards the worker status map; what a pass relayed of each worker's log it keeps itself.
  std::shared_mutex mu;
  std::map<std::string, Json> workerStatus;  // account id -> latest WorkerStatus

  std::shared_ptr<BatchManager> batch;
  // The per-day statistics history; empty when its database could not be opened. Set before
  // the poll loop starts and kept until it has ended.
  std::shared_ptr<StatsHistory> history;

  // Webhook notifications; set before the routes and the poll loop start.
  std::shared_ptr<Notifier> notifier;

  // Timed runs; set with the routes, ticked after every poll pass.
  std::shared_ptr<ScheduleTicker> schedule;

  // The poll loop's own state (threads, worker connections); made by its first use.
  std::mutex supervisionMu;
  std::shared_ptr<SupervisorState> supervision;

  // Guards the next three fields.
  std::mutex updateMu;
  std::shared_ptr<UpdateCheckResult> lastUpdate;
  bool updating = false;
  // This launcher's hold on its base folder (none in tests that start no launcher of their
  // own); the update hands it to the successor.
  std::unique_ptr<InstanceLock> instanceLock;

  // Self-update: the site, an extra trust anchor for it and the release key (build settings,
  // or a test's own), and what ends this launcher once its successor runs (empty: close the
  // window and exit).
  std::string updateSite;
  std::string updateCaFile;
  std::string releasePubKey;
  std::function<void()> endAfterRelaunch;

  // The launcher window: set once it exists, cleared before it is destroyed.
  void SetWindow(WebView* wv);
  // Queues `task` on the window thread with the window; false when there is no window.
  bool DispatchToWindow(std::function<void(WebView&)> task);

 private:
  std::mutex wvMu_;
  WebView* wv_ = nullptr;
};

}  // namespace vesk
