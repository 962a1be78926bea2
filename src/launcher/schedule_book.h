#pragma once
// Where timed runs live: the "schedule" member of the queue-state file, one part per account and
// one for the batch, each with its entries and what the clock remembers of them:
//   {"accounts": {"<id>": {"entries": [...], "runs": {"<entry id>": {...}}}},
//    "batch": {"entries": [...], "runs": {...}}}
// Members this version does not know are kept, at every level.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "launcher/config_store.h"
#include "launcher/schedule.h"

namespace vesk {

inline constexpr const char* SCHEDULE_KEY = "schedule";

// Whose entries: an account's (its queue) or the batch's (the batch with its saved settings).
struct ScheduleOwner {
  enum class Kind { Account, Batch } kind = Kind::Account;
  std::string accountId;
  static ScheduleOwner Batch() { return {Kind::Batch, ""}; }
  static ScheduleOwner Account(std::string id) { return {Kind::Account, std::move(id)}; }
  bool IsBatch() const { return kind == Kind::Batch; }
  // "batch" or "account:<id>".
  std::string Key() const { return IsBatch() ? "batch" : "account:" + accountId; }
  // The entry's stored action: "batch" or "queue".
  const char* Action() const { return IsBatch() ? "batch" : "queue"; }
};

struct OwnerSchedule {
  ScheduleOwner owner;
  std::vector<ScheduleEntry> entries;  // the readable ones, in order
  std::map<std::string, EntryRunState> runs;
};

// Every owner with at least one entry, as the store holds them now (accounts in id order, then the
// batch). Entries that cannot be read are left out.
std::vector<OwnerSchedule> StoredSchedules(const ConfigStore& store);

// Replaces the owner's entries with `entries` (the form's list) and answers the stored list. An
// entry that is new, or whose time or days changed, starts afresh at `nowWall` (earlier times of
// the day are not its own); a changed stop moves a stop already owed. An empty list turns the
// owner's schedule off. Unknown members of the entries are kept.
Result<Json> SaveOwnerEntries(ConfigStore& store, const ScheduleOwner& owner, const Json& entries, int64_t nowWall);

// Writes what the clock did to the owner's entries. A run is written only while the entry's
// stored run still starts where `runs` does (an edit in between made the entry afresh).
Result<void> StoreScheduleRuns(ConfigStore& store, const ScheduleOwner& owner,
                               const std::map<std::string, EntryRunState>& runs);

// Drops an account's schedule (the account is gone).
Result<void> RemoveAccountSchedule(ConfigStore& store, const std::string& accountId);

// The "schedule" member of "/api/state": each owner's entries and its next planned start
// ({"at", "day", "time", "weekday"} or null) as of `now`.
Json ScheduleStateJson(const ConfigStore& store, const WallTime& now);

}  // namespace vesk
