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
  Json extra = Json::object();                    // top-level members this version does not know
};

// A member of the file that was of another type and fell back to its default.
struct FieldWarning {
  std::string accountId;  // empty for members outside the accounts
  std::string field;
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
// Parses the file's text; an error when it is not a usable document (not JSON, not an object,
// no `windows` object). A member of another type keeps its default and is listed in `warnings`.
Result<QueueStateFile> ParseQueueState(std::string_view text,
                                       std::vector<FieldWarning>* warnings = nullptr);

// Whether the store reports what it meets on disk in its log list (the launcher's store, which
// the interface shows) or stays quiet (a worker's short-lived copies).
enum class StoreNotices { Quiet, Logged };

class ConfigStore {
 public:
  explicit ConfigStore(std::string baseDir, StoreNotices notices = StoreNotices::Quiet);

  // Re-reads the file. True when it was read and parsed; otherwise the state is unchanged.
  // An unreadable file is first copied aside (Logged stores); while it is neither readable nor
  // copied, saves refuse to replace it. A change that could not be saved is kept over the file.
  bool Load();
  // Writes the current document. A failure is logged once per distinct error (Logged stores).
  Result<void> Save();
  // Reports a base folder where the file cannot be written, in the log list and on stderr.
  void ReportIfBaseNotWritable();
  // The error of the save that could not write the change still in memory; none when every
  // change is on disk.
  std::optional<std::string> UnsavedChange() const;
  // Drops the change a failed save left in memory: the document becomes the file on disk again
  // (the default account when there is none). Refuses, keeping the change, when the file cannot
  // be read; nothing to drop is no error.
  Result<void> DiscardUnsaved();
  // Where the last unreadable file was copied; empty when none.
  std::string KeptAsidePath() const;
  // True when a save would lose nothing on disk: the last Load read the file, or there was
  // no file yet. A process that only writes back its own progress checks this first.
  bool SafeToSave() const;

  std::vector<AccountConfig> SortedAccounts() const;
  std::optional<AccountConfig> GetAccount(const std::string& id) const;
  // Inserts or replaces, assigning an id when it has none; saves and broadcasts "accounts".
  // Refuses a record nested deeper than the file may hold; a failed save is an error (the
  // change stays in memory and is written by the next save that succeeds).
  Result<AccountConfig> UpsertAccount(AccountConfig account);
  // False when absent or when it is the last account; an error when the save failed.
  Result<bool> DeleteAccount(const std::string& id);
  // Applies `change` to the stored record and saves, as one step; false when absent.
  bool UpdateAccount(const std::string& id, const std::function<void(AccountConfig&)>& change);

  LogEntry AppendLog(const std::string& accountId, const std::string& accountName,
                     const std::string& message);
  // Adds an entry to the list and the stream without a file line (relayed or batch lines).
  // `time` is the line's own clock text (a worker's); empty stamps it now.
  LogEntry AppendLogNoFile(const std::string& accountId, const std::string& accountName,
                           const std::string& message, const std::string& time = "");
  std::vector<LogEntry> GetLogs(int64_t afterSeq, const std::string& accountFilter) const;
  // The newest `count` entries of the list, oldest first.
  std::vector<LogEntry> RecentLogs(size_t count) const;
  void ClearLogs();

  std::shared_ptr<ListenerQueue> Subscribe();
  void Unsubscribe(const std::shared_ptr<ListenerQueue>& queue);
  void Broadcast(const std::string& type);
  void BroadcastRaw(const std::string& text);

  // Raw batch settings (plain passwords), for the batch runner's own normalisation.
  std::optional<Json> GetBatchJson() const;
  Result<void> SetBatchJson(Json batch);
  // One read-change-write of the batch record against the file as it is on disk now, under the
  // state-file lock shared with the workers: `change` edits the record and says whether it
  // changed anything (only then is the file written). Refuses, changing nothing, when the file
  // exists but cannot be read.
  Result<void> UpdateBatchJson(const std::function<bool(std::optional<Json>&)>& change);
  // A launcher-wide member of the file, outside the accounts and the batch settings.
  std::optional<Json> GetTopLevelJson(const std::string& key) const;
  // Sets (none: removes) such a member with the same read-change-write as the batch record;
  // every other member of the file is kept as it is on disk.
  Result<void> SetTopLevelJson(const std::string& key, std::optional<Json> value);
  // One read-change-write of such a member against the file as it is on disk now: `change` edits
  // the member (none: absent) and says whether it changed anything (only then is the file written).
  Result<void> UpdateTopLevelJson(const std::string& key, const std::function<bool(std::optional<Json>&)>& change);

  Json FavoriteQueue() const;
  const std::string& BaseDir() const { return baseDir_; }
  const std::string& QueuePath() const { return queuePath_; }
  const std::string& LogPath() const { return logPath_; }

 private:
  std::string NextAccountIdLocked() const;
  Result<void> SaveLockedBySaveMu();
  // Reloads the file under the state-file lock, applies `change` and saves when it says it
  // changed something (true); an error from it is returned and changes nothing.
  Result<void> ChangeAgainstFile(const std::function<Result<bool>(QueueStateFile&)>& change);
  // Logs a failed save once per distinct error; call with no lock held.
  void ReportSave(const Result<void>& r);
  void StoreLog(const std::string& accountId, const std::string& accountName, const std::string& message);

  std::string baseDir_, queuePath_, logPath_;
  // Taken by every change-and-save and by Load, so a reload never lands between a change and
  // its write. Always taken before mu_.
  mutable std::mutex saveMu_;
  mutable std::shared_mutex mu_;  // guards state_, logs_, nextLogSeq_, safeToSave_
  QueueStateFile state_;
  std::deque<LogEntry> logs_;
  int64_t nextLogSeq_ = 0;
  bool safeToSave_ = false;
  StoreNotices notices_;
  // The file on disk could not be read and no copy of it was kept: it must not be replaced.
  bool unreadableNotKept_ = false;
  // A change is in memory that the last save could not write, and that save's error.
  bool unsaved_ = false;
  std::string unsavedError_;
  bool unsavedReloadLogged_ = false;
  std::string lastSaveError_;
  std::set<std::string> loggedFieldWarnings_;
  size_t keptAsideHash_ = 0;
  std::string keptAsidePath_;
  std::mutex subMu_;
  std::set<std::shared_ptr<ListenerQueue>> subscribers_;
};

// Builds the store on a base directory and loads its file.
std::shared_ptr<ConfigStore> NewConfigStore(const std::string& baseDir);

}  // namespace vesk
