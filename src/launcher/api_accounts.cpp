// The account routes: save, delete, copy to other accounts, import from a share code.
#include <algorithm>
#include <cctype>

#include "core/http_json.h"
#include "launcher/api_common.h"
#include "launcher/api_routes.h"
#include "launcher/schedule_book.h"
#include "launcher/supervisor.h"

namespace vesk {
namespace {

std::string TrimSpaces(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\v\f");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

// The scheme, host and port of an address, lower-cased: what decides whose page it is.
std::string AddressOrigin(const std::string& url) {
  std::string u = NormalizeGameURL(url);
  size_t sep = u.find("://");
  if (sep == std::string::npos) return "";
  size_t start = sep + 3;
  size_t end = u.find_first_of("/?#", start);
  std::string authority = u.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string origin = u.substr(0, sep) + "://" + authority;
  std::transform(origin.begin(), origin.end(), origin.begin(), [](unsigned char c) { return std::tolower(c); });
  return origin;
}

bool IsPresetAddress(const std::string& url) {
  std::string origin = AddressOrigin(url);
  for (const auto& p : GameServerPresets())
    if (AddressOrigin(p.url) == origin) return true;
  return false;
}

// Hands the stored record to the account's open game window, if any.
void PushAccountToWorker(LauncherServer& s, const AccountConfig& stored) {
  WorkerSyncRequest cmd;
  cmd.account = stored;
  (void)sendToWorker(s, stored.id, cmd);
}

void HandleAccountSave(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {});
  if (!body) return;
  auto account = AccountFromJson(*body);
  if (!account) return WritePlainText(res, 400, account.error().message);
  std::string id = TrimSpaces(account->id);
  if (!id.empty() && !CheckAccountId(id, res)) return;
  auto old = id.empty() ? std::nullopt : s.store->GetAccount(id);
  // The interface only ever saw the mask; the stored password stays, unless it was the practice
  // demo's and the address left the practice world. A new account on that address knows it.
  if (account->goldPassword == PASSWORD_MASK)
    account->goldPassword = old ? GoldPasswordForAddress(*old, account->gameUrl) : "";
  else if (!old && account->goldPassword.empty())
    account->goldPassword = PracticeGoldPassword(account->gameUrl);
  auto stored = s.store->UpsertAccount(std::move(*account));
  if (!stored) return WritePlainText(res, 400, stored.error().message);
  PushAccountToWorker(s, *stored);
  WriteJson(res, Json{{"ok", true}, {"account", MaskedAccountJson(*stored)}});
}

void HandleAccountDelete(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {"id"});
  if (!body) return;
  std::string id = JsonString(*body, "id");
  if (!CheckAccountId(id, res)) return;
  WorkerSyncRequest cmd;
  cmd.action = "close_window";
  (void)sendToWorker(s, id, cmd);
  auto removed = s.store->DeleteAccount(id);
  if (!removed) return WriteJson(res, Json{{"ok", false}, {"error", removed.error().message}});
  // A later account of the same id must not inherit its timed runs.
  if (*removed) {
    if (auto dropped = RemoveAccountSchedule(*s.store, id); !dropped)
      return WriteJson(res, Json{{"ok", false}, {"error", dropped.error().message}});
  }
  WriteJson(res, Json{{"ok", *removed}});
}

void HandleAccountCopy(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {"sourceId", "targetId"});
  if (!body) return;
  std::string sourceId = JsonString(*body, "sourceId");
  std::string targetId = JsonString(*body, "targetId");
  if (!CheckAccountId(sourceId, res)) return;
  if (!targetId.empty() && targetId != "all" && !CheckAccountId(targetId, res)) return;
  auto source = s.store->GetAccount(sourceId);
  if (!source) return WritePlainText(res, 404, "không tìm thấy tài khoản nguồn");
  // The settings go through their JSON form so the target never shares the source's objects.
  const std::string settingsText = DumpJson(SortedToOrdered(source->settings));
  int copied = 0;
  for (const auto& target : s.store->SortedAccounts()) {
    if (target.id == source->id) continue;
    if (targetId != "all" && target.id != targetId) continue;
    AccountConfig next = target;
    next.queue = source->queue;
    next.queueIndex = 0;
    next.queueActive = false;
    next.runMode = source->runMode;
    next.goldLimit = source->goldLimit;
    next.ramLimitMb = source->ramLimitMb;
    next.gameUrl = source->gameUrl;
    next.goldPassword = GoldPasswordForAddress(target, next.gameUrl);
    next.autoclickPoints = source->autoclickPoints;
    next.autoclickRepeat = source->autoclickRepeat;
    auto settings = ParseJson(settingsText);
    next.settings = settings && settings->is_object() ? OrderedToSorted(*settings) : SortedJson::object();
    auto stored = s.store->UpsertAccount(std::move(next));
    if (!stored) continue;
    PushAccountToWorker(s, *stored);
    ++copied;
  }
  WriteJson(res, Json{{"ok", true}, {"copied", copied}});
}

void HandleAccountImportShare(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {"code"});
  if (!body) return;
  const std::string code = TrimSpaces(JsonString(*body, "code"));
  const Json badCode{{"ok", false}, {"error", "Mã chia sẻ không đúng định dạng JSON cấu hình Vesk VIP."}};
  auto parsed = ParseJson(code);
  if (!parsed || !parsed->is_object()) return WriteJson(res, badCode);
  auto account = AccountFromJson(*parsed);
  if (!account) return WriteJson(res, badCode);
  account->id.clear();
  if (TrimSpaces(account->name).empty()) account->name = "Tài khoản chia sẻ";
  // A code comes from someone else: it sets no password of ours. Its address is kept, but
  // one outside the known servers is named in the answer, so the user sees where the
  // account will log in before opening it (the host shown is the real one, past any user part).
  account->goldPassword.clear();
  std::string note;
  if (!TrimSpaces(account->gameUrl).empty() && !IsPresetAddress(account->gameUrl)) {
    note = "Mã chia sẻ dùng địa chỉ game riêng " + AddressOrigin(account->gameUrl) +
           " (không thuộc máy chủ có sẵn): tài khoản giữ địa chỉ này như Server tùy chỉnh.";
  }
  auto stored = s.store->UpsertAccount(std::move(*account));
  if (!stored) return WriteJson(res, Json{{"ok", false}, {"error", stored.error().message}});
  Json out{{"ok", true}, {"account", MaskedAccountJson(*stored)}};
  if (!note.empty()) {
    out["note"] = note;
    out["customAddress"] = true;
  }
  WriteJson(res, out);
}

}  // namespace

void RegisterAccountRoutes(LauncherServer& s, httplib::Server& http) {
  ApiRoute(s, http, "/api/account/save", HandleAccountSave);
  ApiRoute(s, http, "/api/account/delete", HandleAccountDelete);
  ApiRoute(s, http, "/api/account/copy", HandleAccountCopy);
  ApiRoute(s, http, "/api/account/import_share", HandleAccountImportShare);
}

}  // namespace vesk
