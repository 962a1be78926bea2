#include "core/http_guard.h"

#include <sodium.h>

namespace vesk {

std::string NewToken() {
  if (sodium_init() < 0) std::abort();  // no safe randomness: nothing may start
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool TokensEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a.empty()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string CookieValue(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    size_t eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) {
      return std::string(part.substr(eq + 1));
    }
    pos = end + 1;
  }
  return "";
}

bool LoopbackHost(const httplib::Request& req, int port) {
  std::string host = req.get_header_value("Host");
  std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p;
}

bool LoopbackOriginOrNone(const httplib::Request& req, int port) {
  if (!req.has_header("Origin")) return true;
  std::string origin = req.get_header_value("Origin");
  std::string p = ":" + std::to_string(port);
  return origin == "http://127.0.0.1" + p || origin == "http://localhost" + p;
}

bool CrossSiteFetch(const httplib::Request& req) {
  if (!req.has_header("Sec-Fetch-Site")) return false;
  const std::string site = req.get_header_value("Sec-Fetch-Site");
  return site != "same-origin" && site != "none";
}

bool RequestAllowed(const httplib::Request& req, const std::string& token, int port) {
  if (!LoopbackHost(req, port)) return false;
  // Cookies do not tell ports apart, so a page served from another local port would carry the
  // token cookie too; the browser's Origin header says where the request really comes from.
  if (!LoopbackOriginOrNone(req, port)) return false;
  if (req.has_header(TOKEN_HEADER) && TokensEqual(req.get_header_value(TOKEN_HEADER), token)) return true;
  // A plain GET from a page on another local port (a link, an image) has no Origin, yet the
  // browser sends the cookie along; its Sec-Fetch-Site tells it did not come from our page.
  if (CrossSiteFetch(req)) return false;
  // Every Cookie header counts: a browser may split them.
  size_t n = req.get_header_value_count("Cookie");
  for (size_t i = 0; i < n; ++i) {
    if (TokensEqual(CookieValue(req.get_header_value("Cookie", i), TOKEN_COOKIE), token)) return true;
  }
  return false;
}

void InstallRequestGuard(httplib::Server& server, std::string token, int port, std::string pathPrefix) {
  server.set_pre_routing_handler(
      [token = std::move(token), port, prefix = std::move(pathPrefix)](const httplib::Request& req,
                                                                        httplib::Response& res) {
        if (req.path.rfind(prefix, 0) != 0 || RequestAllowed(req, token, port)) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = 403;
        res.set_content("forbidden\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      });
}

std::string TokenCookie(const std::string& token) {
  return std::string(TOKEN_COOKIE) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace vesk
