#pragma once
// Addresses and HTTP clients for the update site: HTTPS with certificate checks, plain HTTP
// only towards this machine (the local test sites).
#include <chrono>
#include <memory>
#include <string>

#include "core/result.h"
#include "platform/https_client.h"

namespace vesk {

struct UpdateUrl {
  std::string scheme;  // "https" or "http", lower case
  std::string host;    // without brackets
  int port = 0;
  std::string target;  // path and query, at least "/"
};

// Splits an absolute address. Only https, or http to a loopback host, is accepted.
Result<UpdateUrl> ParseUpdateUrl(const std::string& url);

// True for addresses on this machine (127.0.0.0/8, localhost, ::1).
bool IsLoopbackHost(const std::string& host);

struct UpdateClientOptions {
  std::string caFile;  // extra trust anchor (tests); empty: the system's store
  std::chrono::seconds connectTimeout{12};
  std::chrono::seconds readTimeout{12};
};

// A client for the scheme and host of `url`; redirects are never followed, certificates are
// always verified.
std::unique_ptr<HttpsClient> MakeUpdateClient(const UpdateUrl& url, const UpdateClientOptions& opt);

}  // namespace vesk
