// The outgoing HTTP client against a loopback site: what a GET and a POST bring back, what is
// never followed, and each way a call ends without a whole answer. Plain HTTP on loopback, so
// the same cases run on every system; certificates are checked in the notifier and update tests.
#include "platform/https_client.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// A loopback site whose "/held" answers only once released.
class Site {
 public:
  Site() {
    http_.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        agent_ = req.get_header_value("User-Agent");
      }
      res.set_content(std::string(300000, 'x'), "application/octet-stream");
    });
    http_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    http_.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file"); });
    http_.Get("/short", [](const httplib::Request&, httplib::Response& res) {
      // Promises more than it sends, then closes.
      res.set_content_provider(100000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;
        sink.write(std::string(40000, 's').data(), 40000);
        return true;
      });
    });
    http_.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(10, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(3s);
        sink.write("late", 4);
        return false;
      });
    });
    http_.Post("/hook", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        got_ = req.body;
        type_ = req.get_header_value("Content-Type");
      }
      res.status = 202;
      res.set_content(std::string(5000, 'a'), "text/plain");
    });
    http_.Post("/held", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      arrived_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
      res.set_content("{}", "application/json");
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::sleep_for(2ms);
  }
  ~Site() {
    Release();
    http_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  HttpsClient Client(std::chrono::milliseconds readTimeout = 10s) const {
    return HttpsClient(HttpsEndpoint{false, "127.0.0.1", port_}, HttpsClientOptions{"", 5s, readTimeout});
  }
  bool WaitArrived() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 15s, [&] { return arrived_; });
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  std::pair<std::string, std::string> Posted() {
    std::lock_guard lock(mu_);
    return {got_, type_};
  }
  std::string Agent() {
    std::lock_guard lock(mu_);
    return agent_;
  }

 private:
  httplib::Server http_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool arrived_ = false, released_ = false;
  std::string got_, type_, agent_;
};

struct Got {
  HttpsResult<int> result = 0;
  int status = 0;
  std::string body;
};

Got GetFrom(HttpsClient& cli, const std::string& target, size_t stopAfter = SIZE_MAX) {
  Got g;
  g.result = cli.Get(
      target, HttpsHeaders{{"User-Agent", "Vesk-Test/1"}},
      [&](int status) {
        g.status = status;
        return true;
      },
      [&](const char* data, size_t size) {
        g.body.append(data, size);
        return g.body.size() < stopAfter;
      });
  return g;
}

TEST(HttpsClient, GetAnswersStatusAndBodyAndFollowsNoRedirect) {
  Site site;
  struct Case {
    const char* name;
    std::string target;
    int status;
    size_t bodySize;
  };
  const Case cases[] = {
      {"a file in many pieces", "/file", 200, 300000},
      {"an error page", "/missing", 404, 8},
      {"a redirect is answered as it is", "/moved", 302, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cli = site.Client();
    Got g = GetFrom(cli, c.target);
    ASSERT_TRUE(g.result) << httplib::to_string(g.result.error());
    EXPECT_EQ(*g.result, c.status);
    EXPECT_EQ(g.status, c.status);
    EXPECT_EQ(g.body.size(), c.bodySize);
  }
  // The caller's own User-Agent is the one sent, not the library's.
  EXPECT_EQ(site.Agent(), "Vesk-Test/1");
}

TEST(HttpsClient, CallsThatEndWithoutAWholeAnswer) {
  Site site;
  const int closedPort = 1;  // nothing of ours listens there
  struct Case {
    const char* name;
    std::string target;
    int port;  // 0: the site
    std::chrono::milliseconds readTimeout;
    size_t stopAfter;
    HttpsFailure want;
  };
  const Case cases[] = {
      {"the receiver stops at its size cap", "/file", 0, 10s, 1000, HttpsFailure::Canceled},
      {"a body shorter than its stated length", "/short", 0, 10s, SIZE_MAX, HttpsFailure::Read},
      {"a body that does not come in time", "/stall", 0, 300ms, SIZE_MAX, HttpsFailure::Read},
      {"nobody listens", "/file", closedPort, 10s, SIZE_MAX, HttpsFailure::Connection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsClient cli(HttpsEndpoint{false, "127.0.0.1", c.port ? c.port : site.port()},
                    HttpsClientOptions{"", 5s, c.readTimeout});
    Got g = GetFrom(cli, c.target, c.stopAfter);
    ASSERT_FALSE(g.result) << *g.result;
    EXPECT_EQ(g.result.error(), c.want) << httplib::to_string(g.result.error());
    if (c.stopAfter != SIZE_MAX) {
      EXPECT_GE(g.body.size(), c.stopAfter);
      EXPECT_LT(g.body.size(), 300000u) << "read on past the receiver's stop";
    }
  }
}

TEST(HttpsClient, PostSendsTheBodyAndKeepsTheAnswerWithinItsCap) {
  Site site;
  auto cli = site.Client();
  const std::string body = "{\"event\":\"test\",\"text\":\"Đã hoàn thành\"}";
  auto r = cli.Post("/hook", HttpsHeaders{{"User-Agent", "Vesk-VIP"}}, body, "application/json; charset=utf-8", 100);
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 202);
  EXPECT_EQ(r->body, std::string(100, 'a'));
  auto [got, type] = site.Posted();
  EXPECT_EQ(got, body);
  EXPECT_EQ(type, "application/json; charset=utf-8");
}

// Another thread ends a call whose answer never comes: the call returns as stopped, and the
// client takes no further call.
TEST(HttpsClient, StopEndsACallUnderWay) {
  Site site;
  auto cli = site.Client(60s);
  HttpsResult<HttpsAnswer> result = HttpsAnswer{};
  std::thread caller([&] { result = cli.Post("/held", {}, "{}", "application/json"); });
  ASSERT_TRUE(site.WaitArrived());
  cli.Stop();
  caller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), HttpsFailure::Canceled);
  auto again = cli.Post("/hook", {}, "{}", "application/json");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), HttpsFailure::Canceled);
}

}  // namespace
}  // namespace vesk
