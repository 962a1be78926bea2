#pragma once
// JSON answers and any-method routes of the loopback HTTP servers.
#include <string>

#include <httplib.h>

#include "core/json.h"

namespace vesk {

// Status 200, "application/json; charset=utf-8", the JSON text and a line break.
void WriteJson(httplib::Response& res, const Json& body);

// Routes every HTTP method of `path` (matched exactly) to `handler`.
void HandleAnyMethod(httplib::Server& server, const std::string& path, httplib::Server::Handler handler);

}  // namespace vesk
