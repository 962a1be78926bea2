// The poll pass's many loopback GETs on Windows: each call on a thread of its own through the
// HTTP library (Winsock has no MSG_DONTWAIT and reports a refused loopback connect late, so
// the one-thread design of the Linux twin waits for a port of its own). Connections are not
// kept between calls; results reach `onDone` on the calling thread as each call ends.
#include "core/multi_http_get.h"

#include <winsock2.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <httplib.h>

namespace vesk {

HttpConnection::HttpConnection(HttpConnection&& o) noexcept : fd_(o.fd_), port_(o.port_) { o.fd_ = -1; }

HttpConnection& HttpConnection::operator=(HttpConnection&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    port_ = o.port_;
    o.fd_ = -1;
  }
  return *this;
}

void HttpConnection::Close() {
  if (fd_ >= 0) ::closesocket(static_cast<SOCKET>(fd_));
  fd_ = -1;
}

void HttpConnection::Reset(int fd, int port) {
  Close();
  fd_ = fd;
  port_ = port;
}

void MultiHttpGet(std::vector<HttpGetCall>& calls, std::chrono::milliseconds timeout,
                  const std::function<void(std::size_t, Result<HttpGetAnswer>)>& onDone) {
  struct Done {
    std::size_t index;
    Result<HttpGetAnswer> result;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Done> done;
  std::vector<std::thread> threads;
  threads.reserve(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    threads.emplace_back([&, i] {
      const HttpGetCall& call = calls[i];
      if (call.conn) call.conn->Close();
      httplib::Client cli("127.0.0.1", call.port);
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
      const auto usecs = std::chrono::duration_cast<std::chrono::microseconds>(timeout - secs);
      cli.set_connection_timeout(secs.count(), usecs.count());
      cli.set_read_timeout(secs.count(), usecs.count());
      cli.set_write_timeout(secs.count(), usecs.count());
      cli.set_keep_alive(false);
      httplib::Headers headers;
      for (const auto& [k, v] : call.headers) headers.emplace(k, v);
      auto res = cli.Get(call.target, headers);
      Result<HttpGetAnswer> r = res ? Result<HttpGetAnswer>(HttpGetAnswer{res->status, res->body})
                                    : Fail("GET 127.0.0.1:" + std::to_string(call.port) + call.target + ": " +
                                           httplib::to_string(res.error()));
      std::lock_guard lock(mu);
      done.push_back(Done{i, std::move(r)});
      cv.notify_one();
    });
  }
  for (std::size_t left = calls.size(); left > 0; --left) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !done.empty(); });
    Done d = std::move(done.front());
    done.pop_front();
    lock.unlock();
    onDone(d.index, std::move(d.result));
  }
  for (auto& t : threads) t.join();
}

}  // namespace vesk
