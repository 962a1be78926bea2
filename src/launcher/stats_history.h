#pragma once
// The per-day statistics history: an SQLite database in the base folder (WAL mode), fed with
// the samples of every poll pass and written in batches on a thread of its own.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.h"
#include "launcher/stats_sample.h"

struct sqlite3;

namespace vesk {

inline constexpr const char* kStatsHistoryFileName = "thong_ke.db";

// One day of one account.
struct StatsHistoryRow {
  std::string day;  // local year-month-day
  std::string accountId;
  std::string accountName;
  DailyStats stats;
};

struct StatsHistoryOptions {
  // How long samples gather before they are written in one transaction.
  std::chrono::milliseconds flushPeriod{5000};
  // Told once when writes start failing (the message) and once when they work again (empty),
  // on the writer thread.
  std::function<void(const std::string&)> onWriteState;
  // Told once, on the writer thread, each time the file was found deleted or replaced and a
  // new one was opened in its place.
  std::function<void(const std::string&)> onReopened;
};

class StatsHistory {
 public:
  // Opens or creates the database; a file that is not a database, or a place that cannot be
  // written, is an error.
  static Result<std::unique_ptr<StatsHistory>> Open(const std::string& path, StatsHistoryOptions opt = {});
  // Writes what is still queued.
  ~StatsHistory();
  StatsHistory(const StatsHistory&) = delete;
  StatsHistory& operator=(const StatsHistory&) = delete;

  // Queues a sample; never waits on the disk.
  void Record(StatsSample sample);
  // Waits (up to `timeout`) until every sample recorded before the call has been written;
  // the write's error if it failed.
  Result<void> Flush(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Stored days from `fromDay` to `toDay` (inclusive), by day then account id; `accountId`
  // empty for every account. Reads on a connection of its own.
  Result<std::vector<StatsHistoryRow>> Query(const std::string& accountId, const std::string& fromDay,
                                             const std::string& toDay) const;
  // The last write's error; empty after a write that succeeded.
  std::string LastError() const;
  // Write transactions committed so far.
  uint64_t Commits() const;
  const std::string& Path() const { return path_; }

 private:
  struct DbCloser {
    void operator()(sqlite3* db) const;
  };
  using Db = std::unique_ptr<sqlite3, DbCloser>;
  struct Pending {
    std::string accountName;
    DailyStats stats;
  };

  // The device and inode of the file a connection was opened on.
  struct FileId {
    uint64_t dev = 0, ino = 0;
    bool operator==(const FileId&) const = default;
  };

  StatsHistory(std::string path, Db db, FileId id, StatsHistoryOptions opt);
  static Result<std::pair<Db, FileId>> OpenDb(const std::string& path);
  void WriterLoop();
  // Opens the file anew when the one at the path is no longer the one opened (deleted, or
  // replaced by another): writes would otherwise go on into a file nobody can see.
  Result<void> FollowPath();
  Result<void> WriteBatch();
  Result<void> LoadCursors();

  const std::string path_;
  const StatsHistoryOptions opt_;
  // Used by the writer thread only (and by Open before it starts).
  Db db_;
  FileId fileId_;
  std::map<std::string, StatsCursor> cursors_;
  std::map<std::string, bool> dirtyCursors_;
  std::map<std::pair<std::string, std::string>, Pending> pending_;  // (day, account) -> additions

  // Guards everything below.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<StatsSample> queue_;
  uint64_t recorded_ = 0;
  uint64_t written_ = 0;
  bool flushRequested_ = false;
  bool stopping_ = false;
  std::string lastError_;
  uint64_t commits_ = 0;
  std::thread writer_;  // last: it starts once everything above exists
};

}  // namespace vesk
