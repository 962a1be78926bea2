/*
 * Keeps the batch settings record within its bounds and tracks which alternate accounts finished
 * today. NormalizeBatchConfig is the centre: GetBatchConfig and the functions that write all pass
 * the record through it, so the stored JSON may be partial, mistyped or absent. Writers merge
 * inside the callback given to ConfigStore::UpdateBatchJson, working on the record handed to them
 * there. The done-today names mean something only together with their day key, so the two are
 * kept, replaced and removed as a pair.
 */
#include "batch/batch_config.h"

#include <algorithm>
#include <cmath>

#include "batch/alt_list.h"
#include "core/job_catalog.h"
#include "launcher/account.h"
#include "launcher/api_common.h"
#include "launcher/config_store.h"
#include "worker/text_case.h"

namespace vesk {
namespace {

int64_t IntOr(const Json& j, const char* key, int64_t fallback) {
  auto it = j.find(key);
  if (it == j.end()) return fallback;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    // Casting a double that doesn't fit int64_t is undefined behaviour, so huge and non-finite
    // values take the fallback first. The rest lose their fraction: 2.9 becomes 2.
    if (!std::isfinite(d) || d > 1e15 || d < -1e15) return fallback;
    return static_cast<int64_t>(d);
  }
  return fallback;
}

std::string TextOr(const Json& j, const char* key, const std::string& fallback = "") {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool BoolOr(const Json& j, const char* key, bool fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::string TrimText(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

const std::vector<std::string>& BatchJobChoices() {
  // Built once, on first use; a job whose position is 0 or below isn't offered.
  static const std::vector<std::string> jobs = [] {
    std::vector<const JobInfo*> batchJobs;
    for (const auto& j : JobCatalogue())
      if (j.batchPosition > 0) batchJobs.push_back(&j);
    std::sort(batchJobs.begin(), batchJobs.end(),
              [](const JobInfo* a, const JobInfo* b) { return a->batchPosition < b->batchPosition; });
    std::vector<std::string> ids;
    for (const JobInfo* j : batchJobs) ids.push_back(j->id);
    return ids;
  }();
  return jobs;
}

Json NormalizeBatchConfig(const Json& raw) {
  // Input that isn't an object yields the full set of defaults. Since the result is built key by
  // key, top-level keys not named below are dropped.
  const Json in = raw.is_object() ? raw : Json::object();
  Json out = Json::object();
  std::string filePath = TrimText(TextOr(in, "filePath"));
  out["filePath"] = filePath.empty() ? kDefaultAltListFile : filePath;
  out["maxConcurrent"] = std::clamp<int64_t>(IntOr(in, "maxConcurrent", 2), 1, 16);
  std::string mode = TextOr(in, "mode");
  const auto& jobs = BatchJobChoices();
  out["mode"] = std::find(jobs.begin(), jobs.end(), mode) != jobs.end() ? mode : "bounty_only";
  int64_t flag = IntOr(in, "flagIndex", 5);
  // Out of range means the default here, not the nearest bound: both -1 and 9 give 5. The target
  // below mixes the two: 0 gives 20, but 40 gives 25.
  out["flagIndex"] = flag < 0 || flag > 5 ? 5 : flag;
  int64_t target = IntOr(in, "targetQuestNum", 20);
  out["targetQuestNum"] = target < 1 ? 20 : std::min<int64_t>(target, 25);
  out["turninMode"] = TextOr(in, "turninMode") == "immediate" ? "immediate" : "batch";
  out["gameUrl"] = NormalizeGameURL(TextOr(in, "gameUrl"));
  out["autoCloseDone"] = BoolOr(in, "autoCloseDone", true);
  out["skipDoneToday"] = BoolOr(in, "skipDoneToday", true);
  if (std::string day = TextOr(in, "doneTodayDay"); !day.empty()) out["doneTodayDay"] = day;
  if (auto it = in.find("doneTodayUsers"); it != in.end() && it->is_array()) {
    Json users = Json::array();
    for (const auto& u : *it)
      if (u.is_string() && !TrimText(u.get<std::string>()).empty()) users.push_back(u);
    if (!users.empty()) out["doneTodayUsers"] = users;
  }
  if (std::string gold = TextOr(in, "goldPassword"); !gold.empty()) out["goldPassword"] = gold;
  Json settings = Json::object();
  const SortedJson defaults = DefaultAccountSettings();
  // Later writes win: first the defaults, then the given settings, then the bounded values.
  // Settings keys that the defaults don't know pass through unchecked.
  for (auto it = defaults.begin(); it != defaults.end(); ++it) settings[it.key()] = it.value();
  if (auto it = in.find("settings"); it != in.end() && it->is_object())
    for (auto s = it->begin(); s != it->end(); ++s) settings[s.key()] = s.value();
  // The top-level values are the bounded ones; a settings key of the same name must not undo them.
  for (const char* key : {"flagIndex", "targetQuestNum", "turninMode"}) settings[key] = out[key];
  out["settings"] = std::move(settings);
  return out;
}

Json MaskedBatchConfig(Json config) {
  if (auto it = config.find("goldPassword"); it != config.end() && it->is_string() && !it->get<std::string>().empty())
    *it = PASSWORD_MASK;
  return config;
}

Json GetBatchConfig(const ConfigStore& store) {
  auto stored = store.GetBatchJson();
  return NormalizeBatchConfig(stored ? *stored : Json::object());
}

Result<Json> SaveBatchConfig(ConfigStore& store, const Json& config) {
  Json saved;
  auto r = store.UpdateBatchJson([&](std::optional<Json>& record) {
    const Json stored = record ? NormalizeBatchConfig(*record) : Json();
    Json in = config.is_object() ? config : Json::object();
    // A refused path is no error: the stored one quietly takes its place. A blank path is accepted
    // and becomes the default name in NormalizeBatchConfig.
    const std::string storedPath = stored.is_object() ? TextOr(stored, "filePath", kDefaultAltListFile) : kDefaultAltListFile;
    if (!AcceptableAltListPath(TextOr(in, "filePath"), storedPath)) in["filePath"] = storedPath;
    // Whoever got the record from MaskedBatchConfig may send the mask back. With no stored
    // password to put in its place the key is removed, or the mask text itself would be saved as
    // the password.
    if (TextOr(in, "goldPassword") == PASSWORD_MASK) {
      if (stored.is_object() && stored.contains("goldPassword")) in["goldPassword"] = stored["goldPassword"];
      else in.erase("goldPassword");
    }
    // Either half makes this the request's own pair, so a day sent without names ends with an
    // empty list and the stored names aren't carried over.
    const bool ownPair = !TextOr(in, "doneTodayDay").empty() ||
                         (in.contains("doneTodayUsers") && in["doneTodayUsers"].is_array() && !in["doneTodayUsers"].empty());
    if (!ownPair && stored.is_object()) {
      in.erase("doneTodayDay");
      in.erase("doneTodayUsers");
      if (stored.contains("doneTodayDay")) in["doneTodayDay"] = stored["doneTodayDay"];
      if (stored.contains("doneTodayUsers")) in["doneTodayUsers"] = stored["doneTodayUsers"];
    }
    saved = NormalizeBatchConfig(in);
    record = saved;
    return true;
  });
  if (!r) return tl::unexpected(r.error());
  return saved;
}

std::vector<std::string> DoneTodayUsersOf(const Json& config, const std::string& today) {
  std::vector<std::string> out;
  // A record of another day reads as empty, so nothing has to clear it at midnight.
  if (!config.is_object() || TextOr(config, "doneTodayDay") != today) return out;
  if (auto it = config.find("doneTodayUsers"); it != config.end() && it->is_array())
    for (const auto& u : *it)
      if (u.is_string()) out.push_back(u.get<std::string>());
  return out;
}

std::vector<std::string> GetBatchDoneTodayUsers(const ConfigStore& store, const std::string& today) {
  auto stored = store.GetBatchJson();
  return stored ? DoneTodayUsersOf(*stored, today) : std::vector<std::string>{};
}

Result<void> MarkBatchUserDoneToday(ConfigStore& store, const std::string& username, const std::string& today) {
  const std::string name = TrimText(username);
  if (name.empty()) return Ok();
  return store.UpdateBatchJson([&](std::optional<Json>& record) {
    Json cfg = NormalizeBatchConfig(record ? *record : Json::object());
    std::vector<std::string> users = DoneTodayUsersOf(cfg, today);
    const std::string lower = LowerUnicode(name);
    // Returning false reports no change: with "Abc" already listed, " abc" adds nothing.
    for (const auto& u : users)
      if (LowerUnicode(TrimText(u)) == lower) return false;
    users.push_back(name);
    // On a new day users holds just this name, so the day key has to be replaced along with the
    // list.
    Json withPair = record ? *record : Json::object();
    withPair["doneTodayDay"] = today;
    withPair["doneTodayUsers"] = users;
    record = NormalizeBatchConfig(withPair);
    return true;
  });
}

Result<void> ResetBatchDoneToday(ConfigStore& store) {
  return store.UpdateBatchJson([&](std::optional<Json>& record) {
    Json cfg = record ? *record : Json::object();
    cfg.erase("doneTodayDay");
    cfg.erase("doneTodayUsers");
    record = NormalizeBatchConfig(cfg);
    return true;
  });
}

}  // namespace vesk
