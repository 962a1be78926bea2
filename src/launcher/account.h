#pragma once
// The account record and the default settings every bot reads; the jobs a queue may hold are
// the job catalogue's (core/job_catalog.h).
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/job_catalog.h"
#include "core/json.h"
#include "core/result.h"

namespace vesk {

// Map-like JSON whose object keys come out sorted (settings are written that way).
using SortedJson = nlohmann::json;

// One recorded auto-click point, as page percentages.
struct AutoClickPoint {
  double xPct = 0;
  double yPct = 0;
  int64_t waitMs = 1000;
  std::string button = "left";
};

inline constexpr int64_t STUCK_MINUTES_DEFAULT = 15;
// A day: a longer wait without any progress is no longer a wait.
inline constexpr int64_t STUCK_MINUTES_MAX = 1440;
// The largest memory cap a record keeps (64 GB); anything above reads as this.
inline constexpr int64_t RAM_LIMIT_MAX_MB = 65536;

struct AccountConfig {
  std::string id;
  std::string name;
  std::string note;
  std::vector<std::string> queue;
  int64_t queueIndex = 0;
  bool queueActive = false;
  std::string lastOpenedAt;
  std::string runMode;
  int64_t goldLimit = 0;
  std::string goldPassword;  // plain in memory; protected on disk
  std::vector<std::string> favoriteQueue;
  SortedJson settings;  // null until defaults are applied
  std::string gameUrl;
  std::vector<AutoClickPoint> autoclickPoints;
  int64_t autoclickRepeat = 0;
  int64_t autoclickDefaultWaitMs = 1000;
  // Minutes a running job may go without progress before the worker stops it; 0 = never.
  int64_t stuckMinutes = STUCK_MINUTES_DEFAULT;
  // The window's memory figure (MB) above which the worker reloads it between steps; 0 = off.
  int64_t ramLimitMb = 0;
  // Members this version does not know, in file order; written back after the known ones so
  // a newer or older program's data survives a save.
  Json extra = Json::object();
};

struct GameServerPreset {
  std::string label;
  std::string url;
};

// The practice world first, then a real server whose address VESK_REAL_SERVER_URL may set.
std::vector<GameServerPreset> GameServerPresets();
// Address of the first preset.
std::string DefaultGameURL();

// The practice world's demo account logs in by itself on the practice address; its gold lock
// opens with this password, so an account made for that address knows it from the start.
inline constexpr const char* PRACTICE_DEMO_GOLD_PASSWORD = "1234";
// The demo's gold password when `url` is the practice address (the bare one or a query variant
// on the same host, unless the query names its own accounts); empty for any other address.
std::string PracticeGoldPassword(const std::string& url);
// The gold password `before` keeps once its address becomes `newUrl`: the demo's password,
// held because the account was on the practice address, does not follow it to another one;
// every other password stays as it is.
std::string GoldPasswordForAddress(const AccountConfig& before, const std::string& newUrl);

// A fresh object holding the 111 default settings.
SortedJson DefaultAccountSettings();

std::string NormalizeGameURL(const std::string& url);
std::vector<AutoClickPoint> NormalizeAutoClickPoints(std::vector<AutoClickPoint> points);
// Normalises a record in place and forces its id.
void ensureAccountDefaults(const std::string& id, AccountConfig& account);
std::optional<AccountConfig> cloneAccount(const std::optional<AccountConfig>& account);
// The account made when a store holds none.
AccountConfig DefaultAccount();

// Ids become folder and file names: ASCII letters, digits, "_" and "-", at most 64.
bool IsValidAccountId(const std::string& id);
// The reason an id is refused, for messages.
std::string InvalidAccountIdMessage(const std::string& id);

// How the stored password field is written.
enum class PasswordForm { Plain, Protected };

// Auto-click points as the JSON list every record carries.
Json AutoClickPointsToJson(const std::vector<AutoClickPoint>& points);

// The record as JSON in its key order. Protected form leaves values that cannot be protected
// (no key) in the clear rather than losing them.
Json AccountToJson(const AccountConfig& account, PasswordForm form = PasswordForm::Plain);
// Reads a record; null members read as their zero value, a member of another type is an error.
Result<AccountConfig> AccountFromJson(const Json& j);
// Reads a record as the state file holds it: a member of another type keeps its default and
// its key is added to `badFields`; a record that is not an object reads as an empty one.
AccountConfig AccountFromJsonTolerant(const Json& j, std::vector<std::string>& badFields);

// Depth the record reaches inside the queue-state file (top object, `windows`, the record).
int AccountDepthInStateFile(const AccountConfig& account);

// The settings object's text form helpers for other records (batch settings).
Json SortedToOrdered(const SortedJson& j);
SortedJson OrderedToSorted(const Json& j);

}  // namespace vesk
