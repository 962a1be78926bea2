// Outgoing calls through cpp-httplib, with OpenSSL for https.
#include "platform/https_client.h"

#include <atomic>

namespace vesk {

struct HttpsClient::Impl {
  // Holds either client: SSLClient derives from ClientImpl, so the calls below need not know
  // whether TLS is in use.
  std::unique_ptr<httplib::ClientImpl> cli;
  // Atomic because Stop() may run on another thread; once set it is never cleared, so the client
  // cannot be used again.
  std::atomic<bool> stopped{false};
};

HttpsClient::HttpsClient(HttpsEndpoint endpoint, HttpsClientOptions options) : impl_(std::make_unique<Impl>()) {
  if (endpoint.tls) {
    auto ssl = std::make_unique<httplib::SSLClient>(endpoint.host, endpoint.port);
    ssl->enable_server_certificate_verification(true);
    if (!options.caFile.empty()) ssl->set_ca_cert_path(options.caFile.c_str());
    impl_->cli = std::move(ssl);
  } else {
    impl_->cli = std::make_unique<httplib::ClientImpl>(endpoint.host, endpoint.port);
  }
  auto& cli = *impl_->cli;
  cli.set_follow_location(false);
  cli.set_connection_timeout(options.connectTimeout);
  cli.set_read_timeout(options.readTimeout);
  cli.set_write_timeout(options.readTimeout);
}

HttpsClient::~HttpsClient() = default;

namespace {

httplib::Headers ToHeaders(const HttpsHeaders& headers) {
  // A multimap, so a name given twice is sent twice.
  httplib::Headers out;
  for (const auto& [k, v] : headers) out.emplace(k, v);
  return out;
}

}  // namespace

HttpsResult<int> HttpsClient::Get(const std::string& target, const HttpsHeaders& headers,
                                  const std::function<bool(int)>& onStatus,
                                  const std::function<bool(const char*, size_t)>& onData) {
  if (impl_->stopped) return tl::unexpected(HttpsFailure::Canceled);
  auto res = impl_->cli->Get(
      target, ToHeaders(headers), [&](const httplib::Response& r) { return onStatus(r.status); },
      [&](const char* data, size_t len) { return onData(data, len); });
  // A connection cut by Stop() can surface as an ordinary read or connection error, so the flag
  // decides first; a callback returning false keeps the library's own error.
  if (!res) return tl::unexpected(impl_->stopped ? HttpsFailure::Canceled : res.error());
  // Any status counts as success here: a 404 or an unfollowed 302 comes back as that number.
  return res->status;
}

HttpsResult<HttpsAnswer> HttpsClient::Post(const std::string& target, const HttpsHeaders& headers,
                                           const std::string& body, const std::string& contentType,
                                           size_t maxAnswerBytes) {
  if (impl_->stopped) return tl::unexpected(HttpsFailure::Canceled);
  auto res = impl_->cli->Post(target, ToHeaders(headers), body, contentType);
  if (!res) return tl::unexpected(impl_->stopped ? HttpsFailure::Canceled : res.error());
  HttpsAnswer a{res->status, std::move(res->body)};
  // Trims only after the whole answer has arrived: with a limit of 4, "abcdef" becomes "abcd",
  // with no sign of the cut.
  if (a.body.size() > maxAnswerBytes) a.body.resize(maxAnswerBytes);
  return a;
}

void HttpsClient::Stop() {
  // Set before the connection is cut, so that the call it breaks finds the flag and answers
  // Canceled.
  impl_->stopped = true;
  impl_->cli->stop();
}

}  // namespace vesk
