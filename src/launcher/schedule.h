#pragma once
// Timed runs: the entries "at HH:MM on these weekdays, start; optionally stop at HH:MM", and the
// rules that decide, at each look at the clock, what is due. Nothing here reads a real clock.
//
// Times are the machine's local time as the user reads it on the clock: dates and times without a
// zone, counted as seconds from 1970-01-01 00:00 on that clock ("wall seconds"). Whether an entry
// is late is measured on a clock that setting the time does not move, so a clock set forward or a
// summer-time jump never makes an entry look missed.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vesk {

// An entry that comes due later than this after its time (the machine slept, the launcher was
// closed) is logged as missed instead of run.
inline constexpr std::chrono::minutes SCHEDULE_GRACE{30};
// Entries one account or the batch may hold.
inline constexpr size_t SCHEDULE_MAX_ENTRIES = 20;

// A local date and time as the clock shows it.
struct WallTime {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
int64_t DayNumber(int year, int month, int day);
// 1 = Monday ... 7 = Sunday.
int WeekdayOf(int64_t dayNumber);
int64_t WallSeconds(const WallTime& t);
WallTime WallFromSeconds(int64_t wallSeconds);
// "2026-05-04" for a day number; and back (none when the text is not such a date).
std::string DayKeyOf(int64_t dayNumber);
std::optional<int64_t> ParseDayKey(const std::string& text);
// "2026-05-04 08:00:30" for wall seconds; and back.
std::string WallText(int64_t wallSeconds);
std::optional<int64_t> ParseWallText(const std::string& text);
// "08:05" for minutes after midnight; and back (none unless "H:MM" or "HH:MM" within a day).
std::string ClockMinuteText(int minuteOfDay);
std::optional<int> ParseClockMinute(const std::string& text);

struct ScheduleEntry {
  std::string id;
  int start = 0;             // minutes after midnight
  uint8_t days = 0;          // bit (weekday - 1): bit 0 Monday ... bit 6 Sunday
  std::optional<int> stop;   // minutes after midnight; at or before `start` means the next day
};

// What the schedule remembers of one entry between looks and across restarts.
struct EntryRunState {
  // The day of the last occurrence that was run, skipped or logged as missed; older and equal
  // days never run again.
  std::optional<int64_t> handledDay;
  // Occurrences before this moment are not the entry's: it was made or changed then.
  std::optional<int64_t> since;
  // A stop owed to a run the clock started.
  std::optional<int64_t> stopAt;
};
bool operator==(const EntryRunState& a, const EntryRunState& b);

// One look at the clock: the local time, and a clock that counts sleep and that setting the time
// does not move.
struct ClockReading {
  WallTime wall;
  std::chrono::milliseconds sinceBoot{0};
};

enum class ScheduleEventKind { Start, Missed, Stop };

struct ScheduleEvent {
  ScheduleEventKind kind = ScheduleEventKind::Start;
  std::string entryId;
  int64_t at = 0;           // wall seconds of the occurrence (Start, Missed) or of the stop
  int64_t lateSeconds = 0;  // how late it comes due, on the clock that is never set
  std::optional<int64_t> stopAt;  // Start: when the run it begins is to stop
};

struct SchedulePlan {
  std::vector<ScheduleEvent> events;       // in entry order; stops first
  std::map<std::string, EntryRunState> runs;  // the run states after this look
};

// What is due at `now` for `entries`, given their run states and the previous look of this run
// (none at the first look after a start). Each entry's latest occurrence not yet handled that has
// come is either started (at most SCHEDULE_GRACE late) or missed; a stop owed whose time has come
// is stopped. The returned run states mark them handled; a Start's stop is armed by the caller
// once the start went through (ArmStop).
SchedulePlan PlanSchedule(const std::vector<ScheduleEntry>& entries, std::map<std::string, EntryRunState> runs,
                          const std::optional<ClockReading>& previous, const ClockReading& now);

// The stop time of a run started for the occurrence at `occurrence` (wall seconds); none when
// the entry has no stop.
std::optional<int64_t> StopTimeFor(const ScheduleEntry& entry, int64_t occurrence);

// The next start the schedule plans, at or after the minute of `now`; none when no entry will.
struct PlannedStart {
  int64_t at = 0;  // wall seconds
  std::string entryId;
};
std::optional<PlannedStart> NextPlannedStart(const std::vector<ScheduleEntry>& entries,
                                             const std::map<std::string, EntryRunState>& runs, const WallTime& now);

// The entry as stored: {"id","time","days":[1..7],"action","stop"?}.
Json ScheduleEntryToJson(const ScheduleEntry& e, const std::string& action);
// Reads a stored entry; an error names what is wrong in the user's words.
Result<ScheduleEntry> ScheduleEntryFromJson(const Json& j);

Json EntryRunStateToJson(const EntryRunState& r);
EntryRunState EntryRunStateFromJson(const Json& j);

}  // namespace vesk
