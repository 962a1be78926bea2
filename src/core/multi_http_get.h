#pragma once
// Many HTTP GETs to loopback ports from one thread: every request is written at once and the
// sockets are waited on together. A pass over dozens of local servers then costs about one
// round trip plus each server's own time, instead of a thread hand-off per request.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vesk {

// A kept connection to one loopback port; closed when it goes.
class HttpConnection {
 public:
  HttpConnection() = default;
  ~HttpConnection() { Close(); }
  HttpConnection(HttpConnection&& o) noexcept;
  HttpConnection& operator=(HttpConnection&& o) noexcept;
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Port() const { return port_; }
  void Close();

  // Adopts `fd`, connected to `port`; used by the client only.
  void Reset(int fd, int port);
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct HttpGetCall {
  // Kept from call to call: used when it is open to `port`, opened afresh otherwise, closed
  // when the call fails or the server asks for it.
  HttpConnection* conn = nullptr;
  int port = 0;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpGetAnswer {
  int status = 0;
  std::string body;
};

// Runs every call at once; each attempt has `timeout` for connect, request and whole answer.
// A kept connection the server closed before answering (it went idle, or the server let it go)
// earns one more attempt on a new connection; a server that does not answer does not.
// `onDone(i, result)` runs on this thread as call `i` ends, while the others are still going.
void MultiHttpGet(std::vector<HttpGetCall>& calls, std::chrono::milliseconds timeout,
                  const std::function<void(std::size_t, Result<HttpGetAnswer>)>& onDone);

}  // namespace vesk
