// Timed runs on a test clock: which occurrence is due, started or missed, across weekdays,
// midnight, clock changes, summer time, sleep and restarts; and how the entries are stored.
#include "launcher/schedule.h"

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "launcher/config_store.h"
#include "launcher/schedule_book.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

// 2026-05-04 is a Monday.
constexpr int MON = 4, TUE = 5, WED = 6, THU = 7, SAT = 9, SUN = 10;

// Wall time and boot time are given separately because their difference between two looks is what
// tells a changed clock from sleep. From 07:50 to 08:50 with one boot second in between, the clock
// was moved; from 07:50 to 08:25 with 35 boot minutes, the time really passed.
ClockReading At(int day, int h, int m, int s, int64_t bootSeconds) {
  return ClockReading{WallTime{2026, 5, day, h, m, s}, std::chrono::seconds(bootSeconds)};
}

// Entries go through the real parser, so the cases cannot hold an entry the program would refuse.
// A refusal is recorded as a failure and an empty entry returned, since ASSERT macros cannot be
// used in a function that returns a value.
ScheduleEntry Entry(const std::string& id, const std::string& time, std::vector<int> days,
                    const std::string& stop = "") {
  Json j{{"id", id}, {"time", time}, {"days", days}};
  if (!stop.empty()) j["stop"] = stop;
  auto e = ScheduleEntryFromJson(j);
  EXPECT_TRUE(e) << (e ? "" : e.error().message);
  return e ? *e : ScheduleEntry{};
}

const std::vector<int> EVERY_DAY{1, 2, 3, 4, 5, 6, 7};

TEST(ScheduleCalendar, DatesWeekdaysAndTexts) {
  // Weekdays run from 1 for Monday to 7 for Sunday, so 1970-01-01, a Thursday, gives 4.
  EXPECT_EQ(WeekdayOf(DayNumber(2026, 5, 4)), 1);
  EXPECT_EQ(WeekdayOf(DayNumber(2026, 5, 10)), 7);
  EXPECT_EQ(WeekdayOf(DayNumber(1970, 1, 1)), 4);
  EXPECT_EQ(DayKeyOf(DayNumber(2024, 2, 29)), "2024-02-29");
  EXPECT_EQ(DayKeyOf(DayNumber(2026, 3, 1) - 1), "2026-02-28");
  // One second past the last of the year has to carry through minute, hour, day, month and year.
  EXPECT_EQ(WallText(WallSeconds(WallTime{2026, 12, 31, 23, 59, 59}) + 1), "2027-01-01 00:00:00");
  EXPECT_EQ(ParseWallText("2026-05-04 08:00:30"), WallSeconds(WallTime{2026, 5, 4, 8, 0, 30}));
  EXPECT_FALSE(ParseDayKey("2026-02-30"));
  EXPECT_FALSE(ParseWallText("2026-05-04T08:00:30"));
  // The hour may have one digit but the minute needs two: "7:05" is 7 * 60 + 5 = 425, while "08:5"
  // is refused below. The last valid minute of a day is 23 * 60 + 59 = 1439.
  EXPECT_EQ(ParseClockMinute("7:05"), 425);
  EXPECT_EQ(ParseClockMinute("23:59"), 1439);
  for (const char* bad : {"24:00", "08:60", "0800", "08:5", "-1:00", "ab:cd", ""}) {
    EXPECT_FALSE(ParseClockMinute(bad)) << bad;
  }
}

struct WantEvent {
  size_t reading;  // index of the look that brings it
  ScheduleEventKind kind;
  std::string entryId;
  std::string at;
  int64_t maxLate = -1;  // checked when not -1
};

// One run of looks at the clock with the events it must bring. Entries without a record in runs
// get the default one from RunLooks, so a case fills runs only when an earlier history matters.
struct SequenceCase {
  const char* name;
  std::vector<ScheduleEntry> entries;
  std::map<std::string, EntryRunState> runs;
  std::vector<ClockReading> readings;  // the first is the launcher's first look
  std::vector<WantEvent> want;
};

// Runs the looks one after another as the ticker does, arming each started run's stop. An entry
// without a run state was saved at midnight on Monday 2026-05-04, as every saved entry records.
std::vector<std::pair<size_t, ScheduleEvent>> RunLooks(const SequenceCase& c) {
  // The run states are copied because each look replaces them, while the case itself is const.
  std::vector<std::pair<size_t, ScheduleEvent>> got;
  auto runs = c.runs;
  for (const auto& e : c.entries)
    if (!runs.count(e.id)) runs[e.id].since = WallSeconds(WallTime{2026, 5, MON, 0, 0, 0});
  std::optional<ClockReading> previous;
  for (size_t i = 0; i < c.readings.size(); ++i) {
    // previous is empty for the first look only, which is how the planner sees a launcher that has
    // just opened.
    auto plan = PlanSchedule(c.entries, runs, previous, c.readings[i]);
    for (const auto& ev : plan.events) {
      // The start event only carries the stop time; the caller has to put it into the run state.
      // This must happen before plan.runs is handed to the next look, or an entry such as 22:00 to
      // 02:00 would start and its stop would never come due.
      if (ev.kind == ScheduleEventKind::Start && ev.stopAt) plan.runs[ev.entryId].stopAt = ev.stopAt;
      got.emplace_back(i, ev);
    }
    // The states and the reading both move on together. Old states would lose the record that a
    // day was handled and repeat its start; an old reading would make the elapsed time between
    // looks too long.
    runs = plan.runs;
    previous = c.readings[i];
  }
  return got;
}

// Names are compared instead of enum values so that a failed check prints "missed" and not a
// number.
const char* KindName(ScheduleEventKind k) {
  return k == ScheduleEventKind::Start ? "start" : k == ScheduleEventKind::Missed ? "missed" : "stop";
}

TEST(SchedulePlan, LooksAtTheClock) {
  // Ten minutes after the 08:00 occurrence of that Monday. An entry recorded as saved at this
  // moment skips Monday and first starts on Tuesday at 08:00.
  const int64_t SINCE_MON_0810 = WallSeconds(WallTime{2026, 5, MON, 8, 10, 0});
  // Lateness is allowed up to and including 30 minutes. At a first look at 08:30:00, the 08:00
  // entry is 1800 seconds late and starts, while the 07:59 entry is 1860 seconds late and is
  // missed. Between looks, lateness is bounded by the boot time that passed: after a jump from
  // 07:50 to 08:50 in one boot second, the 08:00 and 08:40 entries both start, at most one second
  // late. After 70 minutes asleep, the 08:00 entry is a full hour late at 09:00 and is missed.
  const SequenceCase cases[] = {
      {"an entry runs only on the weekdays it names, once each",
       {Entry("a", "08:00", {1, 3})},
       {},
       {At(MON, 7, 59, 59, 0), At(MON, 8, 0, 1, 2), At(MON, 8, 0, 30, 31), At(TUE, 8, 0, 1, 86402),
        At(WED, 8, 0, 1, 172802)},
       {{1, ScheduleEventKind::Start, "a", "2026-05-04 08:00:00", 2},
        {4, ScheduleEventKind::Start, "a", "2026-05-06 08:00:00", 1}}},
      {"an evening entry runs after midnight when the launcher opens within the grace",
       {Entry("a", "23:50", {1})},
       {},
       {At(TUE, 0, 10, 0, 0)},
       {{0, ScheduleEventKind::Start, "a", "2026-05-04 23:50:00", 20 * 60}}},
      {"the next day's entry comes due at midnight, and a stop before the start falls on the next day",
       {Entry("a", "00:00", {2}), Entry("b", "22:00", {1}, "02:00")},
       {},
       {At(MON, 21, 59, 59, 0), At(MON, 22, 0, 1, 2), At(MON, 23, 59, 59, 7200), At(TUE, 0, 0, 0, 7201),
        At(TUE, 1, 59, 59, 14400), At(TUE, 2, 0, 1, 14402)},
       {{1, ScheduleEventKind::Start, "b", "2026-05-04 22:00:00"},
        {3, ScheduleEventKind::Start, "a", "2026-05-05 00:00:00", 1},
        {5, ScheduleEventKind::Stop, "b", "2026-05-05 02:00:00"}}},
      {"the clock set back an hour does not repeat an entry",
       {Entry("a", "08:00", EVERY_DAY)},
       {},
       {At(MON, 7, 59, 59, 0), At(MON, 8, 0, 1, 2), At(MON, 8, 30, 0, 1801), At(MON, 7, 30, 0, 1802),
        At(MON, 7, 59, 59, 3601), At(MON, 8, 0, 1, 3603), At(MON, 9, 0, 0, 7200)},
       {{1, ScheduleEventKind::Start, "a", "2026-05-04 08:00:00"}}},
      {"the clock set forward an hour skips nothing and nothing it jumps over counts as late",
       {Entry("a", "08:00", EVERY_DAY), Entry("b", "08:40", EVERY_DAY)},
       {},
       {At(MON, 7, 50, 0, 0), At(MON, 8, 50, 0, 1), At(MON, 9, 0, 0, 601)},
       {{1, ScheduleEventKind::Start, "a", "2026-05-04 08:00:00", 1},
        {1, ScheduleEventKind::Start, "b", "2026-05-04 08:40:00", 1}}},
      {"summer time beginning (02:00 becomes 03:00) still runs an entry in the lost hour",
       {Entry("a", "02:30", {7})},
       {},
       {At(SUN, 1, 59, 59, 0), At(SUN, 3, 0, 0, 1)},
       {{1, ScheduleEventKind::Start, "a", "2026-05-10 02:30:00", 1}}},
      {"summer time ending (03:00 becomes 02:00) runs an entry in the repeated hour once",
       {Entry("a", "02:30", {7})},
       {},
       {At(SUN, 2, 29, 59, 0), At(SUN, 2, 30, 1, 2), At(SUN, 2, 59, 59, 1800), At(SUN, 2, 0, 0, 1801),
        At(SUN, 2, 30, 1, 3603), At(SUN, 3, 0, 0, 5400)},
       {{1, ScheduleEventKind::Start, "a", "2026-05-10 02:30:00"}}},
      {"an entry missed while the machine slept runs when it wakes within the grace",
       {Entry("a", "08:00", EVERY_DAY)},
       {},
       {At(MON, 7, 50, 0, 0), At(MON, 8, 25, 0, 35 * 60)},
       {{1, ScheduleEventKind::Start, "a", "2026-05-04 08:00:00", 25 * 60}}},
      {"an entry missed while the machine slept longer than the grace is missed",
       {Entry("a", "08:00", EVERY_DAY)},
       {},
       {At(MON, 7, 50, 0, 0), At(MON, 9, 0, 0, 70 * 60), At(MON, 9, 0, 5, 70 * 60 + 5)},
       {{1, ScheduleEventKind::Missed, "a", "2026-05-04 08:00:00"}}},
      {"an entry missed while the launcher was closed: 30 minutes late still runs, 31 is missed",
       {Entry("a", "08:00", EVERY_DAY), Entry("b", "07:59", EVERY_DAY)},
       {},
       {At(MON, 8, 30, 0, 0)},
       {{0, ScheduleEventKind::Start, "a", "2026-05-04 08:00:00", 30 * 60},
        {0, ScheduleEventKind::Missed, "b", "2026-05-04 07:59:00"}}},
      {"two entries at the same minute both come due",
       {Entry("a", "08:00", EVERY_DAY), Entry("b", "08:00", EVERY_DAY, "09:00")},
       {},
       {At(MON, 7, 59, 59, 0), At(MON, 8, 0, 0, 1)},
       {{1, ScheduleEventKind::Start, "a", "2026-05-04 08:00:00"},
        {1, ScheduleEventKind::Start, "b", "2026-05-04 08:00:00"}}},
      {"an entry made after its time of day waits for the next day",
       {Entry("a", "08:00", EVERY_DAY)},
       {{"a", EntryRunState{std::nullopt, SINCE_MON_0810, std::nullopt}}},
       {At(MON, 8, 10, 5, 0), At(TUE, 7, 59, 59, 86000), At(TUE, 8, 0, 1, 86002)},
       {{2, ScheduleEventKind::Start, "a", "2026-05-05 08:00:00"}}},
      {"after days closed only the latest occurrence is told, as missed",
       {Entry("a", "08:00", {2, 4})},
       {},
       {At(SAT, 9, 0, 0, 0)},
       {{0, ScheduleEventKind::Missed, "a", "2026-05-07 08:00:00"}}},
      {"a stop owed while the launcher was closed is done when it is back",
       {Entry("a", "20:00", {1}, "23:00")},
       {{"a", EntryRunState{DayNumber(2026, 5, MON), std::nullopt, WallSeconds(WallTime{2026, 5, MON, 23, 0, 0})}}},
       {At(TUE, 1, 0, 0, 0)},
       {{0, ScheduleEventKind::Stop, "a", "2026-05-04 23:00:00"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = RunLooks(c);
    // The sizes must match before the loop, which indexes want by the position in got and would
    // otherwise read past its end.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& [reading, ev] = got[i];
      const WantEvent& w = c.want[i];
      EXPECT_EQ(reading, w.reading) << i;
      EXPECT_STREQ(KindName(ev.kind), KindName(w.kind)) << i;
      EXPECT_EQ(ev.entryId, w.entryId) << i;
      // at is the planned time of the occurrence, not the time of the look that found it: a look
      // at 08:00:01 still gives 08:00:00.
      EXPECT_EQ(WallText(ev.at), w.at) << i;
      // Lateness is checked as an upper bound, not an exact value. An event that leaves maxLate at
      // -1 is checked for its look, kind, entry and time alone.
      if (w.maxLate >= 0) {
        EXPECT_LE(ev.lateSeconds, w.maxLate) << i;
      }
    }
  }
}

TEST(SchedulePlan, NextPlannedStart) {
  // Both entries name Monday, so the earliest open start can come from either one: a at 08:00 or,
  // once that is handled, b at 21:30.
  const std::vector<ScheduleEntry> entries{Entry("a", "08:00", {1, 3}), Entry("b", "21:30", {1})};
  struct Case {
    const char* name;
    std::map<std::string, EntryRunState> runs;
    WallTime now;
    std::string want;  // empty: none
  };
  // At 08:00:40 the 08:00 start is still the next one, because its minute has not ended. With
  // Monday recorded as handled for a, the answer moves to b at 21:30 and not to a's Wednesday. On
  // Wednesday at 09:00 both entries have passed for the week, so a on Monday the 11th comes first.
  const Case cases[] = {
      {"later today", {}, {2026, 5, MON, 7, 0, 0}, "2026-05-04 08:00:00"},
      {"the current minute still counts", {}, {2026, 5, MON, 8, 0, 40}, "2026-05-04 08:00:00"},
      {"a handled day is passed over", {{"a", {DayNumber(2026, 5, MON), {}, {}}}}, {2026, 5, MON, 8, 0, 40},
       "2026-05-04 21:30:00"},
      {"across the week end", {}, {2026, 5, WED, 9, 0, 0}, "2026-05-11 08:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto next = NextPlannedStart(entries, c.runs, c.now);
    ASSERT_TRUE(next);
    EXPECT_EQ(WallText(next->at), c.want);
  }
  // Without entries there is no next start, and the result is empty.
  EXPECT_FALSE(NextPlannedStart({}, {}, WallTime{2026, 5, MON, 7, 0, 0}));
}

TEST(ScheduleEntries, RefusedInTheUsersWords) {
  struct Case {
    const char* name;
    Json entry;
    std::string want;
  };
  // The messages quote the bad value or name the entry by its start time, so the user can find it
  // in a list. The weekday case holds 0 and 8, just outside each end of the range. A stop before
  // the start is valid and falls on the next day, as with 22:00 to 02:00, so equal times are
  // refused on their own.
  const Case cases[] = {
      {"time out of the day", {{"time", "24:00"}, {"days", {1}}}, "Giờ bắt đầu \"24:00\" không đúng dạng HH:MM."},
      {"no weekday", {{"time", "08:00"}, {"days", Json::array()}}, "Lịch 08:00 chưa chọn ngày nào trong tuần."},
      {"weekday out of range", {{"time", "08:00"}, {"days", {0, 8}}}, "Ngày trong tuần của lịch 08:00 phải từ 1 (T2) đến 7 (CN)."},
      {"stop not a time", {{"time", "08:00"}, {"days", {1}}, {"stop", "8h"}}, "Giờ dừng \"8h\" của lịch 08:00 không đúng dạng HH:MM."},
      {"stop at the start", {{"time", "08:00"}, {"days", {1}}, {"stop", "08:00"}}, "Giờ dừng của lịch 08:00 trùng giờ bắt đầu."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = ScheduleEntryFromJson(c.entry);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message, c.want);
  }
}

class ScheduleBookTest : public ::testing::Test {
 protected:
  void SetUp() override { UseTestSecretKeyHome(); }
  // Reads the file itself, past any store in memory. The result is null when there is no file or
  // the file has no schedule member.
  Json FileMember() {
    auto text = ReadFile(dir / kQueueStateFileName);
    if (!text) return Json();
    auto j = Json::parse(*text);
    return j.contains(SCHEDULE_KEY) ? j[SCHEDULE_KEY] : Json();
  }
  // GoogleTest builds a new fixture object for each test, so no test sees a file that another one
  // wrote.
  TempDir dir;
};

TEST_F(ScheduleBookTest, SavingKeepsUnknownMembersAndStartsChangedEntriesAfresh) {
  // A newer program's members, at every level, and a run the clock already recorded.
  ASSERT_TRUE(WriteFileAtomic(dir / kQueueStateFileName, R"({"windows":{"1":{"name":"A","queue":["bounty_only"]}},
    "schedule":{"future":1,"accounts":{"1":{"mood":"x","entries":[
      {"id":"e1","time":"08:00","days":[1],"action":"queue","color":"red"},
      {"id":"e2","time":"09:00","days":[1],"action":"queue"}],
      "runs":{"e1":{"day":"2026-05-04","since":"2026-05-01 10:00:00"},"e2":{"day":"2026-05-04","since":"2026-05-01 10:00:00"}}}}}})"));
  ConfigStore store(dir.path());
  ASSERT_TRUE(store.Load());
  // Noon on Monday, after both recorded runs of that day. This moment becomes the since of entries
  // that count as new.
  const int64_t now = WallSeconds(WallTime{2026, 5, MON, 12, 0, 0});
  // The form covers three outcomes: e1 comes back with its time and days unchanged, e2 has moved
  // from 09:00 to 09:30, and the third has no id and names its days unsorted with one repeated.
  Json form = Json::array({Json{{"id", "e1"}, {"time", "08:00"}, {"days", {1}}, {"color", "red"}},
                           Json{{"id", "e2"}, {"time", "09:30"}, {"days", {1}}},
                           Json{{"time", "10:00"}, {"days", {2, 1, 2}}, {"stop", "11:00"}}});
  auto saved = SaveOwnerEntries(store, ScheduleOwner::Account("1"), form, now);
  ASSERT_TRUE(saved) << saved.error().message;

  // A fresh store reads what the file holds, as a restarted launcher would.
  ConfigStore again(dir.path());
  ASSERT_TRUE(again.Load());
  Json m = FileMember();
  EXPECT_EQ(m["future"], 1);
  const Json& part = m["accounts"]["1"];
  EXPECT_EQ(part["mood"], "x");
  ASSERT_EQ(part["entries"].size(), 3u);
  EXPECT_EQ(part["entries"][0]["color"], "red");
  // e1 and e2 are taken, so the entry without an id becomes e3. Its days 2, 1, 2 are stored sorted
  // and without the repeat.
  EXPECT_EQ(part["entries"][2]["id"], "e3");
  EXPECT_EQ(part["entries"][2]["days"], Json::array({1, 2}));
  EXPECT_EQ(part["entries"][2]["stop"], "11:00");
  EXPECT_EQ(part["runs"]["e1"]["day"], "2026-05-04");  // unchanged: keeps its run
  EXPECT_FALSE(part["runs"]["e2"].contains("day"));   // time changed: a new entry
  EXPECT_EQ(part["runs"]["e2"]["since"], "2026-05-04 12:00:00");
  auto schedules = StoredSchedules(again);
  ASSERT_EQ(schedules.size(), 1u);
  // At Monday noon the starts at 08:00, 09:30 and 10:00 have all passed. e1 and e2 wait a week,
  // while e3 also names Tuesday, which makes Tuesday 10:00 the next start.
  auto next = NextPlannedStart(schedules[0].entries, schedules[0].runs, WallTime{2026, 5, MON, 12, 0, 0});
  ASSERT_TRUE(next);
  EXPECT_EQ(WallText(next->at), "2026-05-05 10:00:00");

  // An empty list turns it off and the newer program's members stay.
  ASSERT_TRUE(SaveOwnerEntries(store, ScheduleOwner::Account("1"), Json::array(), now));
  m = FileMember();
  // Only the member at the top level remains. The account's part is removed whole, and its own
  // "mood" goes with it.
  EXPECT_EQ(m, Json({{"future", 1}}));
  EXPECT_TRUE(StoredSchedules(store).empty());
}

TEST_F(ScheduleBookTest, RunsWrittenByTheClockNeverUndoAnEdit) {
  ConfigStore store(dir.path());
  store.Load();
  const auto owner = ScheduleOwner::Batch();
  const int64_t t0 = WallSeconds(WallTime{2026, 5, MON, 7, 0, 0});
  // The entry is saved without an id and becomes e1, the id that the edit below uses to address
  // it.
  ASSERT_TRUE(SaveOwnerEntries(store, owner, Json::array({Json{{"time", "08:00"}, {"days", EVERY_DAY}}}), t0));
  auto before = StoredSchedules(store).at(0);
  // The user edits the entry while the clock was about to write the run it planned on the old one.
  ASSERT_TRUE(SaveOwnerEntries(store, owner, Json::array({Json{{"id", "e1"}, {"time", "09:00"}, {"days", EVERY_DAY}}}),
                               t0 + 60));
  // This copy was taken before the edit, so its since is still t0 while the store already holds t0
  // + 60.
  auto planned = before.runs;
  planned["e1"].handledDay = DayNumber(2026, 5, MON);
  // Storing outdated runs counts as success even though the edited entry does not take them over,
  // so the caller gets no error for losing this race.
  ASSERT_TRUE(StoreScheduleRuns(store, owner, planned));
  auto after = StoredSchedules(store).at(0);
  // Had the old run been accepted, Monday would count as handled and the entry moved to 09:00
  // would not start that day.
  EXPECT_FALSE(after.runs["e1"].handledDay);
  EXPECT_EQ(after.runs["e1"].since, t0 + 60);
}

}  // namespace
}  // namespace vesk
