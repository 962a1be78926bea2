#include "update/update_http.h"

#include <algorithm>
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif
#include <cctype>

namespace vesk {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

bool IsLoopbackHost(const std::string& host) {
  std::string h = Lower(host);
  if (h == "localhost" || h == "::1") return true;
  in_addr a{};
  return ::inet_pton(AF_INET, h.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

Result<UpdateUrl> ParseUpdateUrl(const std::string& url) {
  UpdateUrl u;
  auto sep = url.find("://");
  if (sep == std::string::npos) return Fail("địa chỉ không hợp lệ: " + url);
  u.scheme = Lower(url.substr(0, sep));
  std::string rest = url.substr(sep + 3);
  // The authority ends at the first of these characters, so "host?x=1" has no path and its target
  // becomes "/?x=1".
  auto slash = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, slash);
  u.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (u.target[0] != '/') u.target = "/" + u.target;
  // A fragment has meaning only on the client side and is not part of a request.
  if (auto hash = u.target.find('#'); hash != std::string::npos) u.target.resize(hash);
  if (authority.find('@') != std::string::npos) return Fail("địa chỉ không hợp lệ: " + url);
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return Fail("địa chỉ không hợp lệ: " + url);
    // "[::1]:8080" gives host "::1" and port text "8080"; the brackets keep the address's own
    // colons from being read as the port separator.
    u.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return Fail("địa chỉ không hợp lệ: " + url);
      portText = authority.substr(close + 2);
    }
  } else {
    auto colon = authority.find(':');
    u.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (u.host.empty()) return Fail("địa chỉ không hợp lệ: " + url);
  if (u.scheme != "https" && u.scheme != "http") return Fail("địa chỉ không hợp lệ: " + url);
  if (u.scheme == "http" && !IsLoopbackHost(u.host))
    return Fail("chỉ tải bản cập nhật qua HTTPS: " + url);
  u.port = u.scheme == "https" ? 443 : 80;
  if (!portText.empty()) {
    // At most five digits keeps std::stoi from overflowing; a value such as 99999 gets past this
    // and fails the range test below.
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit))
      return Fail("địa chỉ không hợp lệ: " + url);
    u.port = std::stoi(portText);
    if (u.port < 1 || u.port > 65535) return Fail("địa chỉ không hợp lệ: " + url);
  }
  return u;
}

std::unique_ptr<HttpsClient> MakeUpdateClient(const UpdateUrl& url, const UpdateClientOptions& opt) {
  return std::make_unique<HttpsClient>(HttpsEndpoint{url.scheme == "https", url.host, url.port},
                                       HttpsClientOptions{opt.caFile, opt.connectTimeout, opt.readTimeout});
}

}  // namespace vesk
