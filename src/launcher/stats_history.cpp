/*
 * Turns status samples into per-day sums in SQLite without making the recording thread wait for
 * the disk. Record queues a sample under mu_; WriterLoop swaps the queue out, compares each sample
 * with its account's cursor and merges the difference into pending_, which WriteBatch commits
 * together with the cursors. The connection, cursors and pending additions belong to the writer
 * thread and need no lock, while the queue, counters and last error are shared under mu_. Query
 * stays apart from all this by opening a connection of its own.
 */
#include "launcher/stats_history.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/local_time.h"

namespace vesk {
namespace {

struct StmtFinalizer {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// How long a statement waits on another connection's lock before it fails.
constexpr int BUSY_TIMEOUT_MS = 3000;

std::string DbError(sqlite3* db, const std::string& what) {
  return what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

Result<Stmt> Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return Fail(DbError(db, "prepare"));
  }
  return Stmt(raw);
}

Result<void> Exec(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errmsg(db);
    // SQLite allocated the message, so it is released with SQLite's own free, after the text has
    // been copied.
    sqlite3_free(msg);
    return Fail(text);
  }
  return Ok();
}

// SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary such as the dumped
// cursor JSON in WriteBatch may be passed.
void BindText(sqlite3_stmt* st, int i, const std::string& v) {
  sqlite3_bind_text(st, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// Must name the same fields that DailyStats::Merge treats as maxima: samples are first merged in
// memory, then merged again with the stored row by UpsertSql.
bool IsMaximum(int64_t DailyStats::*field) {
  return field == &DailyStats::rounds || field == &DailyStats::bestScore;
}

// The figure columns follow kStatsColumns. Because of IF NOT EXISTS, a table already in the file
// keeps the columns it was made with.
std::string SchemaSql() {
  std::string cols;
  for (const auto& c : kStatsColumns) cols += std::string(", ") + c.sqlName + " INTEGER NOT NULL DEFAULT 0";
  return "CREATE TABLE IF NOT EXISTS daily_stats(day TEXT NOT NULL, account_id TEXT NOT NULL, "
         "account_name TEXT NOT NULL DEFAULT ''" + cols + ", PRIMARY KEY(day, account_id)) WITHOUT ROWID;"
         "CREATE TABLE IF NOT EXISTS stats_cursor(account_id TEXT PRIMARY KEY, cursor TEXT NOT NULL) WITHOUT ROWID;";
}

// Adds a batch to a stored day: sums for the counts, maxima for rounds and score.
std::string UpsertSql() {
  std::string names, marks, sets;
  for (const auto& c : kStatsColumns) {
    names += std::string(", ") + c.sqlName;
    marks += ", ?";
    // "excluded" is the row that failed to insert, here the new additions. A stored count of 5
    // with 3 added becomes 8; a stored maximum of 5 against 3 stays 5.
    sets += std::string(", ") + c.sqlName + " = " + (IsMaximum(c.field) ? "max(" : "(") + c.sqlName +
            (IsMaximum(c.field) ? ", " : " + ") + "excluded." + c.sqlName + ")";
  }
  return "INSERT INTO daily_stats(day, account_id, account_name" + names + ") VALUES(?, ?, ?" + marks +
         ") ON CONFLICT(day, account_id) DO UPDATE SET account_name = excluded.account_name" + sets;
}

std::string DayOf(int64_t at) { return LocalDayKey(std::chrono::system_clock::from_time_t(static_cast<time_t>(at))); }

}  // namespace

void StatsHistory::DbCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Result<std::pair<StatsHistory::Db, StatsHistory::FileId>> StatsHistory::OpenDb(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite can hand back a handle even when opening failed, so it is owned before the result is
  // checked; the error text is also read from it.
  Db db(raw);
  const std::string where = "cơ sở dữ liệu thống kê " + path;
  if (rc != SQLITE_OK) return Fail(DbError(db.get(), "không mở được " + where));
  sqlite3_busy_timeout(db.get(), BUSY_TIMEOUT_MS);
  // The journal mode answers as a row; anything but "wal" means the file could not take it.
  {
    auto st = Prepare(db.get(), "PRAGMA journal_mode=WAL");
    if (!st) return Fail("không mở được " + where + ": " + st.error().message);
    const int step = sqlite3_step(st->get());
    const unsigned char* mode = step == SQLITE_ROW ? sqlite3_column_text(st->get(), 0) : nullptr;
    if (!mode || std::string(reinterpret_cast<const char*>(mode)) != "wal")
      return Fail(DbError(db.get(), "không mở được " + where));
  }
  // With WAL, NORMAL syncs at checkpoints rather than at each commit: a power cut can lose the
  // latest commits but does not corrupt the file.
  if (auto r = Exec(db.get(), "PRAGMA synchronous=NORMAL;" + SchemaSql()); !r)
    return Fail("không mở được " + where + ": " + r.error().message);
  // The schema is written, so the file exists now.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail("không mở được " + where + ": " + std::strerror(errno));
  return std::pair{std::move(db), FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}};
}

Result<std::unique_ptr<StatsHistory>> StatsHistory::Open(const std::string& path, StatsHistoryOptions opt) {
  auto opened = OpenDb(path);
  if (!opened) return tl::unexpected(opened.error());
  std::unique_ptr<StatsHistory> h(new StatsHistory(path, std::move(opened->first), opened->second, opt));
  // Runs before the thread starts, so cursors_ is filled without a lock.
  if (auto r = h->LoadCursors(); !r)
    return Fail("không đọc được cơ sở dữ liệu thống kê " + path + ": " + r.error().message);
  // The thread holds a plain pointer; the object lives on the heap and its destructor joins the
  // thread before any member goes.
  h->writer_ = std::thread([p = h.get()] { p->WriterLoop(); });
  return h;
}

StatsHistory::StatsHistory(std::string path, Db db, FileId id, StatsHistoryOptions opt)
    : path_(std::move(path)), opt_(opt), db_(std::move(db)), fileId_(id) {}

// Runs in every writer round, even one with nothing to write. A null db_ means an earlier
// reopening failed, and the next round tries again.
Result<void> StatsHistory::FollowPath() {
  struct stat st {};
  if (db_ && ::stat(path_.c_str(), &st) == 0 &&
      FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)} == fileId_)
    return Ok();
  // The old connection's journal is still at the path and would be read as the new file's own,
  // putting the old file's pages into it: emptied into the old file first, then closed.
  if (db_) (void)Exec(db_.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
  db_.reset();
  auto opened = OpenDb(path_);
  if (!opened) return Fail("ghi thống kê: " + opened.error().message);
  db_ = std::move(opened->first);
  fileId_ = opened->second;
  // The new file starts from the samples already seen: every account's last one goes in with
  // the next write, so nothing is counted twice.
  for (const auto& [id, cursor] : cursors_) dirtyCursors_[id] = true;
  // Called without mu_ held, so the callback may call LastError or Commits.
  if (opt_.onReopened)
    opt_.onReopened("Tệp " + path_ + " đã bị xóa hoặc thay thế khi đang chạy; đã mở tệp mới, các số liệu từ nay ghi vào đó.");
  return Ok();
}

StatsHistory::~StatsHistory() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  // There is no thread to join when Open gave up after LoadCursors failed.
  if (writer_.joinable()) writer_.join();
}

Result<void> StatsHistory::LoadCursors() {
  auto st = Prepare(db_.get(), "SELECT account_id, cursor FROM stats_cursor");
  if (!st) return Fail(st.error().message);
  int rc;
  while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
    const auto* id = sqlite3_column_text(st->get(), 0);
    const auto* text = sqlite3_column_text(st->get(), 1);
    if (!id || !text) continue;
    // A cursor that does not read only costs the next sample its comparison.
    if (auto j = ParseJson(reinterpret_cast<const char*>(text)); j && j->is_object())
      cursors_[reinterpret_cast<const char*>(id)] = StatsCursorFromJson(*j);
  }
  // Stopping early is an error: an account whose cursor was left out would have its next sample
  // taken for its first.
  if (rc != SQLITE_DONE) return Fail(DbError(db_.get(), "read"));
  return Ok();
}

// Does not wake the writer: the sample waits for the flush period or a Flush. Once stopping_ is
// set samples are dropped, so the writer's last swap takes all there is.
void StatsHistory::Record(StatsSample sample) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(sample));
    ++recorded_;
  }
}

Result<void> StatsHistory::Flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // A position in the stream of samples: with 7 recorded and 4 written, this waits for the round
  // that took the seventh. Samples recorded later do not prolong the wait.
  const uint64_t target = recorded_;
  flushRequested_ = true;
  // The writer and the waiting Flush calls share cv_, so waking just one could wake the wrong
  // side.
  cv_.notify_all();
  if (!cv_.wait_for(lock, timeout, [&] { return written_ >= target; }))
    return Fail("ghi thống kê quá thời gian chờ");
  if (!lastError_.empty()) return Fail(lastError_);
  return Ok();
}

void StatsHistory::WriterLoop() {
  for (;;) {
    std::vector<StatsSample> batch;
    uint64_t target;
    bool stop;
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, opt_.flushPeriod, [&] { return stopping_ || flushRequested_; });
      flushRequested_ = false;
      batch.swap(queue_);
      target = recorded_;
      stop = stopping_;
    }
    for (const auto& s : batch) {
      auto it = cursors_.find(s.accountId);
      std::optional<StatsCursor> prev;
      if (it != cursors_.end()) prev = it->second;
      StatsCursor next;
      DailyStats add = AdvanceStats(prev, s, next);
      // The cursor moves on even if the write later fails, because the difference is kept in
      // pending_; comparing the same sample again would count it twice.
      cursors_[s.accountId] = std::move(next);
      dirtyCursors_[s.accountId] = true;
      // The whole difference goes to the local day of the newer sample, even when the previous one
      // was taken before midnight.
      Pending& p = pending_[{DayOf(s.at), s.accountId}];
      p.accountName = s.accountName;
      p.stats.Merge(add);
    }
    Result<void> r = FollowPath();
    // Worked out after FollowPath, which marks every cursor dirty when it opens a new file.
    const bool wrote = !pending_.empty() || !dirtyCursors_.empty();
    if (r && wrote) r = WriteBatch();
    bool changed;
    {
      std::lock_guard lock(mu_);
      // Advances after a failed write too, so a Flush ends with the error instead of running into
      // its timeout.
      written_ = target;
      const std::string error = r ? "" : r.error().message;
      // Compares only failing with working: one error following another is stored but not
      // announced.
      changed = error.empty() != lastError_.empty();
      lastError_ = error;
      if (r && wrote) ++commits_;
    }
    // Told before a Flush waiting on this write wakes, so its caller sees the news already given.
    if (changed && opt_.onWriteState) opt_.onWriteState(r ? std::string() : r.error().message);
    cv_.notify_all();
    if (stop) return;
  }
}

// Sums and cursors go in one transaction. If one were stored without the other, a restart would
// count samples twice or lose them.
Result<void> StatsHistory::WriteBatch() {
  sqlite3* db = db_.get();
  // Takes the write lock at once, so waiting for another writer happens here and not halfway
  // through the batch.
  if (auto r = Exec(db, "BEGIN IMMEDIATE"); !r) return Fail("ghi thống kê: " + r.error().message);
  auto write = [&]() -> Result<void> {
    auto up = Prepare(db, UpsertSql());
    if (!up) return Fail(up.error().message);
    for (const auto& [key, p] : pending_) {
      // A stepped statement must be reset before it takes new values; every parameter is bound
      // again, so none carries over from the previous row.
      sqlite3_reset(up->get());
      BindText(up->get(), 1, key.first);
      BindText(up->get(), 2, key.second);
      BindText(up->get(), 3, p.accountName);
      // Parameters count from 1 and the first three are texts; the figures follow in kStatsColumns
      // order, as in UpsertSql.
      int i = 4;
      for (const auto& c : kStatsColumns) sqlite3_bind_int64(up->get(), i++, p.stats.*c.field);
      if (sqlite3_step(up->get()) != SQLITE_DONE) return Fail(DbError(db, "daily_stats"));
    }
    auto cur = Prepare(db, "INSERT INTO stats_cursor(account_id, cursor) VALUES(?, ?) "
                           "ON CONFLICT(account_id) DO UPDATE SET cursor = excluded.cursor");
    if (!cur) return Fail(cur.error().message);
    for (const auto& [id, dirty] : dirtyCursors_) {
      sqlite3_reset(cur->get());
      BindText(cur->get(), 1, id);
      BindText(cur->get(), 2, DumpJson(StatsCursorToJson(cursors_[id])));
      if (sqlite3_step(cur->get()) != SQLITE_DONE) return Fail(DbError(db, "stats_cursor"));
    }
    return Exec(db, "COMMIT");
  };
  if (auto r = write(); !r) {
    (void)Exec(db, "ROLLBACK");
    // The additions stay queued for the next write.
    return Fail("ghi thống kê: " + r.error().message);
  }
  // Reached only after COMMIT succeeded; clearing earlier would lose the additions of a failed
  // write.
  pending_.clear();
  dirtyCursors_.clear();
  return Ok();
}

// Sees committed rows only; samples still queued or pending need a Flush first. Days are compared
// as text, so the bounds must have the form DayOf gives.
Result<std::vector<StatsHistoryRow>> StatsHistory::Query(const std::string& accountId, const std::string& fromDay,
                                                         const std::string& toDay) const {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return Fail(DbError(db.get(), "không đọc được cơ sở dữ liệu thống kê"));
  sqlite3_busy_timeout(db.get(), BUSY_TIMEOUT_MS);
  std::string cols;
  for (const auto& c : kStatsColumns) cols += std::string(", ") + c.sqlName;
  std::string sql = "SELECT day, account_id, account_name" + cols +
                    " FROM daily_stats WHERE day >= ? AND day <= ?" + (accountId.empty() ? "" : " AND account_id = ?") +
                    " ORDER BY day, account_id";
  auto st = Prepare(db.get(), sql);
  if (!st) return Fail("không đọc được cơ sở dữ liệu thống kê: " + st.error().message);
  BindText(st->get(), 1, fromDay);
  BindText(st->get(), 2, toDay);
  // The third parameter exists only when the account filter was added to the SQL.
  if (!accountId.empty()) BindText(st->get(), 3, accountId);
  std::vector<StatsHistoryRow> rows;
  auto text = [&](int i) {
    const auto* t = sqlite3_column_text(st->get(), i);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  int step;
  while ((step = sqlite3_step(st->get())) == SQLITE_ROW) {
    StatsHistoryRow row{text(0), text(1), text(2), {}};
    // Result columns count from 0, unlike parameters, so the figures start at 3 after the day, id
    // and name.
    int i = 3;
    for (const auto& c : kStatsColumns) row.stats.*c.field = sqlite3_column_int64(st->get(), i++);
    rows.push_back(std::move(row));
  }
  if (step != SQLITE_DONE) return Fail(DbError(db.get(), "không đọc được cơ sở dữ liệu thống kê"));
  return rows;
}

// Returns a copy made under the lock, as the writer replaces the text each round.
std::string StatsHistory::LastError() const {
  std::lock_guard lock(mu_);
  return lastError_;
}

uint64_t StatsHistory::Commits() const {
  std::lock_guard lock(mu_);
  return commits_;
}

}  // namespace vesk
