#pragma once
// The batch settings record kept under `batch` in the queue-state file, its bounds and defaults,
// and the record of alts finished today.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vesk {

class ConfigStore;

// The jobs a batch may give its alts: those whose end a worker notices (others would hold a slot
// for ever), in the order the launcher page offers them.
const std::vector<std::string>& BatchJobChoices();

// The record with every key in its order, each value within its bounds; `settings` rebuilt from
// the defaults with the three bounty-board values written back last, so they stay in bounds.
Json NormalizeBatchConfig(const Json& in);

// The record as an answer shows it: a set gold password replaced by the mask.
Json MaskedBatchConfig(Json config);

// The stored record, normalised (defaults when none). Never writes.
Json GetBatchConfig(const ConfigStore& store);

// Saves `config` normalised and answers the stored record. A masked gold password keeps the stored
// one; a requested file path outside the base folder or not ".txt" keeps the stored path; without
// a done-today pair of its own it keeps the stored pair. `today` is the local day key.
Result<Json> SaveBatchConfig(ConfigStore& store, const Json& config);

// Today's done-today names (empty when the record is of another day).
std::vector<std::string> GetBatchDoneTodayUsers(const ConfigStore& store, const std::string& today);
std::vector<std::string> DoneTodayUsersOf(const Json& config, const std::string& today);

// Adds `username` to today's record (a record of another day starts afresh); writes only on a change.
Result<void> MarkBatchUserDoneToday(ConfigStore& store, const std::string& username, const std::string& today);
Result<void> ResetBatchDoneToday(ConfigStore& store);

}  // namespace vesk
