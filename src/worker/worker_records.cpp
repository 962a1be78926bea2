/*
 * Turns the records shared by launcher, worker and page into JSON and, for those that are also
 * read, back into structs. A writer builds the object key by key and may leave out keys that hold
 * nothing. A reader first demands an object, then lets a FieldReader fill a struct that starts
 * with its defaults, so a missing key simply keeps its default. Type errors collect in the reader
 * and are looked at after the fields, where one turns the whole result into a failure. The
 * registry file functions wrap the same conversions in file access.
 */
#include "worker/worker_records.h"

#include "core/file_util.h"

namespace vesk {
namespace {

// Typed reads that note the first key of a wrong type; absent and null keys keep the value.
struct FieldReader {
  // Held by reference, so the parsed object must outlive the reader; the parsers here pass their
  // own argument.
  const Json& obj;
  // Empty means no wrong type so far. The reads return nothing, so a parser has to test this
  // before it hands out its struct.
  std::string error;

  // The pointer leads into obj and is valid only as long as that object is unchanged.
  const Json* Get(const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
  }
  // Later errors are dropped: with "pid" as text and "token" as a number, the registry reader
  // reports only field "pid": expected integer.
  void Bad(const char* key, const char* want) {
    if (error.empty()) error = std::string("field \"") + key + "\": expected " + want;
  }
  // A value of the wrong type leaves `out` as it was and records the error.
  void Text(const char* key, std::string& out) {
    if (const Json* v = Get(key)) {
      if (v->is_string()) out = v->get<std::string>();
      else Bad(key, "text");
    }
  }
  // Fractions are accepted and cut toward zero: 3.9 reads as 3 and -3.9 as -3. A number inside
  // quotes is an error.
  void Int(const char* key, int64_t& out) {
    if (const Json* v = Get(key)) {
      if (v->is_number_integer()) out = v->get<int64_t>();
      else if (v->is_number_float()) out = static_cast<int64_t>(v->get<double>());
      else Bad(key, "integer");
    }
  }
  // Strict: 0, 1 and "true" are errors, not booleans.
  void Bool(const char* key, bool& out) {
    if (const Json* v = Get(key)) {
      if (v->is_boolean()) out = v->get<bool>();
      else Bad(key, "boolean");
    }
  }
};

// Leaving the key out loses nothing, because the reader gives an absent text key its empty
// default.
void PutIfNonEmpty(Json& j, const char* key, const std::string& v) {
  if (!v.empty()) j[key] = v;
}

}  // namespace

std::string WorkerRegistryPath(const std::string& baseDir, const std::string& accountId) {
  return JoinPath(JoinPath(baseDir, "webview_profiles"), "worker_" + accountId + ".json");
}

Json WorkerRegistryToJson(const WorkerRegistryFile& f) {
  Json j = {{"accountId", f.accountId},
            {"pid", f.pid},
            {"controlPort", f.controlPort},
            {"startedAt", f.startedAt}};
  if (!f.token.empty()) j["token"] = f.token;
  return j;
}

Result<WorkerRegistryFile> WorkerRegistryFromJson(const Json& j) {
  if (!j.is_object()) return Fail("worker registry file: expected an object");
  WorkerRegistryFile f;
  FieldReader r{j, {}};
  r.Text("accountId", f.accountId);
  r.Int("pid", f.pid);
  // Int() writes an int64_t while controlPort is an int, so the value passes through a local; an
  // absent key leaves 0.
  int64_t port = 0;
  r.Int("controlPort", port);
  f.controlPort = static_cast<int>(port);
  r.Int("startedAt", f.startedAt);
  r.Text("token", f.token);
  if (!r.error.empty()) return Fail("worker registry file: " + r.error);
  return f;
}

// The first step that fails ends the read, and its error is passed on unchanged.
Result<WorkerRegistryFile> ReadWorkerRegistryFile(const std::string& path) {
  auto text = ReadFile(path);
  if (!text) return tl::unexpected(text.error());
  auto j = ParseJson(*text);
  if (!j) return tl::unexpected(j.error());
  return WorkerRegistryFromJson(*j);
}

Result<void> WriteWorkerRegistryFile(const std::string& path, const WorkerRegistryFile& file) {
  return WriteFileAtomic(path, DumpJson(WorkerRegistryToJson(file), 1), 0600);
}

Json WorkerSyncRequestToJson(const WorkerSyncRequest& req) {
  Json j = {{"action", req.action}};
  PutIfNonEmpty(j, "mode", req.mode);
  PutIfNonEmpty(j, "url", req.url);
  PutIfNonEmpty(j, "goldPassword", req.goldPassword);
  PutIfNonEmpty(j, "username", req.username);
  PutIfNonEmpty(j, "password", req.password);
  PutIfNonEmpty(j, "characterName", req.characterName);
  PutIfNonEmpty(j, "displayName", req.displayName);
  // An empty object is treated like no settings: {} writes no key and therefore reads back as an
  // unset optional.
  if (req.settings && req.settings->is_object() && !req.settings->empty()) j["settings"] = *req.settings;
  if (req.account) j["account"] = AccountToJson(*req.account, PasswordForm::Plain);
  return j;
}

Result<WorkerSyncRequest> WorkerSyncRequestFromJson(const Json& j) {
  if (!j.is_object()) return Fail("sync request: expected an object");
  WorkerSyncRequest req;
  FieldReader r{j, {}};
  r.Text("action", req.action);
  r.Text("mode", req.mode);
  r.Text("url", req.url);
  r.Text("goldPassword", req.goldPassword);
  r.Text("username", req.username);
  r.Text("password", req.password);
  r.Text("characterName", req.characterName);
  r.Text("displayName", req.displayName);
  if (const Json* s = r.Get("settings")) {
    // Here {} from a sender does set the optional, to an empty object; only an absent or null key
    // leaves it unset.
    if (s->is_object()) req.settings = *s;
    else r.Bad("settings", "object");
  }
  // Checked before the account is parsed, so a wrong plain field is reported ahead of an account
  // error.
  if (!r.error.empty()) return Fail("sync request: " + r.error);
  if (const Json* a = r.Get("account")) {
    auto acc = AccountFromJson(*a);
    // The account reader has its own error text, which is prefixed here instead of going through
    // Bad().
    if (!acc) return Fail("sync request: " + acc.error().message);
    req.account = std::move(*acc);
  }
  return req;
}

Json WorkerLogItemToJson(const WorkerLogItem& item) {
  return Json{{"seq", item.seq}, {"time", item.time}, {"message", item.message}};
}

// Only wrong types fail: {} reads as number 0 with empty time and message.
Result<WorkerLogItem> WorkerLogItemFromJson(const Json& j) {
  if (!j.is_object()) return Fail("log item: expected an object");
  WorkerLogItem item;
  FieldReader r{j, {}};
  r.Int("seq", item.seq);
  r.Text("time", item.time);
  r.Text("message", item.message);
  if (!r.error.empty()) return Fail("log item: " + r.error);
  return item;
}

Json AutoClickPointToJson(const AutoClickPoint& p) {
  return Json{{"xPct", p.xPct}, {"yPct", p.yPct}, {"waitMs", p.waitMs}, {"button", p.button}};
}

namespace {
Json PointsToJson(const std::vector<AutoClickPoint>& points) {
  // Made an array from the start, because a default Json is null and an empty list would stay
  // null. Callers that want null or no key for an empty list test for that themselves.
  Json a = Json::array();
  for (const auto& p : points) a.push_back(AutoClickPointToJson(p));
  return a;
}
}  // namespace

Json WorkerTaskToJson(const WorkerTask& t) {
  Json j = {{"accountId", t.accountId}, {"accountName", t.accountName}, {"cfg", t.cfg},
            {"autoclickRunning", t.autoclickRunning}};
  j["autoclickPoints"] = t.autoclickPoints.empty() ? Json(nullptr) : PointsToJson(t.autoclickPoints);
  j["autoclickRepeat"] = t.autoclickRepeat;
  j["actions"] = t.actions.empty() ? Json(nullptr) : Json(t.actions);
  return j;
}

Json WorkerStatusToJson(const WorkerStatus& s) {
  Json j = {{"accountId", s.accountId},
            {"accountName", s.accountName},
            {"pid", s.pid},
            {"open", s.open},
            {"inWorld", s.inWorld},
            {"running", s.running},
            {"foregroundRunning", s.foregroundRunning},
            {"soulRunning", s.soulRunning},
            {"queueActive", s.queueActive},
            {"queueIndex", s.queueIndex},
            {"activeMode", s.activeMode},
            {"activeModeLabel", s.activeModeLabel},
            {"phase", s.phase},
            {"autoclickRunning", s.autoclickRunning}};
  if (!s.autoclickPoints.empty()) j["autoclickPoints"] = PointsToJson(s.autoclickPoints);
  j["gameUrl"] = s.gameUrl;
  j["charName"] = s.charName;
  j["charLevel"] = s.charLevel;
  j["charGold"] = s.charGold;
  if (!s.autoLoginUser.empty()) j["autoLoginUser"] = s.autoLoginUser;
  if (s.loginFailed) j["loginFailed"] = true;
  if (!s.finishedReason.empty()) j["finishedReason"] = s.finishedReason;
  // Anything but an object is replaced with {}, since WorkerStatusFromJson refuses other types
  // under this key.
  j["stats"] = s.stats.is_object() ? s.stats : Json::object();
  // Starts as an array so that a status without log lines carries [] and not null.
  Json logs = Json::array();
  for (const auto& item : s.recentLogs) logs.push_back(WorkerLogItemToJson(item));
  j["recentLogs"] = std::move(logs);
  j["updatedAt"] = s.updatedAt;
  return j;
}

// Absent keys keep the struct's defaults, which are not all false or empty: {} reads as a status
// with `open` true.
Result<WorkerStatus> WorkerStatusFromJson(const Json& j) {
  if (!j.is_object()) return Fail("worker status: expected an object");
  WorkerStatus s;
  FieldReader r{j, {}};
  r.Text("accountId", s.accountId);
  r.Text("accountName", s.accountName);
  r.Int("pid", s.pid);
  r.Bool("open", s.open);
  r.Bool("inWorld", s.inWorld);
  r.Bool("running", s.running);
  r.Bool("foregroundRunning", s.foregroundRunning);
  r.Bool("soulRunning", s.soulRunning);
  r.Bool("queueActive", s.queueActive);
  r.Int("queueIndex", s.queueIndex);
  r.Text("activeMode", s.activeMode);
  r.Text("activeModeLabel", s.activeModeLabel);
  r.Text("phase", s.phase);
  r.Bool("autoclickRunning", s.autoclickRunning);
  r.Text("gameUrl", s.gameUrl);
  r.Text("charName", s.charName);
  r.Int("charLevel", s.charLevel);
  r.Int("charGold", s.charGold);
  r.Text("autoLoginUser", s.autoLoginUser);
  r.Bool("loginFailed", s.loginFailed);
  r.Text("finishedReason", s.finishedReason);
  r.Int("updatedAt", s.updatedAt);
  if (const Json* st = r.Get("stats")) {
    if (st->is_object()) s.stats = *st;
    else r.Bad("stats", "object");
  }
  if (const Json* pts = r.Get("autoclickPoints")) {
    // The points travel in the account record's own form; reuse its reader.
    auto acc = AccountFromJson(Json{{"autoclickPoints", *pts}});
    // Only the points are taken from this temporary account. If its reader fails, its message is
    // dropped and the error names the key instead.
    if (acc) s.autoclickPoints = acc->autoclickPoints;
    else r.Bad("autoclickPoints", "list of points");
  }
  if (const Json* logs = r.Get("recentLogs")) {
    if (!logs->is_array()) {
      r.Bad("recentLogs", "list");
    } else {
      for (const auto& lj : *logs) {
        auto item = WorkerLogItemFromJson(lj);
        if (!item) {
          // One bad item fails the whole status, so reading stops here. Bad() still keeps an
          // earlier field's error if there was one.
          r.Bad("recentLogs", "list of log items");
          break;
        }
        s.recentLogs.push_back(std::move(*item));
      }
    }
  }
  if (!r.error.empty()) return Fail("worker status: " + r.error);
  return s;
}

}  // namespace vesk
