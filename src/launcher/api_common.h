#pragma once
// What every API route shares: registration, body reading, plain-text answers and password
// masking.
#include <initializer_list>
#include <optional>
#include <string>

#include <httplib.h>

#include "core/json.h"
#include "launcher/account.h"

namespace vesk {

// Stands for a stored password in every answer; a save that sends it back keeps the stored value.
inline constexpr const char* PASSWORD_MASK = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// Largest request body read; larger ones answer 413 unread.
inline constexpr size_t MAX_API_BODY = 1 << 20;

struct LauncherServer;

// A route's handler: the launcher, the request, the answer.
using ApiHandler = void (*)(LauncherServer&, const httplib::Request&, httplib::Response&);

// Serves `path` with `fn` for any method.
void ApiRoute(LauncherServer& s, httplib::Server& http, const char* path, ApiHandler fn);

// Answers `status` with a plain-text body.
void WritePlainText(httplib::Response& res, int status, const std::string& text);

// The body as one JSON object whose `textKeys` are texts (or absent/null); otherwise answers
// 400 with the reader's message and yields nothing.
std::optional<Json> ReadBodyObject(const httplib::Request& req, httplib::Response& res,
                                   std::initializer_list<const char*> textKeys);

// The account as answers show it: a set password replaced by the mask.
Json MaskedAccountJson(const AccountConfig& account);

// Answers 400 with the reason and yields false when `id` cannot be an account id.
bool CheckAccountId(const std::string& id, httplib::Response& res);

}  // namespace vesk
