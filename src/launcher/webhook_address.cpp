/*
 * Checks a webhook address and builds the two forms of it that may be shown. Parsing goes from
 * cheap text checks to ParseUpdateUrl, so each kind of mistake gets its own message for the
 * interface. The two display functions take raw text rather than a parsed address, which lets them
 * be used on a stored value that no longer parses.
 */
#include "launcher/webhook_address.h"

#include <algorithm>
#include <cctype>

namespace vesk {
namespace {

// Of fixed length, so the mask does not tell how long the query was.
constexpr const char* QUERY_MASK = "\u2022\u2022\u2022\u2022\u2022\u2022";

std::string LowerScheme(const std::string& text) {
  auto sep = text.find("://");
  std::string s = sep == std::string::npos ? "" : text.substr(0, sep);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

Result<WebhookAddress> ParseWebhookAddress(const std::string& text) {
  constexpr const char* RULE = "chỉ nhận https://… hoặc http:// tới chính máy này (127.0.0.1, localhost)";
  if (text.empty()) return Fail("Chưa nhập địa chỉ webhook.");
  // Taken as unsigned char: bytes of UTF-8 letters are above 0x7f and must not compare as
  // negative, below the space.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; }))
    return Fail("Địa chỉ webhook không được chứa khoảng trắng hay ký tự điều khiển.");
  const std::string scheme = LowerScheme(text);
  if (scheme != "https" && scheme != "http")
    return Fail("Địa chỉ webhook không hợp lệ: " + std::string(RULE) + ".");
  auto parsed = ParseUpdateUrl(text);
  if (!parsed) {
    // With an '@' the general rule is shown instead, as the host may not be the only problem.
    if (scheme == "http" && text.find('@') == std::string::npos)
      return Fail("Webhook qua http:// chỉ được gửi tới chính máy này; hãy dùng https://.");
    return Fail("Địa chỉ webhook không hợp lệ: " + std::string(RULE) + ".");
  }
  return WebhookAddress{text, *parsed};
}

std::string WebhookLogForm(const std::string& text) {
  auto parsed = ParseUpdateUrl(text);
  // The rejected text itself is not echoed, since it may still hold a secret.
  if (!parsed) return "(địa chỉ webhook không hợp lệ)";
  const UpdateUrl& u = *parsed;
  // An IPv6 host needs its brackets back, or its colons would run into the port: "::1" with port
  // 8080 gives "[::1]:8080".
  std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
  const bool defaultPort = (u.scheme == "https" && u.port == 443) || (u.scheme == "http" && u.port == 80);
  std::string path = u.target.substr(0, u.target.find('?'));
  return u.scheme + "://" + host + (defaultPort ? "" : ":" + std::to_string(u.port)) + path;
}

std::string MaskedWebhookAddress(const std::string& text) {
  if (text.empty()) return "";
  auto q = text.find('?');
  if (q == std::string::npos) return text;
  return text.substr(0, q + 1) + QUERY_MASK;
}

}  // namespace vesk
