#pragma once
// Worker supervision: the poll pass over every registry file, commands to a worker and
// starting worker processes.
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "launcher/launcher_server.h"
#include "launcher/worker_records.h"

namespace vesk {

// Period of the poll loop.
inline constexpr std::chrono::milliseconds WORKER_POLL_PERIOD{1200};

// The outcome of one command to a worker.
struct SendResult {
  bool accepted = false;
  std::string message;
  // The worker answered that its window is closing; `pid` is that process.
  bool closing = false;
  int64_t pid = 0;
};

// How long a launch waits for a closing window's process to end before it gives up.
inline constexpr std::chrono::seconds WORKER_CLOSE_WAIT{10};

// One poll pass: status of every registered worker, log relay, "workers" on a change, then
// the batch runner's turn. Passes of one launcher run one at a time.
void pollWorkersOnce(LauncherServer& server);

// POSTs `command` to the worker of `accountId`; accepted when it answered 200.
SendResult sendToWorker(LauncherServer& server, const std::string& accountId,
                        const WorkerSyncRequest& command);

// A worker's answer to a GET.
struct WorkerAnswer {
  int status = 0;
  std::string contentType;
  std::string body;
};

// GETs `target` (path and query) from the worker of `accountId`; none when no live worker of it
// answers within WORKER_CALL_TIMEOUT.
std::optional<WorkerAnswer> getFromWorker(LauncherServer& server, const std::string& accountId,
                                          const std::string& target);

// Waits (up to WORKER_CLOSE_WAIT) for process `pid` to end; true once it has.
bool WaitForClosingWorker(int64_t pid);

// Stamps the account's lastOpenedAt and starts a worker process for it.
Result<void> spawnWorkerProcess(LauncherServer& server, const std::string& accountId,
                                const std::string& startAction, const std::string& startMode);

// The worker command line after the program name.
std::vector<std::string> WorkerArguments(const std::string& baseDir, const std::string& accountId,
                                         const std::string& startAction, const std::string& startMode);

// Asks the poll loop for an extra pass now (after the one running, if any); returns at once.
void RequestPollPass(LauncherServer& server);

// Asks the poll loop for an extra pass `delay` from now; the earliest of several asks wins.
void RequestPollPassIn(LauncherServer& server, std::chrono::milliseconds delay);

// Waits up to `period` for an extra-pass request, or a requested time that has come; true when
// one came. Used by the poll loop.
bool WaitForPollRequest(LauncherServer& server, std::chrono::milliseconds period);

// Runs after every poll pass, each hook under its name (a later one of the same name replaces it)
// in name order; the batch runner and the clock install their ticks here.
void SetAfterPollPass(const std::string& name, std::function<void(LauncherServer&)> hook);

}  // namespace vesk
