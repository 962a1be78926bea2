// The gated server over real loopback sockets: clients that hold connections without finishing
// a request take no request thread, streams have their own bounded budget, and a connection
// carries several requests.
#include "core/gated_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// A server on a loopback port with "/hello" (a POST echoes its body), "/big" (a 1 MiB answer),
// "/slow" (held until `release` is set) and, on the stream path "/s", a stream that sends one
// line and stays open until its client goes.
class Served {
 public:
  explicit Served(GatedHttpOptions opt, const std::function<void(GatedHttpServer&)>& configure = {})
      : http(std::move(opt)) {
    if (configure) configure(http);
    http.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    http.Post("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("got " + req.body, "text/plain");
    });
    http.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(BigBody(), "text/plain"); });
    http.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      while (!release) std::this_thread::sleep_for(5ms);
      res.set_content("late", "text/plain");
    });
    http.Get("/s", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
        if (!sink.write("data: 1\n\n", 9)) return false;
        while (sink.is_writable()) std::this_thread::sleep_for(20ms);
        return false;
      });
    });
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(2ms);
  }
  ~Served() {
    release = true;
    http.stop();
    thread.join();
  }
  // One request on a fresh connection, with a read time-out far above any normal answer time.
  httplib::Result Get(const char* path) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(5, 0);
    return cli.Get(path);
  }

  static std::string BigBody() {
    std::string body(1 << 20, 'x');
    for (size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('a' + (i / 4096) % 26);
    return body;
  }

  std::atomic<bool> release{false};
  GatedHttpServer http;
  int port = 0;
  std::thread thread;
};

// The options under test: requests handed to the pool, and "/hello" and "/big" served on the
// thread that reads the requests.
struct Mode {
  const char* name;
  std::set<std::string> inlinePaths;
};
const Mode MODES[] = {{"request threads", {}}, {"served where read", {"/hello", "/big"}}};

GatedHttpOptions WithInline(const Mode& m, GatedHttpOptions opt = {}) {
  opt.inlinePaths = m.inlinePaths;
  return opt;
}

// A raw client socket: RAII, connected to the server.
class RawSocket {
 public:
  explicit RawSocket(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawSocket() { ::close(fd_); }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool Send(const std::string& s) {
    return connected_ && ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  // Reads until `want` has been seen, the peer closes or `timeout` passes; returns what came.
  std::string ReadUntil(const std::string& want, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (want.empty() || got_.find(want) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }
  bool ClosedByPeer() const { return closed_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string got_;
};

const std::string FULL_REQUEST = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(GatedHttpServer, ConnectionsThatHoldNoFinishedRequestTakeNoThread) {
  struct Case {
    const char* name;
    std::string sent;
    std::string answer;  // what each holder waits for before the check
  };
  const Case cases[] = {
      {"nothing sent", "", ""},
      {"a partial request line", "GET /hel", ""},
      {"headers not finished", "GET /hello HTTP/1.1\r\nHost: x\r\n", ""},
      {"idle after a request answered on a kept-alive connection", FULL_REQUEST, "hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GatedHttpOptions opt;
    opt.requestThreads = 2;
    Served s(opt);
    std::vector<std::unique_ptr<RawSocket>> holders;
    for (int i = 0; i < 100; ++i) {
      holders.push_back(std::make_unique<RawSocket>(s.port));
      if (!c.sent.empty()) {
        ASSERT_TRUE(holders.back()->Send(c.sent));
      }
      if (!c.answer.empty()) {
        ASSERT_NE(holders.back()->ReadUntil(c.answer, 5s).find(c.answer), std::string::npos);
      }
    }
    auto res = s.Get("/hello");
    ASSERT_TRUE(res) << "a request waited behind connections that sent no whole request";
    EXPECT_EQ(res->body, "hi");
  }
}

TEST(GatedHttpServer, AConnectionThatNeverFinishesItsHeadersIsClosedAtTheDeadline) {
  GatedHttpOptions opt;
  opt.headerDeadline = 200ms;
  Served s(opt);
  RawSocket slow(s.port);
  ASSERT_TRUE(slow.Send("GET /hello HTTP/1.1\r\nHost:"));
  slow.ReadUntil("", 10s);
  EXPECT_TRUE(slow.ClosedByPeer());
}

TEST(GatedHttpServer, OneConnectionCarriesSeveralRequestsEvenSentTogether) {
  for (const Mode& m : MODES) {
    SCOPED_TRACE(m.name);
    Served s(WithInline(m));
    RawSocket c(s.port);
    ASSERT_TRUE(c.Send(FULL_REQUEST + FULL_REQUEST));
    std::string got = c.ReadUntil("hiHTTP/1.1 200 OK", 5s);
    EXPECT_NE(got.find("hiHTTP/1.1 200 OK"), std::string::npos) << got;
    ASSERT_TRUE(c.Send("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    got = c.ReadUntil("", 5s);
    EXPECT_TRUE(c.ClosedByPeer());
    size_t answers = 0;
    for (size_t p = 0; (p = got.find("HTTP/1.1 200 OK", p)) != std::string::npos; ++p) ++answers;
    EXPECT_EQ(answers, 3u);
  }
}

TEST(GatedHttpServer, AnAnswerLargerThanWhatIsCollectedArrivesWholeAndInOrder) {
  for (const Mode& m : MODES) {
    SCOPED_TRACE(m.name);
    Served s(WithInline(m));
    RawSocket c(s.port);
    // Two in a row on one connection: the second answer must start right after the first.
    ASSERT_TRUE(c.Send("GET /big HTTP/1.1\r\nHost: x\r\n\r\nGET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string got = c.ReadUntil("\r\n\r\nhi", 10s);
    const std::string big = Served::BigBody();
    size_t body = got.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(got.compare(body + 4, big.size(), big), 0);
    EXPECT_EQ(got.compare(body + 4 + big.size(), 15, "HTTP/1.1 200 OK"), 0);
  }
}

// A status answered where it is read needs no request thread: it comes while every one is held,
// and a request with a body to the same path still goes to them, body and all.
TEST(GatedHttpServer, PathsServedWhereReadAnswerWhileEveryRequestThreadIsBusy) {
  GatedHttpOptions opt;
  opt.requestThreads = 1;
  Served s(WithInline(MODES[1], opt));
  RawSocket slow(s.port);
  ASSERT_TRUE(slow.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::this_thread::sleep_for(100ms);  // the one request thread takes it
  RawSocket quick(s.port);
  ASSERT_TRUE(quick.Send(FULL_REQUEST));
  EXPECT_NE(quick.ReadUntil("\r\n\r\nhi", 5s).find("\r\n\r\nhi"), std::string::npos);
  RawSocket posted(s.port);
  ASSERT_TRUE(posted.Send("POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nabcde"));
  EXPECT_EQ(posted.ReadUntil("got abcde", 300ms).find("got abcde"), std::string::npos);  // queued behind /slow
  s.release = true;
  EXPECT_NE(slow.ReadUntil("late", 5s).find("late"), std::string::npos);
  EXPECT_NE(posted.ReadUntil("got abcde", 5s).find("got abcde"), std::string::npos);
}

TEST(GatedHttpServer, StreamsHaveTheirOwnBoundedThreads) {
  GatedHttpOptions opt;
  opt.requestThreads = 1;
  opt.streamPath = "/s";
  opt.maxStreams = 3;
  opt.streamRefusal = "đủ rồi";
  auto s = std::make_unique<Served>(opt);
  std::vector<std::unique_ptr<RawSocket>> streams;
  for (int i = 0; i < 3; ++i) {
    streams.push_back(std::make_unique<RawSocket>(s->port));
    ASSERT_TRUE(streams.back()->Send("GET /s?x=1 HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_NE(streams.back()->ReadUntil("data: 1", 5s).find("data: 1"), std::string::npos);
  }
  EXPECT_EQ(s->http.OpenStreams(), 3u);
  auto res = s->Get("/hello");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "hi");

  // The router decodes escapes, so an escaped spelling of the path is a stream too.
  for (const char* path : {"/s", "/%73"}) {
    SCOPED_TRACE(path);
    auto refused = s->Get(path);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->body, "đủ rồi\n");
  }

  // A stream whose client left makes room for the next.
  streams.pop_back();
  auto again = std::make_unique<RawSocket>(s->port);
  bool accepted = false;
  for (int tries = 0; tries < 100 && !accepted; ++tries) {
    again = std::make_unique<RawSocket>(s->port);
    ASSERT_TRUE(again->Send("GET /s HTTP/1.1\r\nHost: x\r\n\r\n"));
    accepted = again->ReadUntil("data: 1", 5s).find("data: 1") != std::string::npos;
    if (!accepted) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(accepted);

  // Stopping ends the open streams although their clients are still there.
  s.reset();
  for (auto& c : streams) {
    c->ReadUntil("", 5s);
    EXPECT_TRUE(c->ClosedByPeer());
  }
}

// A body over the limit is refused as soon as its head is in, whether the body follows or not;
// the read time-out is far beyond the wait here, so an answer that waited for it never comes.
TEST(GatedHttpServer, ABodyDeclaredOverTheLimitIsRefusedFromItsHead) {
  struct Case {
    const char* name;
    std::string sent;
    std::string status;
  };
  const std::string head = "POST /hello HTTP/1.1\r\nHost: x\r\nContent-Length: ";
  const Case cases[] = {
      {"huge, nothing sent", head + "1000000000000\r\n\r\n", "413"},
      {"beyond 64 bits", head + "99999999999999999999999999\r\n\r\n", "413"},
      {"one byte over, sent whole", head + "1001\r\n\r\n" + std::string(1001, 'x'), "413"},
      {"at the limit", head + "1000\r\n\r\n" + std::string(1000, 'x'), "200"},
  };
  for (const Mode& m : MODES) {
    Served s(WithInline(m), [](GatedHttpServer& http) {
      http.set_payload_max_length(1000);
      http.set_read_timeout(60, 0);
    });
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.name);
      RawSocket client(s.port);
      ASSERT_TRUE(client.Send(c.sent));
      const std::string got = client.ReadUntil("\r\n\r\n", 10s);
      EXPECT_EQ(got.rfind("HTTP/1.1 " + c.status, 0), 0u) << got;
    }
  }
}

}  // namespace
}  // namespace vesk
