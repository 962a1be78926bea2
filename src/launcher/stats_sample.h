#pragma once
// What the statistics history takes from one worker status, and how two samples in a row
// become a day's additions.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json.h"
#include "launcher/worker_records.h"

namespace vesk {

// Counters a run of the bot only ever raises; a drop means a new run that counts from zero.
inline constexpr const char* kRunCounters[] = {"questsDone", "kills", "crafts", "booksBought"};

// The figures of one worker status at one instant.
struct StatsSample {
  std::string accountId;
  std::string accountName;
  // Who counts: one worker process and account switch. Counters compare only within one
  // source; gauges also only within one character.
  std::string source;
  std::string character;  // empty out of the world
  int64_t at = 0;  // unix seconds
  bool inWorld = false;
  // Gauges, absent when the character's figures could not be read (out of the world).
  std::optional<int64_t> gold;
  std::optional<int64_t> flags;
  // The game's own daily figures of the match-board event.
  int64_t roundsToday = 0;
  int64_t bestScore = 0;
  std::map<std::string, int64_t> counters;  // kRunCounters
};

// The sample a poll pass took from `status` at `at`.
StatsSample StatsSampleFromStatus(const WorkerStatus& status, int64_t at);

// One day's figures of one account; also what a pair of samples adds to a day.
struct DailyStats {
  int64_t questsDone = 0;
  int64_t flagsSpent = 0;
  int64_t goldSpent = 0;
  int64_t goldGained = 0;
  int64_t rounds = 0;      // the day's highest round count (a maximum, not a sum)
  int64_t bestScore = 0;   // the day's best score (a maximum)
  int64_t booksBought = 0;
  int64_t crafts = 0;
  int64_t kills = 0;
  int64_t secondsInWorld = 0;

  // Adds `d`: sums for the counts, maxima for rounds and score.
  void Merge(const DailyStats& d);
  bool Empty() const;
};

// The last sample of an account, kept across launcher runs.
struct StatsCursor {
  std::string source;
  std::string character;
  int64_t at = 0;
  bool inWorld = false;
  std::optional<int64_t> gold;
  std::optional<int64_t> flags;
  std::map<std::string, int64_t> counters;
};
Json StatsCursorToJson(const StatsCursor& c);
StatsCursor StatsCursorFromJson(const Json& j);

// Time between two samples longer than this is not counted as time in the world: the
// launcher was not watching.
inline constexpr int64_t kMaxWorldGapSeconds = 30;

// What `s` adds to its day after `prev` (none for the first sample of an account), and the
// cursor it leaves.
DailyStats AdvanceStats(const std::optional<StatsCursor>& prev, const StatsSample& s, StatsCursor& next);

// The figures as JSON members (lower-camel keys, in column order) and the column labels.
struct StatsColumn {
  const char* key;
  const char* label;
  const char* sqlName;
  int64_t DailyStats::*field;
};
extern const StatsColumn kStatsColumns[10];

}  // namespace vesk
