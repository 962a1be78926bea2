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

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
// A build without a TLS library (the Windows program for now) never talks plain HTTP to an
// https address: every request fails as a TLS connection failure.
class NoTlsClient : public httplib::ClientImpl {
 public:
  using httplib::ClientImpl::ClientImpl;

 protected:
  bool create_and_connect_socket(Socket&, httplib::Error& error) override {
    error = httplib::Error::SSLConnection;
    return false;
  }
  bool is_ssl() const override { return true; }
};
#endif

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
  auto slash = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, slash);
  u.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (u.target[0] != '/') u.target = "/" + u.target;
  if (auto hash = u.target.find('#'); hash != std::string::npos) u.target.resize(hash);
  if (authority.find('@') != std::string::npos) return Fail("địa chỉ không hợp lệ: " + url);
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return Fail("địa chỉ không hợp lệ: " + url);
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
    if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit))
      return Fail("địa chỉ không hợp lệ: " + url);
    u.port = std::stoi(portText);
    if (u.port < 1 || u.port > 65535) return Fail("địa chỉ không hợp lệ: " + url);
  }
  return u;
}

std::unique_ptr<httplib::ClientImpl> MakeUpdateClient(const UpdateUrl& url, const UpdateClientOptions& opt) {
  std::unique_ptr<httplib::ClientImpl> cli;
  if (url.scheme == "https") {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    auto ssl = std::make_unique<httplib::SSLClient>(url.host, url.port);
    ssl->enable_server_certificate_verification(true);
    if (!opt.caFile.empty()) ssl->set_ca_cert_path(opt.caFile.c_str());
    cli = std::move(ssl);
#else
    cli = std::make_unique<NoTlsClient>(url.host, url.port);
#endif
  } else {
    cli = std::make_unique<httplib::ClientImpl>(url.host, url.port);
  }
  cli->set_follow_location(false);
  cli->set_connection_timeout(opt.connectTimeout);
  cli->set_read_timeout(opt.readTimeout);
  cli->set_write_timeout(opt.readTimeout);
  return cli;
}

}  // namespace vesk
