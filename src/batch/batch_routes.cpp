#include "batch/batch_routes.h"

#include <sys/stat.h>

#include "batch/alt_list.h"
#include "batch/batch_config.h"
#include "batch/batch_manager.h"
#include "core/file_util.h"
#include "core/http_json.h"
#include "launcher/api_common.h"
#include "launcher/api_routes.h"
#include "launcher/schedule_ticker.h"
#include "launcher/supervisor.h"
#include "worker/text_case.h"

namespace vesk {
namespace {

// Requires `s.batch` to be set; RegisterBatchRoutes sees to that before it adds the routes.
BatchManager& Manager(LauncherServer& s) { return *s.batch; }

// Carries the outcome of a list read or write: the text is what the page should show, even when an
// error is set beside it.
struct ListFile {
  std::string path;
  std::string text;
  std::string error;  // why the text could not be read or written; empty when fine
};

ListFile ReadList(const std::string& baseDir, const std::string& path) {
  ListFile f{path, "", ""};
  if (auto refused = AltListLinkRefusal(baseDir, path, AltListAccess::Read)) {
    f.error = *refused;
    return f;
  }
  auto text = ReadFile(path);
  if (!text) return f;  // a missing list is an empty one
  // Sent as JSON, invalid bytes would come back as replacement characters and be saved so.
  if (!IsValidUtf8(*text)) {
    f.error = "Tệp " + path + " không phải văn bản UTF-8: hãy lưu lại tệp với mã hóa UTF-8.";
    return f;
  }
  f.text = std::move(*text);
  return f;
}

ListFile WriteList(const std::string& baseDir, const std::string& path, const std::string& text) {
  if (auto refused = AltListLinkRefusal(baseDir, path, AltListAccess::Write)) return {path, text, *refused};
  if (TrimSpace(text).empty()) {
    if (auto old = ReadFile(path); old && !TrimSpace(*old).empty())
      return {path, *old, "Không ghi danh sách trống đè lên " + path + "."};
  }
  // The list holds the alts' passwords: readable by the user only.
  if (auto w = WriteFileAtomic(path, text, 0600); !w)
    return {path, text, "Không lưu được " + path + ": " + w.error().message};
  ::chmod(path.c_str(), 0600);
  return {path, text, ""};
}

// Saves the configuration and, when the body has it, the list text; then reads the list.
// Answers nothing (and has written the error answer) when the body is unusable.
struct Saved {
  Json config;
  ListFile list;
};
std::optional<Saved> SaveFromBody(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {"fileContent", "goldPasswordFromAccount"});
  if (!body) return std::nullopt;
  Json config = body->contains("config") && (*body)["config"].is_object() ? (*body)["config"] : Json::object();
  // The page never holds a stored password: it names the account whose password to copy.
  if (auto from = JsonString(*body, "goldPasswordFromAccount"); !from.empty()) {
    std::string mine = JsonString(config, "goldPassword");
    if (mine.empty() || mine == PASSWORD_MASK) {
      bool storedSet = false;
      if (auto stored = s.store->GetBatchJson(); stored && stored->is_object())
        storedSet = !JsonString(*stored, "goldPassword").empty();
      if (mine.empty() || !storedSet)
        if (auto acc = s.store->GetAccount(from); acc && !acc->goldPassword.empty())
          config["goldPassword"] = acc->goldPassword;
    }
  }
  auto saved = SaveBatchConfig(*s.store, config);
  if (!saved) {
    WriteJson(res, Json{{"ok", false}, {"error", saved.error().message}});
    return std::nullopt;
  }
  const std::string path = ResolveBatchFilePath(s.baseDir, JsonString(*saved, "filePath"));
  auto content = body->find("fileContent");
  ListFile list = content != body->end() && content->is_string()
                      ? WriteList(s.baseDir, path, content->get<std::string>())
                      : ReadList(s.baseDir, path);
  return Saved{std::move(*saved), std::move(list)};
}

Json ConfigAnswer(LauncherServer& s, const Json& config, const ListFile& list) {
  const auto alts = ParseAltTextFile(list.text);
  Json j{{"ok", true},
         {"config", MaskedBatchConfig(config)},
         {"resolvedPath", list.path},
         {"fileContent", list.text},
         {"parsedCount", alts.size()},
         {"fileDigest", AltListDigest(alts)},
         {"batch", Manager(s).Snapshot(*s.store)}};
  if (!list.error.empty()) j["fileError"] = list.error;
  return j;
}

void HandleBatchConfig(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  if (req.method == "GET") {
    Json config = GetBatchConfig(*s.store);
    WriteJson(res, ConfigAnswer(s, config, ReadList(s.baseDir, ResolveBatchFilePath(s.baseDir, JsonString(config, "filePath")))));
    return;
  }
  auto saved = SaveFromBody(s, req, res);
  if (!saved) return;
  WriteJson(res, ConfigAnswer(s, saved->config, saved->list));
}

void HandleBatchStart(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto saved = SaveFromBody(s, req, res);
  if (!saved) return;
  if (!saved->list.error.empty()) {
    WriteJson(res, Json{{"ok", false}, {"error", saved->list.error}});
    return;
  }
  const auto alts = ParseAltTextFile(saved->list.text);
  if (auto err = Manager(s).Start(s, alts, saved->config, {saved->list.path, AltListDigest(alts)})) {
    WriteJson(res, Json{{"ok", false}, {"error", *err}});
    return;
  }
  WriteJson(res, Json{{"ok", true}, {"batch", Manager(s).Snapshot(*s.store)}});
}

// Stopping needs no valid body: if it is missing, malformed or has no boolean `closeWindows`, the
// batch still stops and the windows are not asked to close.
void HandleBatchStop(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  bool close = false;
  if (auto body = ParseJson(req.body); body && body->is_object())
    if (auto it = body->find("closeWindows"); it != body->end() && it->is_boolean()) close = it->get<bool>();
  Manager(s).Stop(s, close);
  WriteJson(res, Json{{"ok", true}, {"batch", Manager(s).Snapshot(*s.store)}});
}

// The log line and the broadcast come only after the reset succeeded; a failed one just returns
// its error.
void HandleBatchResetDone(LauncherServer& s, const httplib::Request&, httplib::Response& res) {
  if (auto r = ResetBatchDoneToday(*s.store); !r) {
    WriteJson(res, Json{{"ok", false}, {"error", r.error().message}});
    return;
  }
  s.store->AppendLogNoFile("batch", "Xoay vòng",
                           "🧹 [Xoay vòng .txt] Đã reset danh sách tự nhớ nick đã chạy xong hôm nay.");
  s.store->Broadcast("workers");
  WriteJson(res, Json{{"ok", true}, {"batch", Manager(s).Snapshot(*s.store)}});
}

// The clock's start: the stored settings and list file, as a start from the panel would save them.
std::optional<std::string> StartStoredBatch(LauncherServer& s) {
  const Json config = GetBatchConfig(*s.store);
  ListFile list = ReadList(s.baseDir, ResolveBatchFilePath(s.baseDir, JsonString(config, "filePath")));
  if (!list.error.empty()) return list.error;
  const auto alts = ParseAltTextFile(list.text);
  return Manager(s).Start(s, alts, config, {list.path, AltListDigest(alts)});
}

}  // namespace

void RegisterBatchRoutes(LauncherServer& server, httplib::Server& http) {
  if (!server.batch) server.batch = std::make_shared<BatchManager>();
  // The hooks reach each launcher's own manager; a launcher without one (no routes) is left alone.
  SetAfterPollPass("batch", [](LauncherServer& s) {
    if (s.batch) s.batch->Tick(s);
  });
  // The clock's stop closes the windows when the batch would close them at its end.
  SetScheduledBatch({[](LauncherServer& s) { return s.batch && s.batch->Active(); }, StartStoredBatch,
                     [](LauncherServer& s) {
                       if (s.batch) s.batch->Stop(s, JsonBool(GetBatchConfig(*s.store), "autoCloseDone", true));
                     }});
  SetBatchSnapshotSource([](LauncherServer& s) { return s.batch ? s.batch->Snapshot(*s.store) : Json(); });
  ApiRoute(server, http, "/api/batch/config", HandleBatchConfig);
  ApiRoute(server, http, "/api/batch/start", HandleBatchStart);
  ApiRoute(server, http, "/api/batch/stop", HandleBatchStop);
  ApiRoute(server, http, "/api/batch/reset_done", HandleBatchResetDone);
}

}  // namespace vesk
