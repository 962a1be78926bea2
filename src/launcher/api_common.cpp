/*
 * Wraps route handlers and gives them the shared steps of reading a body, checking an account id
 * and answering errors. The two checking helpers write the 400 answer themselves, so a handler
 * that gets nothing or false back must return without writing another.
 */
#include "launcher/api_common.h"

#include "core/http_json.h"

namespace vesk {

void ApiRoute(LauncherServer& s, httplib::Server& http, const char* path, ApiHandler fn) {
  // The launcher is captured by reference, so it has to outlive the routes registered here.
  HandleAnyMethod(http, path, [&s, fn](const httplib::Request& req, httplib::Response& res) { fn(s, req, res); });
}

void WritePlainText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

std::optional<Json> ReadBodyObject(const httplib::Request& req, httplib::Response& res,
                                   std::initializer_list<const char*> textKeys) {
  auto body = ParseJson(req.body);
  if (!body) {
    WritePlainText(res, 400, body.error().message);
    return std::nullopt;
  }
  if (!body->is_object()) {
    WritePlainText(res, 400, "request body: expected a JSON object");
    return std::nullopt;
  }
  // A null or missing key passes, so handlers must cope with an absent value: for key "id", {"id":
  // null} gets through and {"id": 5} answers 400.
  for (const char* key : textKeys) {
    auto it = body->find(key);
    if (it != body->end() && !it->is_null() && !it->is_string()) {
      WritePlainText(res, 400, std::string("request body: ") + key + " must be a text");
      return std::nullopt;
    }
  }
  return std::move(*body);
}

Json MaskedAccountJson(const AccountConfig& account) {
  Json j = AccountToJson(account);
  if (j.contains("goldPassword")) j["goldPassword"] = PASSWORD_MASK;
  return j;
}

bool CheckAccountId(const std::string& id, httplib::Response& res) {
  if (IsValidAccountId(id)) return true;
  WritePlainText(res, 400, InvalidAccountIdMessage(id));
  return false;
}

}  // namespace vesk
