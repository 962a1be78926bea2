// The one-thread GET client against real loopback servers: the library's server for the plain
// keep-alive path, and a raw socket server scripted to answer slowly, drop a kept connection,
// stop half-way or never answer.
#include "core/multi_http_get.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The few socket calls the scripted server makes, on both targets.
#ifdef _WIN32
using Sock = SOCKET;
constexpr Sock NO_SOCK = INVALID_SOCKET;
void CloseSock(Sock s) { ::closesocket(s); }
void StopListening(Sock s) { ::shutdown(s, SD_BOTH), ::closesocket(s); }
int PollOne(Sock s, int ms) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, ms);
}
constexpr int NO_SIGNAL = 0;
#else
using Sock = int;
constexpr Sock NO_SOCK = -1;
void CloseSock(Sock s) { ::close(s); }
void StopListening(Sock s) { ::shutdown(s, SHUT_RDWR); }
int PollOne(Sock s, int ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, ms);
}
constexpr int NO_SIGNAL = MSG_NOSIGNAL;
#endif

// A loopback server that hands each request head to `script(fd, connection, request)`; the
// script writes what it likes and answers whether the connection stays open. On `port`, or on
// one the system picks.
class RawServer {
 public:
  using Script = std::function<bool(Sock fd, int conn, int req)>;
  explicit RawServer(Script script, int atPort = 0) : script_(std::move(script)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(atPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~RawServer() {
    stop_ = true;
    StopListening(listen_);
    acceptor_.join();
    for (auto& t : conns_) t.join();
#ifndef _WIN32
    CloseSock(listen_);
#endif
  }
  int Connections() const { return accepted_.load(); }

  int port = 0;

 private:
  void AcceptLoop() {
    while (!stop_) {
      Sock fd = ::accept(listen_, nullptr, nullptr);
      if (fd == NO_SOCK || stop_) {
        if (fd != NO_SOCK) CloseSock(fd);
        return;
      }
      int n = accepted_.fetch_add(1);
      conns_.emplace_back([this, fd, n] { Serve(fd, n); });
    }
  }
  void Serve(Sock fd, int conn) {
    std::string buf;
    for (int req = 0; !stop_;) {
      size_t end = buf.find("\r\n\r\n");
      if (end != std::string::npos) {
        buf.erase(0, end + 4);
        if (!script_(fd, conn, req++)) break;
        continue;
      }
      if (PollOne(fd, 50) == 0) continue;
      char chunk[4096];
      const int n = static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
      if (n <= 0) break;
      buf.append(chunk, static_cast<size_t>(n));
    }
    CloseSock(fd);
  }

  Script script_;
  Sock listen_ = NO_SOCK;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> conns_;
};

void Send(Sock fd, const std::string& text) {
  (void)::send(fd, text.data(), static_cast<int>(text.size()), NO_SIGNAL);
}

std::string Answer(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// Runs the calls and returns their results by index.
std::vector<Result<HttpGetAnswer>> RunAll(std::vector<HttpGetCall>& calls, std::chrono::milliseconds timeout,
                                          std::vector<size_t>* order = nullptr) {
  std::vector<Result<HttpGetAnswer>> out(calls.size(), Fail("not run"));
  MultiHttpGet(calls, timeout, [&](size_t i, Result<HttpGetAnswer> r) {
    out[i] = std::move(r);
    if (order) order->push_back(i);
  });
  return out;
}

TEST(MultiHttpGet, ManyLibraryServersAtOnceOverKeptConnections) {
  struct Served {
    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::mutex mu;
    std::set<int> peers;  // client ports seen: one per connection
  };
  std::vector<std::unique_ptr<Served>> servers;
  for (int i = 0; i < 8; ++i) {
    auto s = std::make_unique<Served>();
    s->http.Get("/status", [srv = s.get(), i](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(srv->mu);
        srv->peers.insert(req.remote_port);
      }
      res.set_content("n=" + std::to_string(i) + " since=" + req.get_param_value("since") + " token=" +
                          req.get_header_value("X-Vesk-Token"),
                      "application/json");
    });
    s->port = s->http.bind_to_any_port("127.0.0.1");
    s->thread = std::thread([srv = s.get()] { srv->http.listen_after_bind(); });
    servers.push_back(std::move(s));
  }
  std::vector<HttpConnection> conns(servers.size());
  for (int round = 0; round < 3; ++round) {
    std::vector<HttpGetCall> calls;
    for (size_t i = 0; i < servers.size(); ++i)
      calls.push_back({&conns[i], servers[i]->port, "/status?since=" + std::to_string(round), {{"X-Vesk-Token", "t" + std::to_string(i)}}});
    auto out = RunAll(calls, 5s);
    for (size_t i = 0; i < servers.size(); ++i) {
      ASSERT_TRUE(out[i]) << out[i].error().message;
      EXPECT_EQ(out[i]->status, 200);
      EXPECT_EQ(out[i]->body, "n=" + std::to_string(i) + " since=" + std::to_string(round) + " token=t" + std::to_string(i));
      EXPECT_TRUE(conns[i].IsOpen());
    }
  }
  conns.clear();  // the library's server waits on an idle kept connection before it stops
  for (auto& s : servers) {
    {
      std::lock_guard lock(s->mu);
      EXPECT_EQ(s->peers.size(), 1u) << "every round on the one kept connection";
    }
    s->http.stop();
    s->thread.join();
  }
}

TEST(MultiHttpGet, AnswerShapes) {
  struct Case {
    const char* name;
    std::string wire;  // the whole answer to the first request, then the server closes
    bool ok;
    std::string body;
    bool keptOpen;
  };
  const std::vector<Case> cases = {
      {"content length", Answer("{\"a\":1}"), true, "{\"a\":1}", true},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n", true,
       "abcde", true},
      {"asks to close", Answer("bye", "Connection: close\r\n"), true, "bye", false},
      {"no length, runs to the close", "HTTP/1.0 200 OK\r\n\r\nall of it", true, "all of it", false},
      {"non-200 is still an answer", "HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno", true, "no", true},
      {"partial body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten..", false, "", false},
      {"partial head", "HTTP/1.1 200 OK\r\nContent-Le", false, "", false},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, "", false},
      {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server sends the answer and then holds the connection until the client is done, or
    // closes it at once when the answer is meant to run to the close or stop short.
    const bool closes = !c.ok || !c.keptOpen;
    RawServer server([&](Sock fd, int, int) {
      Send(fd, c.wire);
      if (closes) return false;
      std::this_thread::sleep_for(100ms);
      return false;
    });
    HttpConnection conn;
    std::vector<HttpGetCall> calls{{&conn, server.port, "/status", {}}};
    auto out = RunAll(calls, 5s);
    ASSERT_EQ(static_cast<bool>(out[0]), c.ok) << (out[0] ? out[0]->body : out[0].error().message);
    if (c.ok) {
      EXPECT_EQ(out[0]->body, c.body);
    }
    EXPECT_EQ(conn.IsOpen(), c.keptOpen);
    EXPECT_EQ(server.Connections(), 1) << "an answer that stopped short is not asked again";
  }
}

TEST(MultiHttpGet, KeptConnectionClosedByTheServerIsRetriedOnceOnANewOne) {
  // The first connection answers once, then drops the next request unanswered; later ones answer.
  RawServer server([](Sock fd, int conn, int req) {
    if (conn == 0 && req == 1) return false;
    Send(fd, Answer("c" + std::to_string(conn) + "r" + std::to_string(req)));
    return true;
  });
  HttpConnection conn;
  std::vector<HttpGetCall> calls{{&conn, server.port, "/status", {}}};
  auto first = RunAll(calls, 5s);
  ASSERT_TRUE(first[0]);
  EXPECT_EQ(first[0]->body, "c0r0");
  auto second = RunAll(calls, 5s);
  ASSERT_TRUE(second[0]) << second[0].error().message;
  EXPECT_EQ(second[0]->body, "c1r0");
  EXPECT_EQ(server.Connections(), 2);
}

TEST(MultiHttpGet, WorkerStartedAgainOnTheSamePortIsAskedOnANewConnection) {
  // The first server goes, and its kept connection with it; a new one takes the same port. The
  // next call must reach the new server, not fail on the old connection nor wait on it.
  HttpConnection conn;
  int port = 0;
  {
    RawServer first([](Sock fd, int, int) {
      Send(fd, Answer("first"));
      return true;
    });
    port = first.port;
    std::vector<HttpGetCall> calls{{&conn, port, "/status", {}}};
    auto out = RunAll(calls, 5s);
    ASSERT_TRUE(out[0]) << out[0].error().message;
    EXPECT_EQ(out[0]->body, "first");
    EXPECT_TRUE(conn.IsOpen());
  }
  RawServer second(
      [](Sock fd, int conn, int req) {
        Send(fd, Answer("second c" + std::to_string(conn) + "r" + std::to_string(req)));
        return true;
      },
      port);
  ASSERT_EQ(second.port, port);
  std::vector<HttpGetCall> calls{{&conn, port, "/status", {}}};
  for (int round = 0; round < 2; ++round) {
    auto out = RunAll(calls, 5s);
    ASSERT_TRUE(out[0]) << out[0].error().message;
    EXPECT_EQ(out[0]->body, "second c0r" + std::to_string(round)) << "kept again from the new server on";
  }
  EXPECT_EQ(second.Connections(), 1);
}

TEST(MultiHttpGet, RetryIsOnlyOnceAndOnlyForAKeptConnection) {
  // Every request after the first on any connection goes unanswered and closed; a fresh
  // connection's first request is closed too.
  RawServer server([](Sock fd, int conn, int req) {
    if (conn == 0 && req == 0) {
      Send(fd, Answer("ok"));
      return true;
    }
    return false;
  });
  HttpConnection conn;
  std::vector<HttpGetCall> calls{{&conn, server.port, "/status", {}}};
  ASSERT_TRUE(RunAll(calls, 5s)[0]);
  auto out = RunAll(calls, 5s);
  EXPECT_FALSE(out[0]);
  EXPECT_EQ(server.Connections(), 2) << "the kept one and one retry, no more";
  EXPECT_FALSE(conn.IsOpen());
  // A new connection that is closed unanswered is a failure at once, with no retry.
  auto fresh = RunAll(calls, 5s);
  EXPECT_FALSE(fresh[0]);
  EXPECT_EQ(server.Connections(), 3);
}

TEST(MultiHttpGet, SilentServerTimesOutWithoutHoldingUpTheOthers) {
  std::atomic<bool> release{false};
  RawServer silent([&](Sock, int, int) {
    while (!release) std::this_thread::sleep_for(10ms);
    return false;
  });
  RawServer slow([](Sock fd, int, int) {
    std::this_thread::sleep_for(150ms);
    Send(fd, Answer("slow"));
    return true;
  });
  RawServer fast([](Sock fd, int, int) {
    Send(fd, Answer("fast"));
    return true;
  });
  // A port nothing listens on: bind one, note it, close it.
  int refusedPort;
  {
    RawServer gone([](Sock, int, int) { return false; });
    refusedPort = gone.port;
  }
  std::vector<HttpConnection> conns(4);
  std::vector<HttpGetCall> calls{{&conns[0], silent.port, "/status", {}},
                                 {&conns[1], slow.port, "/status", {}},
                                 {&conns[2], fast.port, "/status", {}},
                                 {&conns[3], refusedPort, "/status", {}}};
  std::vector<size_t> order;
  const auto t0 = Clock::now();
  auto out = RunAll(calls, 1500ms, &order);
  const auto took = Clock::now() - t0;
  release = true;
  EXPECT_FALSE(out[0]);
  ASSERT_TRUE(out[1]) << out[1].error().message;
  EXPECT_EQ(out[1]->body, "slow");
  ASSERT_TRUE(out[2]);
  EXPECT_EQ(out[2]->body, "fast");
  EXPECT_FALSE(out[3]);
  EXPECT_GE(took, 1500ms);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order.back(), 0u) << "the silent one ends last, at its time-out";
  EXPECT_EQ(silent.Connections(), 1) << "a server that does not answer is not asked again";
}

}  // namespace
}  // namespace vesk
