#pragma once
// The request guard of the loopback HTTP servers: a per-run token and a loopback Host header.
// Other local programs and pages in any browser cannot drive the API without the token, and a
// name that merely resolves to loopback (DNS rebinding) is refused by the Host check.
#include <string>
#include <string_view>

#include <httplib.h>

namespace vesk {

inline constexpr const char* TOKEN_COOKIE = "vesk_token";
inline constexpr const char* TOKEN_HEADER = "X-Vesk-Token";

// A fresh random token (64 hex digits).
std::string NewToken();

// Compares in time that does not depend on where the texts differ.
bool TokensEqual(std::string_view a, std::string_view b);

// The value of cookie `name` in a Cookie header, or "".
std::string CookieValue(const std::string& cookieHeader, const std::string& name);

// True when the Host header is "127.0.0.1:<port>" or "localhost:<port>".
bool LoopbackHost(const httplib::Request& req, int port);

// True when there is no Origin header, or it is this server's own loopback origin.
bool LoopbackOriginOrNone(const httplib::Request& req, int port);

// True when the browser says the request was not made by a page of this very origin (nor typed
// by the user): a Sec-Fetch-Site other than "same-origin" or "none".
bool CrossSiteFetch(const httplib::Request& req);

// True when the request has a loopback Host, no foreign Origin, and carries `token` in the
// header, or in the cookie of a request that is not a cross-site fetch.
bool RequestAllowed(const httplib::Request& req, const std::string& token, int port);

// Answers 403 to every request under `pathPrefix` that RequestAllowed refuses; other paths
// pass. It takes the server's one pre-routing handler slot: nothing else may set it.
void InstallRequestGuard(httplib::Server& server, std::string token, int port,
                         std::string pathPrefix);

// The Set-Cookie value that hands the token to a browser.
std::string TokenCookie(const std::string& token);

}  // namespace vesk
