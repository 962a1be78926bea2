#pragma once
// The program's outgoing calls to other machines (the update site, webhooks): certificates are
// always checked against the system's store, redirects are never followed. Plain HTTP is meant
// for addresses on this machine only; callers check that before they make a client.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <tl/expected.hpp>

namespace vesk {

struct HttpsEndpoint {
  bool tls = true;   // https; false: plain http
  std::string host;  // a name or an address, without brackets
  int port = 443;
};

struct HttpsClientOptions {
  // An extra trust anchor (a PEM file, for tests); empty: the system's store alone. The
  // Windows client has no such anchor and ignores it.
  std::string caFile;
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(12)};
  // Each wait for the other side: the answer's start, every piece of its body, and sending.
  std::chrono::milliseconds readTimeout{std::chrono::seconds(12)};
};

using HttpsHeaders = std::vector<std::pair<std::string, std::string>>;

// Why a call got no (whole) answer, in the HTTP library's words on every system, so one text
// table serves them all. A callback that stopped the transfer, or Stop(), gives Canceled.
using HttpsFailure = httplib::Error;

template <typename T>
using HttpsResult = tl::expected<T, HttpsFailure>;

struct HttpsAnswer {
  int status = 0;
  std::string body;
};

class HttpsClient {
 public:
  HttpsClient(HttpsEndpoint endpoint, HttpsClientOptions options);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // GETs `target` (path and query): `onStatus` sees the status once the headers are in (false:
  // read no body), then `onData` gets the body piece by piece (false: stop there). Yields the
  // status once the whole body has been read.
  HttpsResult<int> Get(const std::string& target, const HttpsHeaders& headers,
                       const std::function<bool(int status)>& onStatus,
                       const std::function<bool(const char* data, size_t size)>& onData);

  // POSTs `body`; the answer's body is kept up to `maxAnswerBytes`, the rest read and dropped.
  HttpsResult<HttpsAnswer> Post(const std::string& target, const HttpsHeaders& headers, const std::string& body,
                                const std::string& contentType, size_t maxAnswerBytes = 64 << 10);

  // From any thread: ends the call under way, which answers Canceled, and refuses later ones.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk
