// The timed-runs route: saving an account's or the batch's entries.
#include "core/http_json.h"
#include "launcher/api_common.h"
#include "launcher/api_routes.h"
#include "launcher/schedule_book.h"
#include "launcher/schedule_ticker.h"

namespace vesk {
namespace {

// Body: {"owner": "account", "accountId": "<id>", "entries": [...]} or {"owner": "batch", "entries": [...]}.
void HandleScheduleSave(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {"owner", "accountId"});
  if (!body) return;
  const std::string kind = JsonString(*body, "owner");
  ScheduleOwner owner = ScheduleOwner::Batch();
  if (kind == "account") {
    const std::string id = JsonString(*body, "accountId");
    if (!CheckAccountId(id, res)) return;
    if (!s.store->GetAccount(id)) return WritePlainText(res, 404, "tài khoản không tồn tại");
    owner = ScheduleOwner::Account(id);
  } else if (kind != "batch") {
    return WritePlainText(res, 400, "request body: owner must be \"account\" or \"batch\"");
  }
  const Json entries = body->contains("entries") ? (*body)["entries"] : Json::array();
  auto saved = SaveOwnerEntries(*s.store, owner, entries, WallSeconds(ReadScheduleClock().wall));
  if (!saved) return WriteJson(res, Json{{"ok", false}, {"error", saved.error().message}});
  WriteJson(res, Json{{"ok", true}, {"entries", *saved}, {"schedule", ScheduleStateJson(*s.store, ReadScheduleClock().wall)}});
}

}  // namespace

void RegisterScheduleRoutes(LauncherServer& s, httplib::Server& http) {
  InstallScheduleTicker(s);
  ApiRoute(s, http, "/api/schedule/save", HandleScheduleSave);
}

}  // namespace vesk
