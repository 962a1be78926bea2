#include "launcher/worker_records.h"

#include "core/file_util.h"
#include "core/json_fields.h"

namespace vesk {
namespace {

// Record fields read strictly; the error names the record and the field.
JsonFields Fields(const Json& j, const char* record) {
  // Builds messages such as "sync request: settings must be an object" or "worker status:
  // recentLogs must be a list"; the vowel test picks the article. `record` is kept as a bare
  // pointer, so it must outlive the reader, as the string literals passed here do.
  return JsonFields(j, [record](const char* key, const char* want) {
    const bool vowel = std::string_view("aeiou").find(want[0]) != std::string_view::npos;
    return std::string(record) + ": " + key + " must be " + (vowel ? "an " : "a ") + want;
  });
}

}  // namespace

std::string WorkerRegistryPath(const std::string& baseDir, const std::string& accountId) {
  return JoinPath(JoinPath(baseDir, "webview_profiles"), "worker_" + accountId + ".json");
}

std::string SerializeWorkerRegistryFile(const WorkerRegistryFile& f) {
  Json j = Json::object();
  j["accountId"] = f.accountId;
  j["pid"] = f.pid;
  j["controlPort"] = f.controlPort;
  j["startedAt"] = f.startedAt;
  // Left out rather than written as "", so a worker without a token has no such key in its file.
  if (!f.token.empty()) j["token"] = f.token;
  return DumpJson(j, 1);
}

// Checks form only: a pid or port of 0 is accepted here, so a caller that needs a usable one must
// test for it.
Result<WorkerRegistryFile> ParseWorkerRegistryFile(std::string_view text) {
  auto j = ParseJson(text);
  if (!j) return Fail(j.error().message);
  if (!j->is_object()) return Fail("worker registry file: expected an object");
  WorkerRegistryFile f;
  JsonFields r = Fields(*j, "worker registry file");
  r.Text("accountId", f.accountId);
  r.Int("pid", f.pid);
  r.Int("controlPort", f.controlPort);
  r.Int("startedAt", f.startedAt);
  r.Text("token", f.token);
  if (!r.error().empty()) return Fail(r.error());
  return f;
}

Result<WorkerRegistryFile> ReadWorkerRegistryFile(const std::string& path) {
  auto text = ReadFile(path);
  if (!text) return Fail(text.error().message);
  return ParseWorkerRegistryFile(*text);
}

Result<void> WriteWorkerRegistryFile(const std::string& path, const WorkerRegistryFile& file) {
  return WriteFileAtomic(path, SerializeWorkerRegistryFile(file), 0600);
}

// An empty string is not sent, so the receiver cannot tell "set to empty" from "not given".
// `action` is the exception and is written even when empty.
Json WorkerSyncRequestToJson(const WorkerSyncRequest& req) {
  Json j = Json::object();
  j["action"] = req.action;
  auto text = [&j](const char* key, const std::string& v) {
    if (!v.empty()) j[key] = v;
  };
  text("mode", req.mode);
  text("url", req.url);
  text("goldPassword", req.goldPassword);
  text("username", req.username);
  text("password", req.password);
  text("characterName", req.characterName);
  text("displayName", req.displayName);
  // A null is treated like absent settings, since the reader accepts nothing but an object here.
  if (req.settings && !req.settings->is_null()) j["settings"] = *req.settings;
  if (req.account) j["account"] = AccountToJson(*req.account);
  return j;
}

Result<WorkerSyncRequest> WorkerSyncRequestFromJson(const Json& j) {
  if (!j.is_object()) return Fail("sync request: expected an object");
  WorkerSyncRequest req;
  JsonFields r = Fields(j, "sync request");
  r.Text("action", req.action);
  r.Text("mode", req.mode);
  r.Text("url", req.url);
  r.Text("goldPassword", req.goldPassword);
  r.Text("username", req.username);
  r.Text("password", req.password);
  r.Text("characterName", req.characterName);
  r.Text("displayName", req.displayName);
  if (const Json* s = r.Get("settings")) {
    if (s->is_object()) req.settings = *s;
    else r.Bad("settings", "object");
  }
  // Checked before the account is parsed, so a wrong type in a plain field is reported ahead of
  // any error inside the account.
  if (!r.error().empty()) return Fail(r.error());
  if (const Json* a = r.Get("account")) {
    auto acc = AccountFromJson(*a);
    if (!acc) return Fail(acc.error().message);
    req.account = std::move(*acc);
  }
  return req;
}

Json WorkerStatusToJson(const WorkerStatus& s) {
  Json j = Json::object();
  j["accountId"] = s.accountId;
  j["accountName"] = s.accountName;
  j["pid"] = s.pid;
  j["open"] = s.open;
  j["inWorld"] = s.inWorld;
  j["running"] = s.running;
  j["foregroundRunning"] = s.foregroundRunning;
  j["soulRunning"] = s.soulRunning;
  j["queueActive"] = s.queueActive;
  j["queueIndex"] = s.queueIndex;
  j["activeMode"] = s.activeMode;
  j["activeModeLabel"] = s.activeModeLabel;
  j["phase"] = s.phase;
  j["autoclickRunning"] = s.autoclickRunning;
  if (!s.autoclickPoints.empty()) j["autoclickPoints"] = AutoClickPointsToJson(s.autoclickPoints);
  j["gameUrl"] = s.gameUrl;
  j["charName"] = s.charName;
  j["charLevel"] = s.charLevel;
  j["charGold"] = s.charGold;
  if (!s.autoLoginUser.empty()) j["autoLoginUser"] = s.autoLoginUser;
  if (s.loginFailed) j["loginFailed"] = true;
  if (!s.finishedReason.empty()) j["finishedReason"] = s.finishedReason;
  if (!s.jobUnavailable.empty()) j["jobUnavailable"] = s.jobUnavailable;
  if (s.switchSeq) j["switchSeq"] = *s.switchSeq;
  if (s.liveCaptures) j["liveCaptures"] = *s.liveCaptures;
  if (s.stuck)
    j["stuck"] = Json{{"count", s.stuck->count}, {"job", s.stuck->job}, {"phase", s.stuck->phase}, {"at", s.stuck->at}};
  j["stats"] = s.stats.is_object() ? s.stats : Json::object();
  if (s.recentLogs) {
    Json logs = Json::array();
    for (const auto& l : *s.recentLogs) logs.push_back(Json{{"seq", l.seq}, {"time", l.time}, {"message", l.message}});
    j["recentLogs"] = std::move(logs);
  } else {
    j["recentLogs"] = nullptr;
  }
  j["updatedAt"] = s.updatedAt;
  if (!s.jobOutcomes.empty()) {
    Json outcomes = Json::array();
    for (const auto& o : s.jobOutcomes)
      outcomes.push_back(Json{{"job", o.job}, {"label", o.label}, {"outcome", o.outcome}, {"reason", o.reason}, {"at", o.at}});
    j["jobOutcomes"] = std::move(outcomes);
  }
  return j;
}

Result<WorkerStatus> WorkerStatusFromJson(const Json& j) {
  if (!j.is_object()) return Fail("worker status: expected an object");
  WorkerStatus s;
  JsonFields r = Fields(j, "worker status");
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
  if (const Json* pts = r.Get("autoclickPoints")) {
    auto acc = AccountFromJson(Json{{"autoclickPoints", *pts}});
    if (!acc) return Fail("worker status: " + acc.error().message);
    s.autoclickPoints = std::move(acc->autoclickPoints);
  }
  r.Text("gameUrl", s.gameUrl);
  r.Text("charName", s.charName);
  r.Int("charLevel", s.charLevel);
  r.Int("charGold", s.charGold);
  r.Text("autoLoginUser", s.autoLoginUser);
  r.Bool("loginFailed", s.loginFailed);
  r.Text("finishedReason", s.finishedReason);
  r.Text("jobUnavailable", s.jobUnavailable);
  if (const Json* seq = r.Get("switchSeq"); seq && !seq->is_null()) {
    int64_t v = 0;
    r.Int("switchSeq", v);
    s.switchSeq = v;
  }
  if (const Json* n = r.Get("liveCaptures"); n && !n->is_null()) {
    int64_t v = 0;
    r.Int("liveCaptures", v);
    s.liveCaptures = v;
  }
  if (const Json* stuck = r.Get("stuck")) {
    if (!stuck->is_object()) {
      r.Bad("stuck", "object");
    } else {
      JsonFields sr = Fields(*stuck, "worker status stuck");
      WorkerStuckStop stop;
      sr.Int("count", stop.count);
      sr.Text("job", stop.job);
      sr.Text("phase", stop.phase);
      sr.Int("at", stop.at);
      if (!sr.error().empty()) return Fail(sr.error());
      s.stuck = std::move(stop);
    }
  }
  if (const Json* st = r.Get("stats")) {
    if (st->is_object()) s.stats = *st;
    else r.Bad("stats", "object");
  }
  if (const Json* logs = r.Get("recentLogs")) {
    if (!logs->is_array()) {
      r.Bad("recentLogs", "list");
    } else {
      s.recentLogs.emplace();
      for (const auto& lj : *logs) {
        WorkerLogItem item;
        if (lj.is_object()) {
          JsonFields lr = Fields(lj, "worker log item");
          lr.Int("seq", item.seq);
          lr.Text("time", item.time);
          lr.Text("message", item.message);
          r.Adopt(lr);
        } else if (!lj.is_null()) {
          r.Bad("recentLogs", "list of log items");
        }
        s.recentLogs->push_back(std::move(item));
      }
    }
  }
  r.Int("updatedAt", s.updatedAt);
  if (const Json* outcomes = r.Get("jobOutcomes")) {
    if (!outcomes->is_array()) {
      r.Bad("jobOutcomes", "list");
    } else {
      for (const auto& oj : *outcomes) {
        if (!oj.is_object()) {
          r.Bad("jobOutcomes", "list of job outcomes");
          break;
        }
        WorkerJobOutcome o;
        JsonFields orr = Fields(oj, "worker job outcome");
        orr.Text("job", o.job);
        orr.Text("label", o.label);
        orr.Text("outcome", o.outcome);
        orr.Text("reason", o.reason);
        orr.Int("at", o.at);
        r.Adopt(orr);
        s.jobOutcomes.push_back(std::move(o));
      }
    }
  }
  if (!r.error().empty()) return Fail(r.error());
  return s;
}

Result<WorkerStatus> ParseWorkerStatus(std::string_view text) {
  auto j = ParseJson(text);
  if (!j) return Fail(j.error().message);
  return WorkerStatusFromJson(*j);
}

}  // namespace vesk
