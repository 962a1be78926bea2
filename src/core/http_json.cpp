/*
 * Answers with JSON text and binds one handler to a literal path under six methods, one
 * registration per method.
 */
#include "core/http_json.h"

#include <regex>

namespace vesk {

void WriteJson(httplib::Response& res, const Json& body) {
  res.status = 200;
  res.set_content(DumpJson(body) + "\n", "application/json; charset=utf-8");
}

void HandleAnyMethod(httplib::Server& server, const std::string& path, httplib::Server::Handler handler) {
  // Routes are patterns; the path is matched as plain text.
  std::string pattern = std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  // "/a.b" has become "/a\.b" here, so "/axb" does not match.
  server.Get(pattern, handler);
  server.Post(pattern, handler);
  server.Put(pattern, handler);
  server.Patch(pattern, handler);
  server.Delete(pattern, handler);
  server.Options(pattern, handler);
}

}  // namespace vesk
