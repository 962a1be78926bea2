#pragma once
// The records the launcher and a worker exchange: the registry file a worker announces itself
// with, the command record POSTed to "/sync" and the status record "/status" answers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "launcher/account.h"

namespace vesk {

// webview_profiles/worker_<id>.json.
struct WorkerRegistryFile {
  std::string accountId;
  int64_t pid = 0;
  int64_t controlPort = 0;
  int64_t startedAt = 0;
  // The worker's control token, sent back as X-Vesk-Token; empty for a worker without one.
  std::string token;
};

// <base>/webview_profiles/worker_<id>.json.
std::string WorkerRegistryPath(const std::string& baseDir, const std::string& accountId);
// The file's JSON text: keys in record order, indented by one space.
std::string SerializeWorkerRegistryFile(const WorkerRegistryFile& file);
Result<WorkerRegistryFile> ParseWorkerRegistryFile(std::string_view text);
Result<WorkerRegistryFile> ReadWorkerRegistryFile(const std::string& path);
// Written 0600: it carries the control token.
Result<void> WriteWorkerRegistryFile(const std::string& path, const WorkerRegistryFile& file);

// The command record of "/sync". Empty members are left out of the JSON form but `action`.
struct WorkerSyncRequest {
  std::string action{};
  std::string mode{};
  std::string url{};
  std::string goldPassword{};
  std::string username{};
  std::string password{};
  std::string characterName{};
  std::string displayName{};
  std::optional<Json> settings{};
  std::optional<AccountConfig> account{};
};
Json WorkerSyncRequestToJson(const WorkerSyncRequest& req);
Result<WorkerSyncRequest> WorkerSyncRequestFromJson(const Json& j);

struct WorkerLogItem {
  int64_t seq = 0;
  std::string time;
  std::string message;
};

// The latest stop of a job that made no progress for too long.
struct WorkerStuckStop {
  int64_t count = 0;  // stops so far in this worker process; only ever rises
  std::string job;    // the mode id that was stopped
  std::string phase;  // the stop phase, naming what the job was waiting for
  int64_t at = 0;     // epoch milliseconds
};

// How one job of the current run ended.
struct WorkerJobOutcome {
  std::string job;      // the mode id
  std::string label;    // its catalogue label
  std::string outcome;  // "done", "stopped", "skipped" or "stuck"
  std::string reason;   // the phase it ended on, or the reason it gave for stopping
  int64_t at = 0;       // epoch milliseconds
};

// The answer of "/status".
struct WorkerStatus {
  std::string accountId;
  std::string accountName;
  int64_t pid = 0;
  bool open = false;
  bool inWorld = false;
  bool running = false;
  bool foregroundRunning = false;
  bool soulRunning = false;
  bool queueActive = false;
  int64_t queueIndex = 0;
  std::string activeMode;
  std::string activeModeLabel;
  std::string phase;
  bool autoclickRunning = false;
  std::vector<AutoClickPoint> autoclickPoints;  // left out of the JSON form when empty
  std::string gameUrl;
  std::string charName;
  int64_t charLevel = 0;
  int64_t charGold = 0;
  std::string autoLoginUser;   // left out when empty
  bool loginFailed = false;    // left out when false
  std::string finishedReason;  // left out when empty
  // The phase of a single job that ended because the bot does not have it: the job stopped but is
  // not done (a batch records such an account as skipped). Left out when empty.
  std::string jobUnavailable;
  // How many account switches the worker has taken; a batch tells a status of the alt it sent from
  // an older one by it. Absent from a worker that does not count them.
  std::optional<int64_t> switchSeq;
  // Absent until the worker has stopped a job for want of progress.
  std::optional<WorkerStuckStop> stuck;
  // How many pictures the worker's live view has taken; absent from a worker without one.
  std::optional<int64_t> liveCaptures;
  Json stats = Json::object();
  // Absent (JSON null) once the launcher has taken the lines out.
  std::optional<std::vector<WorkerLogItem>> recentLogs;
  int64_t updatedAt = 0;
  // The last outcome of each job of the current run (a queue run or a single job), in the order
  // they first ended; reset when a new run starts. Left out of the JSON form when empty.
  std::vector<WorkerJobOutcome> jobOutcomes;
};
Json WorkerStatusToJson(const WorkerStatus& status);
// Null members read as their zero value; a member of another type is an error.
Result<WorkerStatus> WorkerStatusFromJson(const Json& j);
Result<WorkerStatus> ParseWorkerStatus(std::string_view text);

}  // namespace vesk
