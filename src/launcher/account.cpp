#include "launcher/account.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include "core/json_fields.h"
#include "platform/secret_box.h"

namespace vesk {
namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Drops unknown ids and keeps the first of each repeated one, in the given order: `combo, x,
// fishing_only, combo` becomes `combo, fishing_only`.
std::vector<std::string> FilterJobs(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& id : ids)
    if (IsJobId(id) && seen.insert(id).second) out.push_back(id);
  return out;
}

// Account fields read strictly; a bad one fails the whole record and its error names it.
JsonFields AccountFields(const Json& j) {
  return JsonFields(j, [](const char* key, const char* want) {
    return std::string("account field ") + key + ": expected " + want;
  });
}

}  // namespace

// The environment variable replaces only the second preset's address, and only when it is not
// empty. It is read on each call and not passed through NormalizeGameURL here.
std::vector<GameServerPreset> GameServerPresets() {
  std::string real = "https://h5.vesk-game.example/";
  if (const char* env = std::getenv("VESK_REAL_SERVER_URL"); env && *env) real = env;
  return {{"Thế giới luyện tập", "https://practice.vesk-vip.invalid/"}, {"Máy chủ chính thức", real}};
}

// Repeats the first preset's address as a literal of its own, so the two have to be changed
// together.
std::string DefaultGameURL() { return "https://practice.vesk-vip.invalid/"; }

// ensureAccountDefaults copies a key from here only when the account lacks it. A new key therefore
// reaches existing accounts, whereas a changed value reaches only those that do not hold the key
// yet.
SortedJson DefaultAccountSettings() {
  return SortedJson{
      // General
      {"autoReconnect", true},
      {"resumeQueue", true},
      {"preferredCharacterName", ""},
      {"preferredLineId", -1},
      {"lowPowerMode", true},
      {"muteAudio", true},
      {"autoSpendGold", true},
      // Main and side quests
      {"questMainSideMode", "main_and_side"},
      {"questAllowItemSubmit", true},
      {"questAllowPet", true},
      {"questAwardChoice", "first"},
      {"questAllowValuableSubmit", false},
      // Bounty board
      {"flagIndex", 5},
      {"turninMode", "batch"},
      {"targetQuestNum", 20},
      {"callboardNpcId", 568},
      {"bountyFilterEnabled", false},
      {"bountyFilterList",
       "Toái Liệt Xảo Thạch, Thần Thạch, Trí Thạch, Nhẫn Thạch, Mệnh Thạch, Tìm Kiếm Thăng Tinh Thạch"},
      {"bountyFilterPerType", 1},
      {"bountyFilterImmediateTurnin", false},
      {"bountyMaxRefresh", 0},
      {"bountyRemoteBoard", true},
      // Soul VIP
      {"soulPreyMode", "vip_advanced"},
      {"soulSpeed", "max"},
      {"soulMaxRuns", 500000},
      {"soulTier", 1},
      {"soulMaxGold", 0},
      {"soulAutoResolve", true},
      {"soulKeepPurpleOrange", false},
      {"soulResolveThreshold", 2},
      // Match-board event
      {"xcdsMaxRounds", 20},
      {"xcdsSpendGoldRounds", true},
      {"xcdsExtraMovesMode", "always"},
      {"xcdsShowPanel", false},
      // Travelling merchant
      {"merchantWaitTask", "bounty_only"},
      {"merchantStartLine", "first"},
      {"merchantRecheckMinutes", 30},
      {"merchantMaxBuysPerLine", 20},
      {"merchantMaxRadarPerCycle", 100},
      {"merchantMaxSpinsPerEncounter", 1},
      // Pet fusion
      {"fusionPetKind", "auto"},
      {"fusionGodMaxGold", 0},
      {"fusionPetName", ""},
      {"fusionPetTid", 0},
      {"fusionQualityTier", 3},
      {"fusionGoalCount", 1},
      {"fusionGoalMode", "new"},
      {"fusionCountBagOpenedGoal", true},
      {"fusionSource", "auto"},
      {"fusionBagItemId", 0},
      {"fusionMaxGold", 500000},
      {"fusionMaxSilver", 0},
      {"fusionMaxFuseAttempts", 200},
      {"fusionAutoBuy", true},
      {"fusionAutoOpen", true},
      {"fusionOpenBatch", 0},
      {"fusionBuyAhead", 20},
      {"fusionAllowBound", false},
      {"fusionAllowValuable", false},
      // Mystery craft
      {"mystreLevel", 2},
      {"mystreMaxRuns", 0},
      {"mystreMaxRunsMigratedV76", true},
      {"mystreAutoBuyTimes", true},
      {"mystreMaxGold", 0},
      {"mystreBuyAhead", 20},
      // Star palace and star addition
      {"starType", 0},
      {"starTargetLevel", 0},
      {"starMoneyMode", "either"},
      {"starMaxSilver", 0},
      {"starAdditionEnabled", true},
      {"starAdditionType", 0},
      {"starAdditionTarget", 0},
      {"starAdditionFlowers", 0},
      {"starAdditionRate", 50},
      {"starAdditionAutoBuy", true},
      {"starAdditionMaxGold", 0},
      // Star war
      {"starWarZodiac", 0},
      {"starWarLevel", 0},
      {"starWarBuyExtra", false},
      {"starWarMaxGold", 0},
      // Tower
      {"hmtMaxFloor", 0},
      {"hmtMaxBattles", 0},
      {"hmtStopOnLose", true},
      // Field boss
      {"bossLevelFilter", true},
      {"bossLevelDelta", 10},
      {"bossUseRadar", true},
      {"bossSwitchChannel", true},
      {"bossRecheckMinutes", 10},
      {"bossWaitTask", "stop"},
      // Train map
      {"trainMapId", 0},
      {"trainDoMapQuests", true},
      {"trainMaxBattles", 0},
      {"trainPatrolMs", 3500},
      // VIP shop
      {"vipShopItems", ""},
      {"vipShopAutoRefresh", true},
      {"vipShopFreeRefreshOnly", false},
      {"vipShopMaxRefreshes", 5},
      {"vipShopMaxGold", 0},
      {"vipShopWaitTask", "stop"},
      // Life skills
      {"fishLevel", 0},
      {"herbLevel", 0},
      {"lifeGatherLevel", 0},
      {"lifeMaxSilver", 0},
      {"fishDailyFirst", true},
      {"lifeAutoTurnIn", true},
      {"fishDailyOnly", false},
      {"fishBaitMode", "cheap"},
      {"plantCrop", "Lúa Mạch"},
      {"plantMode", "short"},
      {"plantWaitTask", "bounty_only"},
      {"plantWaitNext", true},
  };
}

// Falls back to the default address for another scheme, a missing host, a control character or a
// port that is not digits. Other input is trimmed, given `https` when it names no scheme and `/`
// when it has no path. With `host?x=1` the scheme goes in front, the host then spans 8 to 12, and
// the slash goes in at 12, before the `?`.
std::string NormalizeGameURL(const std::string& input) {
  std::string url = Trim(input);
  if (url.empty()) return DefaultGameURL();
  if (url.find("://") == std::string::npos) url = "https://" + url;
  size_t sep = url.find("://");
  std::string scheme = Lower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return DefaultGameURL();
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return DefaultGameURL();
  size_t authStart = sep + 3;
  size_t authEnd = url.find_first_of("/?#", authStart);
  if (authEnd == std::string::npos) authEnd = url.size();
  std::string authority = url.substr(authStart, authEnd - authStart);
  // The user part is dropped for the checks only; the returned URL keeps it. The last `@` ends it,
  // so an earlier one does not cut the host short.
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string host = authority;
  // A bracketed IPv6 host has colons of its own, so the port is looked for after the `]`:
  // `[a:b]:80` gives the host `a:b` and the rest `:80`.
  if (!host.empty() && host[0] == '[') {
    auto close = host.find(']');
    if (close == std::string::npos) return DefaultGameURL();
    std::string rest = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!rest.empty() && (rest[0] != ':' || rest.find_first_not_of("0123456789", 1) != std::string::npos))
      return DefaultGameURL();
  } else if (auto colon = host.find(':'); colon != std::string::npos) {
    if (host.find_first_not_of("0123456789", colon + 1) != std::string::npos) return DefaultGameURL();
    host = host.substr(0, colon);
  }
  if (host.empty() || host.find(' ') != std::string::npos) return DefaultGameURL();
  if (url.back() == '/') return url;
  bool hasPath = authEnd < url.size() && url[authEnd] == '/';
  if (hasPath) return url;
  // No path: the "/" goes before a query or fragment, not after it.
  return url.substr(0, authEnd) + "/" + url.substr(authEnd);
}

std::string PracticeGoldPassword(const std::string& url) {
  const std::string practice = GameServerPresets().front().url;
  std::string u = NormalizeGameURL(url);
  size_t sep = u.find("://");
  std::string scheme = Lower(u.substr(0, sep));
  size_t tail = u.find_first_of("?#", sep + 3);
  std::string address = Lower(u.substr(sep + 3, tail == std::string::npos ? std::string::npos : tail - sep - 3));
  // Same host and the page's own path, with no user part or port: anything else is another page.
  if ((scheme != "https" && scheme != "http") || address != Lower(practice.substr(practice.find("://") + 3)))
    return "";
  if (tail != std::string::npos && u[tail] == '?') {
    std::string query = u.substr(tail + 1);
    query = query.substr(0, query.find('#'));
    // A query that lists the world's accounts may give the first one another gold password.
    for (size_t pos = 0; pos <= query.size();) {
      size_t amp = std::min(query.find('&', pos), query.size());
      std::string key = query.substr(pos, amp - pos);
      if (key.substr(0, key.find('=')) == "accounts") return "";
      pos = amp + 1;
    }
  }
  return PRACTICE_DEMO_GOLD_PASSWORD;
}

std::string GoldPasswordForAddress(const AccountConfig& before, const std::string& newUrl) {
  const std::string& pw = before.goldPassword;
  if (!pw.empty() && pw == PracticeGoldPassword(before.gameUrl) && PracticeGoldPassword(newUrl) != pw) return "";
  return pw;
}

std::vector<AutoClickPoint> NormalizeAutoClickPoints(std::vector<AutoClickPoint> points) {
  // Brings a percentage into 0 to 100 and rounds it to three decimals: 33.3336 becomes
  // floor(33333.6 + 0.5) / 1000 = 33.334. NaN is replaced first because its comparisons are false
  // and std::clamp would hand it through.
  auto round3 = [](double v) {
    v = std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 100.0);
    return std::floor(v * 1000 + 0.5) / 1000;
  };
  for (auto& p : points) {
    p.xPct = round3(p.xPct);
    p.yPct = round3(p.yPct);
    p.waitMs = std::clamp<int64_t>(p.waitMs, 30, 3600000);
    p.button = Lower(Trim(p.button)) == "right" ? "right" : "left";
  }
  return points;
}

// Makes a record usable in place, whether freshly built or just read; bad values are replaced or
// clamped, not reported. `id` overrides the one in the record, and a name of spaces alone is
// replaced like an empty one.
void ensureAccountDefaults(const std::string& id, AccountConfig& a) {
  a.id = id;
  if (Trim(a.name).empty()) a.name = "Tài khoản " + id;
  a.gameUrl = NormalizeGameURL(a.gameUrl);
  a.queue = FilterJobs(a.queue);
  a.favoriteQueue = FilterJobs(a.favoriteQueue);
  a.autoclickPoints = NormalizeAutoClickPoints(std::move(a.autoclickPoints));
  // Too short a wait becomes 1000, not the 30 that is the floor for single points: 29 gives 1000,
  // while 30 is kept. ReadAccount leaves 0 when the field is absent, so such a record gets one
  // second.
  if (a.autoclickDefaultWaitMs < 30) a.autoclickDefaultWaitMs = 1000;
  if (a.autoclickDefaultWaitMs > 3600000) a.autoclickDefaultWaitMs = 3600000;
  a.stuckMinutes = std::clamp<int64_t>(a.stuckMinutes, 0, STUCK_MINUTES_MAX);
  if (a.runMode.empty()) a.runMode = "bounty_only";
  a.ramLimitMb = std::clamp<int64_t>(a.ramLimitMb, 0, RAM_LIMIT_MAX_MB);
  if (!a.settings.is_object()) {
    a.settings = DefaultAccountSettings();
  } else {
    // Only absent keys are added. Values already there stay whatever their type or range, and keys
    // the defaults do not have are kept.
    const SortedJson defaults = DefaultAccountSettings();
    for (const auto& [key, value] : defaults.items())
      if (!a.settings.contains(key)) a.settings[key] = value;
  }
}

std::optional<AccountConfig> cloneAccount(const std::optional<AccountConfig>& account) {
  // Every member is a value type, so a copy shares nothing with the original.
  return account;
}

AccountConfig DefaultAccount() {
  AccountConfig a;
  a.id = "1";
  a.name = "Tài khoản 1";
  a.queue = {"main_and_side", "bounty_only"};
  a.runMode = "main_and_side";
  a.gameUrl = DefaultGameURL();
  a.goldPassword = PracticeGoldPassword(a.gameUrl);
  ensureAccountDefaults("1", a);
  return a;
}

// The length counts bytes, 1 to 64. The loop variable is unsigned because std::isalnum is
// undefined for negative char values.
bool IsValidAccountId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '_' && c != '-') return false;
  return true;
}

// States the rule IsValidAccountId applies, including the limit of 64, so the two must change
// together.
std::string InvalidAccountIdMessage(const std::string& id) {
  (void)id;
  return "mã tài khoản không hợp lệ: chỉ dùng chữ cái, chữ số, \"_\" và \"-\" (tối đa 64 ký tự)";
}

Json SortedToOrdered(const SortedJson& j) { return Json(j); }
SortedJson OrderedToSorted(const Json& j) { return SortedJson(j); }

Json AutoClickPointsToJson(const std::vector<AutoClickPoint>& points) {
  // Starts as an array so that having no points is written as an empty list; a default Json would
  // be null.
  Json pts = Json::array();
  for (const auto& p : points)
    pts.push_back(Json{{"xPct", p.xPct}, {"yPct", p.yPct}, {"waitMs", p.waitMs}, {"button", p.button}});
  return pts;
}

Json AccountToJson(const AccountConfig& a, PasswordForm form) {
  Json j = Json::object();
  j["id"] = a.id;
  j["name"] = a.name;
  if (!a.note.empty()) j["note"] = a.note;
  j["queue"] = a.queue;
  j["queueIndex"] = a.queueIndex;
  j["queueActive"] = a.queueActive;
  j["lastOpenedAt"] = a.lastOpenedAt;
  j["runMode"] = a.runMode;
  j["goldLimit"] = a.goldLimit;
  // An empty password leaves the member out. Text that is already protected is not protected
  // again, which would leave two layers to undo.
  if (!a.goldPassword.empty()) {
    std::string stored = a.goldPassword;
    if (form == PasswordForm::Protected && !IsProtectedSecret(stored)) {
      if (auto p = ProtectSecret(stored)) stored = *p;
    }
    j["goldPassword"] = stored;
  }
  j["favoriteQueue"] = a.favoriteQueue;
  j["settings"] = a.settings.is_object() ? SortedToOrdered(a.settings) : Json::object();
  j["gameUrl"] = a.gameUrl;
  j["autoclickPoints"] = AutoClickPointsToJson(a.autoclickPoints);
  j["autoclickRepeat"] = a.autoclickRepeat;
  j["autoclickDefaultWaitMs"] = a.autoclickDefaultWaitMs;
  j["stuckMinutes"] = a.stuckMinutes;
  // Written only when set, so records of accounts that never use it stay as they were.
  if (a.ramLimitMb > 0) j["ramLimitMb"] = a.ramLimitMb;
  // Unknown members go in last and do not replace one written above.
  if (a.extra.is_object())
    for (auto it = a.extra.begin(); it != a.extra.end(); ++it)
      if (!j.contains(it.key())) j[it.key()] = *it;
  return j;
}

namespace {

// Must name each member that AccountToJson writes and ReadAccount reads. A key left out would also
// land in `extra`. For one written only when set, such as `note`, clearing it would then bring the
// old value back: AccountToJson finds no `note` in the new record and copies the one from `extra`.
const char* const kAccountKeys[] = {"id", "name", "note", "queue", "queueIndex", "queueActive",
                                    "lastOpenedAt", "runMode", "goldLimit", "goldPassword",
                                    "favoriteQueue", "settings", "gameUrl", "autoclickPoints",
                                    "autoclickRepeat", "autoclickDefaultWaitMs", "stuckMinutes",
                                    "ramLimitMb"};

bool IsAccountKey(const std::string& key) {
  for (const char* k : kAccountKeys)
    if (key == k) return true;
  return false;
}

// Reads every member it can; the reader records what was of another type.
AccountConfig ReadAccount(const Json& j, JsonFields& r) {
  AccountConfig a;
  r.Text("id", a.id);
  r.Text("name", a.name);
  r.Text("note", a.note);
  r.TextList("queue", a.queue);
  r.WholeNumber("queueIndex", a.queueIndex);
  // A position below the first job is refused like one past the 64-bit range: the record from
  // a request is refused, and a file keeps the rest of the record with the index at its start.
  if (a.queueIndex < 0) {
    r.Bad("queueIndex", "non-negative integer");
    a.queueIndex = 0;
  }
  r.Bool("queueActive", a.queueActive);
  r.Text("lastOpenedAt", a.lastOpenedAt);
  r.Text("runMode", a.runMode);
  r.WholeNumber("goldLimit", a.goldLimit);
  r.Text("goldPassword", a.goldPassword);
  r.TextList("favoriteQueue", a.favoriteQueue);
  if (const Json* s = r.Get("settings")) {
    if (s->is_object()) a.settings = OrderedToSorted(*s);
    else r.Bad("settings", "object");
  }
  r.Text("gameUrl", a.gameUrl);
  if (const Json* pts = r.Get("autoclickPoints")) {
    if (!pts->is_array()) {
      r.Bad("autoclickPoints", "list");
    } else {
      bool badPoint = false;
      for (const auto& pj : *pts) {
        AutoClickPoint p;
        if (pj.is_object()) {
          JsonFields pr = AccountFields(pj);
          pr.Number("xPct", p.xPct);
          pr.Number("yPct", p.yPct);
          p.waitMs = 0;
          pr.WholeNumber("waitMs", p.waitMs);
          p.button.clear();
          pr.Text("button", p.button);
          if (!badPoint) r.Adopt(pr, "autoclickPoints");
          badPoint = badPoint || !pr.error().empty();
        } else if (!pj.is_null() && !badPoint) {
          r.Bad("autoclickPoints", "list of points");
          badPoint = true;
        }
        a.autoclickPoints.push_back(p);
      }
    }
  }
  r.WholeNumber("autoclickRepeat", a.autoclickRepeat);
  a.autoclickDefaultWaitMs = 0;
  r.WholeNumber("autoclickDefaultWaitMs", a.autoclickDefaultWaitMs);
  // Absent in older files: the default stays.
  r.WholeNumber("stuckMinutes", a.stuckMinutes);
  r.WholeNumber("ramLimitMb", a.ramLimitMb);
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!IsAccountKey(it.key())) a.extra[it.key()] = *it;
  return a;
}

}  // namespace

// All or nothing: one bad field fails the whole record. Null is not an error and gives a default
// AccountConfig, still to be completed by ensureAccountDefaults.
Result<AccountConfig> AccountFromJson(const Json& j) {
  if (j.is_null()) return AccountConfig{};
  if (!j.is_object()) return Fail("account record: expected an object");
  JsonFields r = AccountFields(j);
  AccountConfig a = ReadAccount(j, r);
  if (!r.error().empty()) return Fail(r.error());
  return a;
}

// Keeps what could be read and reports the rest. Names are appended to `badFields`, which is not
// cleared, so one list can gather several records. A value that is neither an object nor null adds
// one entry standing for the whole record.
AccountConfig AccountFromJsonTolerant(const Json& j, std::vector<std::string>& badFields) {
  if (!j.is_object()) {
    if (!j.is_null()) badFields.emplace_back("(bản ghi)");
    return AccountConfig{};
  }
  JsonFields r = AccountFields(j);
  AccountConfig a = ReadAccount(j, r);
  badFields.insert(badFields.end(), r.badKeys().begin(), r.badKeys().end());
  return a;
}

int AccountDepthInStateFile(const AccountConfig& a) {
  // The record's own lists and points reach two levels below it; settings and unknown
  // members reach as deep as they are.
  int below = 2;
  if (a.settings.is_object()) below = std::max(below, JsonDepth(a.settings));
  for (const auto& v : a.extra) below = std::max(below, JsonDepth(v));
  // The 1 is the record itself and `below` the deepest thing in it: settings of depth 4 give 2 + 1
  // + 4 = 7, and the result is never less than 5. Members of `extra` are measured one by one
  // because AccountToJson writes them straight into the record, so `extra` adds no level of its
  // own.
  return 2 + 1 + below;
}

}  // namespace vesk
