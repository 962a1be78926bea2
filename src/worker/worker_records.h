#pragma once
// The records a worker shares with its peers: the registry file the launcher finds it by, the
// command the launcher posts to /sync, the task the page fetches, the status /status answers
// and the log items it carries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "launcher/account.h"

namespace vesk {

// webview_profiles/worker_<id>.json: written once the control endpoint is bound.
struct WorkerRegistryFile {
  std::string accountId;
  int64_t pid = 0;
  int controlPort = 0;
  int64_t startedAt = 0;  // seconds since 1970-01-01 UTC
  // The control endpoint's per-worker token, sent back as X-Vesk-Token. The file is readable
  // by this user only because of it.
  std::string token;
};

// <base>/webview_profiles/worker_<id>.json
std::string WorkerRegistryPath(const std::string& baseDir, const std::string& accountId);

Json WorkerRegistryToJson(const WorkerRegistryFile& file);
Result<WorkerRegistryFile> WorkerRegistryFromJson(const Json& j);
Result<WorkerRegistryFile> ReadWorkerRegistryFile(const std::string& path);
// Indented one space per level, mode 0600.
Result<void> WriteWorkerRegistryFile(const std::string& path, const WorkerRegistryFile& file);

// A command posted to the worker's /sync.
struct WorkerSyncRequest {
  std::string action;
  std::string mode;
  std::string url;
  std::string goldPassword;
  std::string username;
  std::string password;
  std::string characterName;
  std::string displayName;
  std::optional<Json> settings;          // switch_account: keys copied over the settings
  std::optional<AccountConfig> account;  // replaces the worker's working copy
};

// `action` always; every other key only when non-empty. The account is sent in plain form.
Json WorkerSyncRequestToJson(const WorkerSyncRequest& req);
// Absent and null keys read as empty; a key of another type is an error naming it.
Result<WorkerSyncRequest> WorkerSyncRequestFromJson(const Json& j);

// One line of a worker's log ring.
struct WorkerLogItem {
  int64_t seq = 0;
  std::string time;  // "hh:mm:ss", local
  std::string message;
};

Json WorkerLogItemToJson(const WorkerLogItem& item);
Result<WorkerLogItem> WorkerLogItemFromJson(const Json& j);

// What __veskGetWorkerTask hands the page.
struct WorkerTask {
  std::string accountId;
  std::string accountName;
  Json cfg = Json::object();
  bool autoclickRunning = false;
  std::vector<AutoClickPoint> autoclickPoints;  // null in JSON when empty
  int64_t autoclickRepeat = 0;
  std::vector<std::string> actions;  // null in JSON when empty
};

Json WorkerTaskToJson(const WorkerTask& task);

// What /status answers.
struct WorkerStatus {
  std::string accountId;
  std::string accountName;
  int64_t pid = 0;
  bool open = true;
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
  std::vector<AutoClickPoint> autoclickPoints;  // key left out when empty
  std::string gameUrl;
  std::string charName;
  int64_t charLevel = 0;
  int64_t charGold = 0;
  std::string autoLoginUser;   // left out when empty
  bool loginFailed = false;    // left out when false
  std::string finishedReason;  // left out when empty
  Json stats = Json::object();
  std::vector<WorkerLogItem> recentLogs;
  int64_t updatedAt = 0;
};

Json WorkerStatusToJson(const WorkerStatus& status);
Result<WorkerStatus> WorkerStatusFromJson(const Json& j);

Json AutoClickPointToJson(const AutoClickPoint& p);

}  // namespace vesk
