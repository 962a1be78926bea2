// The statistics history: how samples become a day's figures, and the SQLite store that keeps
// them (days, batches, reopening, WAL, files it cannot use).
#include "launcher/stats_history.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <ctime>
#include <mutex>

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "core/local_time.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Unix seconds of a local day and hour, `back` days before today.
int64_t LocalTime(int back, int hour, int minute = 0) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  // The day may go to zero or below here; mktime normalises it, so one day back from the 1st lands
  // on the last day of the month before.
  tm.tm_mday -= back;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  // Minus one makes mktime work out daylight saving for the target day itself. Keeping today's
  // value could shift the hour across a clock change and put a sample near midnight on the wrong
  // day.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Goes through the same LocalDayKey helper as the product code, so expected days follow the
// machine's time zone instead of a fixed string.
std::string DayKey(int64_t at) { return LocalDayKey(std::chrono::system_clock::from_time_t(static_cast<time_t>(at))); }

// The defaults describe one account in the world on one worker run. An absent gold means "not
// known", which differs from 0, and a different source marks another run whose counters start
// afresh.
StatsSample Sample(int64_t at, std::map<std::string, int64_t> counters, std::optional<int64_t> gold = std::nullopt,
                   const std::string& source = "100:0") {
  StatsSample s;
  s.accountId = "1";
  s.accountName = "Nick 1";
  s.source = source;
  s.at = at;
  s.inWorld = true;
  s.character = "Hero";
  s.gold = gold;
  s.counters = std::move(counters);
  return s;
}

// Feeds `samples` through AdvanceStats from no cursor and sums what they add.
DailyStats RunSamples(const std::vector<StatsSample>& samples) {
  // With no cursor there is nothing to compare with, so the first sample's counters count in full
  // while its gold only sets the starting point: questsDone 2 then 5 gives 2 + 3 = 5.
  std::optional<StatsCursor> cur;
  DailyStats total;
  for (const auto& s : samples) {
    StatsCursor next;
    total.Merge(AdvanceStats(cur, s, next));
    cur = next;
  }
  return total;
}

TEST(StatsSamples, PairsOfSamplesBecomeTheDaysAdditions) {
  const int64_t t = 1'000'000;
  // Such a sample has no character and no gold. The reconnect case needs the cursor to carry the
  // last known gold and character over it: 1000, unknown, 400 must still give 600 spent.
  auto outOfWorld = [&](int64_t at) {
    StatsSample s = Sample(at, {});
    s.inWorld = false;
    s.character.clear();
    return s;
  };
  auto withFlags = [&](int64_t at, int64_t flags) {
    StatsSample s = Sample(at, {});
    s.flags = flags;
    return s;
  };
  auto other = [&](StatsSample s, const std::string& character) {
    s.character = character;
    return s;
  };
  struct Case {
    const char* name;
    std::vector<StatsSample> samples;
    // A pointer to member lets a row name the single figure it checks, so the same samples can
    // serve one row for gold spent and another for gold gained.
    int64_t DailyStats::*field;
    int64_t want;
  };
  // Worked sums: booksBought 4, 6, 1, 3 adds 4 + 2 + 1 + 2 = 9, since the drop to 1 starts a new
  // run. Crafts 7 then 2 from another source adds 7 + 2 = 9. Flags 10, 7, 12 spend 3, and the rise
  // of 5 is ignored. In the long gap case the 3600 seconds are dropped whole, not capped, leaving
  // the last second.
  const Case cases[] = {
      {"a rising counter adds its rise", {Sample(t, {{"questsDone", 2}}), Sample(t + 1, {{"questsDone", 5}})},
       &DailyStats::questsDone, 5},
      {"a counter that drops is a new run: its value is added",
       {Sample(t, {{"booksBought", 4}}), Sample(t + 1, {{"booksBought", 6}}), Sample(t + 2, {{"booksBought", 1}}),
        Sample(t + 3, {{"booksBought", 3}})},
       &DailyStats::booksBought, 9},
      {"a new worker process counts from zero",
       {Sample(t, {{"crafts", 7}}), Sample(t + 1, {{"crafts", 2}}, std::nullopt, "200:0")}, &DailyStats::crafts, 9},
      {"a sample without the counter keeps the last value",
       {Sample(t, {{"kills", 3}}), Sample(t + 1, {}), Sample(t + 2, {{"kills", 4}})}, &DailyStats::kills, 4},
      {"gold going down is spent", {Sample(t, {}, 1000), Sample(t + 1, {}, 700), Sample(t + 2, {}, 900)},
       &DailyStats::goldSpent, 300},
      {"gold going up is gained", {Sample(t, {}, 1000), Sample(t + 1, {}, 700), Sample(t + 2, {}, 900)},
       &DailyStats::goldGained, 200},
      {"gold across another character is no change", {Sample(t, {}, 1000), other(Sample(t + 1, {}, 50), "Alt")},
       &DailyStats::goldSpent, 0},
      {"gold across a worker switch is no change", {Sample(t, {}, 1000), Sample(t + 1, {}, 50, "100:1")},
       &DailyStats::goldSpent, 0},
      {"gold spent across a short reconnect still counts",
       {Sample(t, {}, 1000), outOfWorld(t + 1), Sample(t + 2, {}, 400)}, &DailyStats::goldSpent, 600},
      {"flags used up are spent; flags bought are not", {withFlags(t, 10), withFlags(t + 1, 7), withFlags(t + 2, 12)},
       &DailyStats::flagsSpent, 3},
      {"time between samples in the world", {Sample(t, {}), Sample(t + 2, {}), Sample(t + 5, {})},
       &DailyStats::secondsInWorld, 5},
      {"a long gap is not time in the world", {Sample(t, {}), Sample(t + 3600, {}), Sample(t + 3601, {})},
       &DailyStats::secondsInWorld, 1},
      {"time out of the world is not counted", {Sample(t, {}), outOfWorld(t + 2), Sample(t + 4, {})},
       &DailyStats::secondsInWorld, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunSamples(c.samples).*c.field, c.want);
  }
}

TEST(StatsSamples, ReadFromTheWorkerStatus) {
  auto status = WorkerStatusFromJson(Json{
      {"accountId", "7"}, {"accountName", "Nick 7"}, {"pid", 4321}, {"open", true}, {"inWorld", true},
      {"switchSeq", 2},
      {"stats",
       {{"playerName", "Hero"}, {"gold", 1234.0}, {"flags", {{"any", 2}, {"white", 3}, {"orange", 1}}},
        {"xcds", {{"loaded", true}, {"roundToday", 6}, {"highestScore", 880}}},
        {"merchant", {{"buysTotal", 4}}}, {"tally", {{"questsDone", 9}, {"kills", 12}, {"crafts", 3}}}}}});
  ASSERT_TRUE(status) << status.error().message;
  // The source joins pid and switchSeq, so either a new process or a switch inside the same one
  // changes it. Flags are summed over their kinds, 2 + 3 + 1 = 6, and booksBought comes from the
  // merchant's buysTotal instead of the tally.
  StatsSample s = StatsSampleFromStatus(*status, 55);
  EXPECT_EQ(s.accountId, "7");
  EXPECT_EQ(s.source, "4321:2");
  EXPECT_EQ(s.character, "Hero");
  EXPECT_EQ(s.gold, 1234);
  EXPECT_EQ(s.flags, 6);
  EXPECT_EQ(s.roundsToday, 6);
  EXPECT_EQ(s.bestScore, 880);
  EXPECT_EQ(s.counters, (std::map<std::string, int64_t>{{"booksBought", 4}, {"crafts", 3}, {"kills", 12}, {"questsDone", 9}}));

  // Out of the world the zeros of an empty record are no gold.
  status->inWorld = false;
  // Were this 0 taken as real gold, leaving the world would look like spending everything the
  // character had.
  status->stats = Json{{"playerName", ""}, {"gold", 0}};
  s = StatsSampleFromStatus(*status, 56);
  EXPECT_FALSE(s.gold);
  EXPECT_FALSE(s.inWorld);
}

// Options that write only on a flush (or after `period`).
StatsHistoryOptions WritingEvery(std::chrono::milliseconds period = std::chrono::milliseconds(60'000)) {
  // A minute is far longer than these tests should run, so the commits they count come from their
  // own Flush calls and not from the timer.
  StatsHistoryOptions opt;
  opt.flushPeriod = period;
  return opt;
}

// Gives each test its own directory and database path. The store handle lives in the test body, so
// it is closed before the directory object is destroyed.
class StatsStore : public ::testing::Test {
 protected:
  // A failed open is recorded here and returned as null, so callers must assert on the handle
  // before using it.
  std::unique_ptr<StatsHistory> Open(StatsHistoryOptions opt = WritingEvery()) {
    auto h = StatsHistory::Open(path, opt);
    EXPECT_TRUE(h) << (h ? "" : h.error().message);
    return h ? std::move(*h) : nullptr;
  }
  // An empty account selects all accounts, and the two bounds are chosen to lie outside any real
  // day, so this returns the whole table.
  std::vector<StatsHistoryRow> All(StatsHistory& h, const std::string& account = "") {
    auto rows = h.Query(account, "0000-00-00", "9999-99-99");
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().message);
    return rows ? *rows : std::vector<StatsHistoryRow>{};
  }
  TempDir dir;
  // Must stay declared after dir: members are initialised in declaration order and this one is
  // built from it.
  std::string path = dir / kStatsHistoryFileName;
};

TEST_F(StatsStore, OneRowPerAccountAndLocalDayWithCountersThatReset) {
  auto h = Open();
  ASSERT_TRUE(h);
  // The second sample, at y + 60, is 23:59 and still yesterday; t is 00:01 today. Yesterday gets 3
  // + 2 = 5 quests and 500 - 300 = 200 gold spent. Today gets 6 - 5 = 1, then 1 more from the
  // restarted counter, and 50 gold gained.
  const int64_t y = LocalTime(1, 23, 58), t = LocalTime(0, 0, 1);
  h->Record(Sample(y, {{"questsDone", 3}}, 500));
  h->Record(Sample(y + 60, {{"questsDone", 5}}, 300));
  // Past midnight the same run goes on: only its rise belongs to the new day.
  h->Record(Sample(t, {{"questsDone", 6}}, 300));
  h->Record(Sample(t + 1, {{"questsDone", 1}}, 350));  // a new run
  // Another account has its own cursor, so its 4 quests count in full even though account 1 was
  // sampled just before.
  StatsSample second = Sample(t, {{"questsDone", 4}}, 10, "900:0");
  second.accountId = "2";
  second.accountName = "Nick 2";
  h->Record(second);
  ASSERT_TRUE(h->Flush());

  auto rows = All(*h);
  // The checks by index rely on the rows coming ordered by day and then by account.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].day, DayKey(y));
  EXPECT_EQ(rows[0].accountId, "1");
  EXPECT_EQ(rows[0].stats.questsDone, 5);
  EXPECT_EQ(rows[0].stats.goldSpent, 200);
  EXPECT_EQ(rows[1].day, DayKey(t));
  EXPECT_EQ(rows[1].stats.questsDone, 2);
  EXPECT_EQ(rows[1].stats.goldGained, 50);
  EXPECT_EQ(rows[2].accountId, "2");
  EXPECT_EQ(rows[2].accountName, "Nick 2");
  EXPECT_EQ(rows[2].stats.questsDone, 4);
  EXPECT_EQ(All(*h, "2").size(), 1u);
  auto yesterdayOnly = h->Query("", DayKey(y), DayKey(y));
  ASSERT_TRUE(yesterdayOnly);
  EXPECT_EQ(yesterdayOnly->size(), 1u);
}

TEST_F(StatsStore, RoundsAndScoreKeepTheDaysBest) {
  auto h = Open();
  ASSERT_TRUE(h);
  const int64_t t = LocalTime(0, 10);
  // These figures are already totals for the day, so the largest is kept and nothing is summed:
  // rounds end at 7, not 17, and a later score of 650 does not lower 900.
  for (auto [rounds, score] : {std::pair{3, 500}, {7, 900}, {7, 650}}) {
    StatsSample s = Sample(t, {});
    s.roundsToday = rounds;
    s.bestScore = score;
    h->Record(s);
  }
  ASSERT_TRUE(h->Flush());
  // Another launcher run the same day sees a smaller figure: the stored best stands.
  StatsSample late = Sample(t + 100, {});
  // The flush above has already put 7 on disk, so this write has to merge with the stored row
  // instead of replacing it. The sample sets no score, and 900 must survive that too.
  late.roundsToday = 2;
  h->Record(late);
  ASSERT_TRUE(h->Flush());
  auto rows = All(*h);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].stats.rounds, 7);
  EXPECT_EQ(rows[0].stats.bestScore, 900);
}

TEST_F(StatsStore, SamplesAreWrittenInBatches) {
  auto h = Open();
  ASSERT_TRUE(h);
  const int64_t t = LocalTime(0, 9);
  // Kills run from 0 to 499, so the 499 rises of one add up to 499, and all 500 samples must fit
  // in a single commit.
  for (int i = 0; i < 500; ++i) h->Record(Sample(t + i, {{"kills", i}}));
  // Nothing reaches the disk before the period or a flush.
  EXPECT_EQ(h->Commits(), 0u);
  EXPECT_TRUE(All(*h).empty());
  ASSERT_TRUE(h->Flush());
  EXPECT_EQ(h->Commits(), 1u);
  auto rows = All(*h);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].stats.kills, 499);
  // A flush with nothing new writes nothing.
  ASSERT_TRUE(h->Flush());
  EXPECT_EQ(h->Commits(), 1u);
}

TEST_F(StatsStore, TheWriterWritesOnItsOwnAfterThePeriod) {
  auto h = Open(WritingEvery(std::chrono::milliseconds(50)));
  ASSERT_TRUE(h);
  h->Record(Sample(LocalTime(0, 9), {{"crafts", 2}}));
  // The wait ends at the first commit; the 20 seconds only bound a failing run on a slow machine.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (h->Commits() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  // Exactly one, although several periods may have passed: with no new sample there is nothing
  // more to write.
  ASSERT_EQ(h->Commits(), 1u);
  EXPECT_EQ(All(*h)[0].stats.crafts, 2);
}

TEST_F(StatsStore, ReopenedItGoesOnFromTheLastSampleWithoutCountingTwice) {
  const int64_t t = LocalTime(0, 11);
  {
    auto h = Open();
    ASSERT_TRUE(h);
    h->Record(Sample(t, {{"questsDone", 4}}, 1000));
    // Closing writes what is queued.
  }
  auto h = Open();
  ASSERT_TRUE(h);
  EXPECT_EQ(All(*h)[0].stats.questsDone, 4);
  // The same worker still runs: only what it did since counts.
  h->Record(Sample(t + 2, {{"questsDone", 6}}, 800));
  // The last sample has to be stored along with the figures. With it, quests grow by 6 - 4 to 6,
  // gold spent is 1000 - 800 and two seconds are added; without it the counter would be taken in
  // full and give 10.
  ASSERT_TRUE(h->Flush());
  auto rows = All(*h);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].stats.questsDone, 6);
  EXPECT_EQ(rows[0].stats.goldSpent, 200);
  EXPECT_EQ(rows[0].stats.secondsInWorld, 2);
}

TEST_F(StatsStore, TheDatabaseIsInWalMode) {
  auto h = Open();
  ASSERT_TRUE(h);
  h->Record(Sample(LocalTime(0, 8), {{"kills", 1}}));
  ASSERT_TRUE(h->Flush());
  sqlite3* db = nullptr;
  // WAL mode is recorded in the database file, so a separate read-only connection sees what the
  // store set.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The text belongs to the statement and is gone after sqlite3_finalize, so it is compared first.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
  sqlite3_finalize(st);
  sqlite3_close(db);
  // SQLite normally removes this file when the last connection closes; the store's handle is still
  // open here, which keeps it in place.
  EXPECT_TRUE(FileExists(path + "-wal"));
}

TEST_F(StatsStore, AFileItCannotUseIsReportedNotACrash) {
  struct Case {
    const char* name;
    std::function<std::string()> prepare;
    const char* want;
  };
  // The lambdas do their work only when the loop calls them, so each obstacle is made just before
  // its own open. The expected text is a fragment of the message, in one case SQLite's own wording
  // and in the others the store's "could not open".
  const Case cases[] = {
      {"not a database",
       [&] {
         (void)WriteFileAtomic(path, std::string(8192, 'x'));
         return path;
       },
       "not a database"},
      {"a folder in the way of the file",
       [&] {
         (void)MakeDirs(dir / "taken.db");
         return dir / "taken.db";
       },
       "không mở được"},
      {"under a file instead of a folder",
       [&] {
         (void)WriteFileAtomic(dir / "plain", "x");
         return dir / "plain/thong_ke.db";
       },
       "không mở được"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = StatsHistory::Open(c.prepare());
    ASSERT_FALSE(h);
    EXPECT_NE(h.error().message.find(c.want), std::string::npos) << h.error().message;
  }
}

TEST_F(StatsStore, AFailedWriteIsReportedAndKeptForTheNextOne) {
  std::mutex mu;
  std::vector<std::string> told;
  StatsHistoryOptions opt = WritingEvery();
  // The mutex allows for a call from the writer's thread. The list and mutex are declared before
  // the store, so they outlive it and any call made while it closes.
  opt.onWriteState = [&](const std::string& e) {
    std::lock_guard lock(mu);
    told.push_back(e);
  };
  auto h = Open(opt);
  ASSERT_TRUE(h);
  const int64_t t = LocalTime(0, 12);
  // Another connection holds the write lock longer than the writer waits.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until its first write
  // and the store's commit would go through.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  h->Record(Sample(t, {{"kills", 5}}));
  auto r = h->Flush(20s);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("ghi thống kê"), std::string::npos) << r.error().message;
  EXPECT_FALSE(h->LastError().empty());
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  h->Record(Sample(t + 1, {{"kills", 6}}));
  // The failed sample must still be queued: 5 from it plus the rise of 1 gives 6. Had it been
  // dropped after moving the cursor on, only 1 would be stored.
  ASSERT_TRUE(h->Flush(20s));
  EXPECT_TRUE(h->LastError().empty());
  EXPECT_EQ(All(*h)[0].stats.kills, 6);
  // Told once of the failure and once of the recovery.
  std::lock_guard lock(mu);
  ASSERT_EQ(told.size(), 2u);
  EXPECT_NE(told[0].find("ghi thống kê"), std::string::npos);
  EXPECT_EQ(told[1], "");
}

// The file deleted or replaced while the launcher runs: the next write notices, opens a file at
// the path anew, says so once, and the later samples are in the file that is there.
TEST_F(StatsStore, AFileDeletedOrReplacedWhileRunningIsOpenedAnew) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows refuses to delete or replace a file the store holds open";
#endif
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"deleted", [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }},
      {"deleted with its journal files",
       [&] {
         // Results are ignored because a journal file may not exist. On POSIX, unlinking removes
         // just the name; the open connection could go on writing to a file nobody can find, so
         // the store has to notice by looking at the path.
         for (const std::string& p : {path, path + "-wal", path + "-shm"}) ::unlink(p.c_str());
       }},
      {"replaced by another database",
       [&] {
         // The temporary store is closed at the end of its statement, so a finished, empty
         // database is what gets renamed over the path.
         const std::string other = dir / "other.db";
         { ASSERT_TRUE(StatsHistory::Open(other)); }
         ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory, so rows left by the previous case would otherwise be added to
    // this one's kills.
    for (const std::string& p : {path, path + "-wal", path + "-shm"}) ::unlink(p.c_str());
    std::mutex mu;
    std::vector<std::string> told;
    StatsHistoryOptions opt = WritingEvery();
    opt.onReopened = [&](const std::string& m) {
      std::lock_guard lock(mu);
      told.push_back(m);
    };
    auto h = Open(opt);
    ASSERT_TRUE(h);
    const int64_t t = LocalTime(0, 13);
    h->Record(Sample(t, {{"kills", 1}}));
    ASSERT_TRUE(h->Flush());
    c.change();
    h->Record(Sample(t + 5, {{"kills", 4}}));
    // The cursor in memory outlives the lost file: the new one gets 4 - 1 = 3 here and 6 - 4 = 2
    // from the next flush. The first kill went with the old file, and starting without a cursor
    // would give 6 instead of 5.
    ASSERT_TRUE(h->Flush());
    h->Record(Sample(t + 10, {{"kills", 6}}));
    ASSERT_TRUE(h->Flush());
    // Read through a connection of the test's own, on what is at the path now.
    auto rows = All(*h);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].stats.kills, 5);  // 1 -> 4 -> 6: the rises after the change
    std::lock_guard lock(mu);
    // Two flushes follow the change but one message is expected, so the second write must accept
    // the reopened file as its own.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(path), std::string::npos) << told[0];
  }
}

}  // namespace
}  // namespace vesk
