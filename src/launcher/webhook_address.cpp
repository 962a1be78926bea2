#include "launcher/webhook_address.h"

#include <algorithm>
#include <cctype>

namespace vesk {
namespace {

constexpr const char* MASK = "\u2022\u2022\u2022\u2022\u2022\u2022";
// A last path segment this long is taken for a key: many receivers keep theirs there
// (".../webhooks/<id>/<token>") instead of in the query. Words like "hook" or "notify" stay.
constexpr size_t KEY_SEGMENT_LENGTH = 16;

// `path` with its last segment masked when that segment is long enough to be a key.
std::string MaskKeySegment(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos || path.size() - slash - 1 < KEY_SEGMENT_LENGTH) return path;
  return path.substr(0, slash + 1) + MASK;
}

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
  if (!parsed) return "(địa chỉ webhook không hợp lệ)";
  const UpdateUrl& u = *parsed;
  std::string host = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
  const bool defaultPort = (u.scheme == "https" && u.port == 443) || (u.scheme == "http" && u.port == 80);
  std::string path = MaskKeySegment(u.target.substr(0, u.target.find('?')));
  return u.scheme + "://" + host + (defaultPort ? "" : ":" + std::to_string(u.port)) + path;
}

std::string MaskedWebhookAddress(const std::string& text) {
  if (text.empty()) return "";
  const auto q = text.find('?');
  // The path starts at the first slash after the host; none: an address without a path.
  const auto hostStart = text.find("://");
  const auto pathStart = text.find('/', hostStart == std::string::npos ? 0 : hostStart + 3);
  const auto pathEnd = std::min(q, text.find('#'));
  std::string out = text.substr(0, std::min(pathEnd, text.size()));
  if (pathStart != std::string::npos && pathStart < pathEnd)
    out = text.substr(0, pathStart) + MaskKeySegment(out.substr(pathStart));
  if (q != std::string::npos) return out + "?" + MASK;
  return out + (pathEnd == std::string::npos ? "" : text.substr(pathEnd));
}

}  // namespace vesk
