/*
 * Works out which timed starts and stops are due, using plain arithmetic on wall seconds and day
 * numbers. `PlanSchedule` takes the run states and the previous clock reading, and returns events
 * plus new run states; the caller must feed those states into the next look, or occurrences would
 * be announced again. `NextPlannedStart` applies the same day and run-state rules looking forward,
 * without changing anything. The text and JSON functions convert entries and run states to their
 * stored form and back, refusing malformed times.
 */
#include "launcher/schedule.h"

#include <algorithm>
#include <cstdio>

namespace vesk {
namespace {

constexpr int64_t DAY = 86400;

// Rounds down where C++ division rounds toward zero, so moments before 1970 land on the right day:
// -1 / 86400 is 0 in C++, but -1 here.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool HasDay(uint8_t days, int64_t dayNumber) { return (days >> (WeekdayOf(dayNumber) - 1)) & 1; }

// A missing, non-string or malformed value reads as none.
std::optional<int64_t> OptionalWall(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return ParseWallText(it->get<std::string>());
}

}  // namespace

// Howard Hinnant's days_from_civil.
int64_t DayNumber(int year, int month, int day) {
  // Years are counted from March, which puts the leap day at the end; January and February belong
  // to the year before.
  const int64_t y = static_cast<int64_t>(year) - (month <= 2);
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // March becomes 0 and February 11. The next line turns that into days since 1 March: 1 April has
  // `mp` 1, so (153 + 2) / 5 = 31.
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The second `+ 7) % 7` keeps the remainder positive for days before 1970. Day 0 gives 3 + 1 = 4,
// Thursday; day -4 gives 6 + 1 = 7, Sunday.
int WeekdayOf(int64_t dayNumber) {
  // 1970-01-01 was a Thursday.
  const int64_t fromMonday = ((dayNumber + 3) % 7 + 7) % 7;
  return static_cast<int>(fromMonday) + 1;
}

int64_t WallSeconds(const WallTime& t) {
  return DayNumber(t.year, t.month, t.day) * DAY + t.hour * 3600 + t.minute * 60 + t.second;
}

WallTime WallFromSeconds(int64_t s) {
  // Rounding down keeps `rest` within 0 to 86399 even for negative input: -1 becomes day -1 with
  // 86399 seconds left, 23:59:59.
  const int64_t days = FloorDiv(s, DAY);
  int64_t rest = s - days * DAY;
  // Howard Hinnant's civil_from_days.
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  WallTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // Undoes the March-based count: `mp` 10 is January, and the next line then moves the year
  // forward by one.
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  t.hour = static_cast<int>(rest / 3600);
  rest %= 3600;
  t.minute = static_cast<int>(rest / 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

std::string DayKeyOf(int64_t dayNumber) {
  const WallTime t = WallFromSeconds(dayNumber * DAY);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

std::optional<int64_t> ParseDayKey(const std::string& text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The trailing `%c` catches extra text: a fourth conversion makes the count 4, so the text is
  // refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  const int64_t n = DayNumber(y, m, d);
  // Formatting the day again and comparing also refuses missing zero padding, such as "2026-5-4".
  if (DayKeyOf(n) != text) return std::nullopt;  // 2026-02-30 and the like
  return n;
}

std::string WallText(int64_t s) {
  const WallTime t = WallFromSeconds(s);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::optional<int64_t> ParseWallText(const std::string& text) {
  // The fixed length makes the offsets 10 and 11 below valid.
  if (text.size() != 19 || text[10] != ' ') return std::nullopt;
  auto day = ParseDayKey(text.substr(0, 10));
  int h = 0, m = 0, sec = 0;
  char tail = 0;
  if (!day || std::sscanf(text.c_str() + 11, "%2d:%2d:%2d%c", &h, &m, &sec, &tail) != 3) return std::nullopt;
  // `%2d` accepts a sign, so "-1:00:00" gets this far and the lower bounds are needed.
  if (h > 23 || m > 59 || sec > 59 || h < 0 || m < 0 || sec < 0) return std::nullopt;
  return *day * DAY + h * 3600 + m * 60 + sec;
}

std::string ClockMinuteText(int minuteOfDay) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", minuteOfDay / 60, minuteOfDay % 60);
  return buf;
}

std::optional<int> ParseClockMinute(const std::string& text) {
  const size_t colon = text.find(':');
  // Needs one or two characters before the colon and exactly two after: "8:05" passes, ":05" and
  // "8:5" do not.
  if (colon == std::string::npos || colon < 1 || colon > 2 || text.size() != colon + 3) return std::nullopt;
  // With digits alone left, the `std::stoi` calls below cannot throw or see a sign.
  for (size_t i = 0; i < text.size(); ++i)
    if (i != colon && (text[i] < '0' || text[i] > '9')) return std::nullopt;
  const int h = std::stoi(text.substr(0, colon));
  const int m = std::stoi(text.substr(colon + 1));
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

bool operator==(const EntryRunState& a, const EntryRunState& b) {
  return a.handledDay == b.handledDay && a.since == b.since && a.stopAt == b.stopAt;
}

std::optional<int64_t> StopTimeFor(const ScheduleEntry& entry, int64_t occurrence) {
  if (!entry.stop) return std::nullopt;
  int64_t at = FloorDiv(occurrence, DAY) * DAY + *entry.stop * 60;
  // A stop at or before the start closes the run on the next day (22:00 → 02:00).
  if (*entry.stop <= entry.start) at += DAY;
  return at;
}

// `runs` is taken by value and used as scratch; looking up an entry without a state creates an
// empty one.
SchedulePlan PlanSchedule(const std::vector<ScheduleEntry>& entries, std::map<std::string, EntryRunState> runs,
                          const std::optional<ClockReading>& previous, const ClockReading& now) {
  SchedulePlan plan;
  const int64_t nowSec = WallSeconds(now.wall);
  const int64_t today = FloorDiv(nowSec, DAY);
  for (const auto& e : entries) {
    auto& run = runs[e.id];
    // Stops get their own pass ahead of the starts, so a run that ends at this look is stopped
    // before another begins. Entries with no days left still get the stop they are owed.
    if (run.stopAt && *run.stopAt <= nowSec) {
      plan.events.push_back({ScheduleEventKind::Stop, e.id, *run.stopAt, nowSec - *run.stopAt, std::nullopt});
      // Cleared so that the same stop is not announced at the next look.
      run.stopAt.reset();
    }
  }
  for (const auto& e : entries) {
    if (!e.days) continue;
    auto& run = runs[e.id];
    // The latest occurrence that has come; a week back covers every weekday once.
    std::optional<int64_t> day, occurrence;
    // Eight steps are needed, not seven: for a Monday 08:00 entry seen on Monday at 07:00, today's
    // time has not come, and step 7 finds last Monday's.
    for (int back = 0; back <= 7 && !day; ++back) {
      const int64_t d = today - back;
      const int64_t at = d * DAY + e.start * 60;
      if (HasDay(e.days, d) && at <= nowSec) {
        day = d;
        occurrence = at;
      }
    }
    if (!day) continue;
    // Comparing with `>=` instead of `==` keeps a clock set back to an earlier day from running
    // old days again.
    if (run.handledDay && *run.handledDay >= *day) continue;
    // An entry made at 09:00 for 08:00 is not reported as missed on the day it was made.
    if (run.since && *occurrence < *run.since) continue;
    int64_t late = nowSec - *occurrence;
    // Came due since the last look: it is no later than the time that really passed since then,
    // however far the clock's hands moved (set forward, summer time).
    if (previous && *occurrence > WallSeconds(previous->wall)) {
      // Example: the last look was at 07:59:30, and 30 real seconds later the clock reads
      // 09:00:00. An 08:00 entry seems 3600 seconds late, but `passed` is 30, so it starts.
      const int64_t passed = std::max<int64_t>(0, (now.sinceBoot - previous->sinceBoot).count() / 1000);
      late = std::min(late, passed);
    }
    // Marked for a start and a miss alike, so each occurrence is announced once. After a long
    // absence just the latest one is reported, not those before it.
    run.handledDay = *day;
    // Exactly 30 minutes late still starts. The stop time comes from the planned time, not the
    // actual one, so a late start does not push the stop back.
    const bool inGrace = late <= std::chrono::duration_cast<std::chrono::seconds>(SCHEDULE_GRACE).count();
    ScheduleEvent ev{inGrace ? ScheduleEventKind::Start : ScheduleEventKind::Missed, e.id, *occurrence, late,
                     inGrace ? StopTimeFor(e, *occurrence) : std::nullopt};
    plan.events.push_back(ev);
  }
  // Run states of entries that are gone are dropped with them.
  for (const auto& e : entries) plan.runs[e.id] = runs[e.id];
  return plan;
}

std::optional<PlannedStart> NextPlannedStart(const std::vector<ScheduleEntry>& entries,
                                             const std::map<std::string, EntryRunState>& runs, const WallTime& now) {
  const int64_t nowSec = WallSeconds(now);
  // Rounded down to the minute so that at 08:00:30 an 08:00 start not yet handled is still shown
  // as next.
  const int64_t fromMinute = nowSec - nowSec % 60;
  const int64_t today = FloorDiv(nowSec, DAY);
  std::optional<PlannedStart> best;
  for (const auto& e : entries) {
    if (!e.days) continue;
    auto it = runs.find(e.id);
    const EntryRunState run = it == runs.end() ? EntryRunState{} : it->second;
    // Step 7 covers an entry with a single weekday whose time has already passed today: its next
    // start is a week away.
    for (int ahead = 0; ahead <= 7; ++ahead) {
      const int64_t d = today + ahead;
      const int64_t at = d * DAY + e.start * 60;
      if (!HasDay(e.days, d) || at < fromMinute) continue;
      if (run.handledDay && *run.handledDay >= d) continue;
      if (run.since && at < *run.since) continue;
      // The strict comparison lets the entry listed first win a tie.
      if (!best || at < best->at) best = PlannedStart{at, e.id};
      // Days are tried in rising order, so the first that passes is this entry's earliest.
      break;
    }
  }
  return best;
}

Json ScheduleEntryToJson(const ScheduleEntry& e, const std::string& action) {
  Json days = Json::array();
  for (int d = 1; d <= 7; ++d)
    if ((e.days >> (d - 1)) & 1) days.push_back(d);
  Json j{{"id", e.id}, {"time", ClockMinuteText(e.start)}, {"days", days}, {"action", action}};
  if (e.stop) j["stop"] = ClockMinuteText(*e.stop);
  return j;
}

Result<ScheduleEntry> ScheduleEntryFromJson(const Json& j) {
  if (!j.is_object()) return Fail("Mỗi lịch hẹn giờ phải là một mục {time, days}.");
  ScheduleEntry e;
  e.id = JsonString(j, "id");
  const std::string time = JsonString(j, "time");
  auto start = ParseClockMinute(time);
  if (!start) return Fail("Giờ bắt đầu \"" + time + "\" không đúng dạng HH:MM.");
  e.start = *start;
  auto days = j.find("days");
  // A missing or non-array `days` leaves the mask at 0 and is refused by the check for no chosen
  // day.
  if (days != j.end() && days->is_array()) {
    for (const auto& d : *days) {
      if (!d.is_number_integer() || d.get<int64_t>() < 1 || d.get<int64_t>() > 7)
        return Fail("Ngày trong tuần của lịch " + time + " phải từ 1 (T2) đến 7 (CN).");
      // Setting bits makes order and duplicates irrelevant: [3, 1, 1] gives 4 | 1 = 5.
      e.days = static_cast<uint8_t>(e.days | (1u << (d.get<int>() - 1)));
    }
  }
  if (!e.days) return Fail("Lịch " + time + " chưa chọn ngày nào trong tuần.");
  if (auto stop = j.find("stop"); stop != j.end() && !stop->is_null()) {
    // Null, an empty string or a value that is not a string means no stop.
    const std::string text = stop->is_string() ? stop->get<std::string>() : "";
    if (!text.empty()) {
      auto minute = ParseClockMinute(text);
      if (!minute) return Fail("Giờ dừng \"" + text + "\" của lịch " + time + " không đúng dạng HH:MM.");
      // Equal times are refused because `StopTimeFor` would move the stop to the next day, making
      // a 24-hour run.
      if (*minute == e.start) return Fail("Giờ dừng của lịch " + time + " trùng giờ bắt đầu.");
      e.stop = *minute;
    }
  }
  return e;
}

// Unset fields are left out, so an empty state is stored as {} and reads back as empty.
Json EntryRunStateToJson(const EntryRunState& r) {
  Json j = Json::object();
  if (r.handledDay) j["day"] = DayKeyOf(*r.handledDay);
  if (r.since) j["since"] = WallText(*r.since);
  if (r.stopAt) j["stopAt"] = WallText(*r.stopAt);
  return j;
}

// Each field is read on its own: one malformed value becomes none without losing the others.
EntryRunState EntryRunStateFromJson(const Json& j) {
  EntryRunState r;
  if (!j.is_object()) return r;
  if (auto it = j.find("day"); it != j.end() && it->is_string()) r.handledDay = ParseDayKey(it->get<std::string>());
  r.since = OptionalWall(j, "since");
  r.stopAt = OptionalWall(j, "stopAt");
  return r;
}

}  // namespace vesk
