#pragma once
// The queue-state store: every account, the batch settings, the launcher log list and the
// event-stream listeners. The file on disk is shared by the launcher and every worker.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "launcher/account.h"

namespace vesk {

inline constexpr const char* kQueueStateFileName = "hang_doi_viec.json";
inline constexpr const char* kLogFileName = "bounty_auto.log";

// The document in hang_doi_viec.json.
struct QueueStateFile {
  Json favoriteQueue = Json::array();
  std::map<std::string, AccountConfig> windows;  // id -> record
  std::optional<Json> batch;                      // batch settings, goldPassword in plain form
};

struct LogEntry {
  int64_t seq = 0;
  std::string time;
  std::string accountId;
  std::string account;
  std::string message;
};
Json LogEntryToJson(const LogEntry& e);

// One event-stream listener: a bounded queue of pending messages.
class ListenerQueue {
 public:
  explicit ListenerQueue(size_t capacity = 64) : capacity_(capacity) {}
  // Offers a message without waiting; false when the queue is full or closed.
  bool Offer(const std::string& msg);
  // Waits up to `timeout` for a message; none on time-out or once closed and drained.
  std::optional<std::string> Pop(std::chrono::milliseconds timeout);
  void Close();
  bool Closed() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> items_;
  size_t capacity_;
  bool closed_ = false;
};

// Serialises a document as the file holds it (indent one, sorted map keys, passwords protected).
std::string SerializeQueueState(const QueueStateFile& state);
// Parses the file's text; an error when it is not a usable document (no `windows` object).
Result<QueueStateFile> ParseQueueState(std::string_view text);

class ConfigStore {
 public:
  explicit ConfigStore(std::string baseDir);

  // Re-reads the file. True when it was read and parsed; otherwise the state is unchanged.
  bool Load();
  // Writes the current document.
  Result<void> Save();
  // True when a save would lose nothing on disk: the last Load read the file, or there was
  // no file yet. A process that only writes back its own progress checks this first.
  bool SafeToSave() const;

  std::vector<AccountConfig> SortedAccounts() const;
  std::optional<AccountConfig> GetAccount(const std::string& id) const;
  // Inserts or replaces, assigning an id when it has none; saves and broadcasts "accounts".
  Result<AccountConfig> UpsertAccount(AccountConfig account);
  // False when absent or when it is the last account.
  bool DeleteAccount(const std::string& id);
  // Applies `change` to the stored record and saves, as one step; false when absent.
  bool UpdateAccount(const std::string& id, const std::function<void(AccountConfig&)>& change);

  LogEntry AppendLog(const std::string& accountId, const std::string& accountName,
                     const std::string& message);
  // Adds an entry to the list and the stream without a file line (relayed or batch lines).
  // `time` is the line's own clock text (a worker's); empty stamps it now.
  LogEntry AppendLogNoFile(const std::string& accountId, const std::string& accountName,
                           const std::string& message, const std::string& time = "");
  std::vector<LogEntry> GetLogs(int64_t afterSeq, const std::string& accountFilter) const;
  void ClearLogs();

  std::shared_ptr<ListenerQueue> Subscribe();
  void Unsubscribe(const std::shared_ptr<ListenerQueue>& queue);
  void Broadcast(const std::string& type);
  void BroadcastRaw(const std::string& text);

  // Raw batch settings (plain passwords), for the batch runner's own normalisation.
  std::optional<Json> GetBatchJson() const;
  Result<void> SetBatchJson(Json batch);

  Json FavoriteQueue() const;
  const std::string& BaseDir() const { return baseDir_; }
  const std::string& QueuePath() const { return queuePath_; }
  const std::string& LogPath() const { return logPath_; }

 private:
  std::string NextAccountIdLocked() const;
  Result<void> SaveLockedBySaveMu();

  std::string baseDir_, queuePath_, logPath_;
  // Taken by every change-and-save and by Load, so a reload never lands between a change and
  // its write. Always taken before mu_.
  mutable std::mutex saveMu_;
  mutable std::shared_mutex mu_;  // guards state_, logs_, nextLogSeq_, safeToSave_
  QueueStateFile state_;
  std::deque<LogEntry> logs_;
  int64_t nextLogSeq_ = 0;
  bool safeToSave_ = false;
  std::mutex subMu_;
  std::set<std::shared_ptr<ListenerQueue>> subscribers_;
};

// Builds the store on a base directory and loads its file.
std::shared_ptr<ConfigStore> NewConfigStore(const std::string& baseDir);

}  // namespace vesk
