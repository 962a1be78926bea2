// The DevTools pipe transport and connection against a socket pair standing in for the browser.
#include "platform/cdp/connection.h"

#include <condition_variable>
#include <future>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vesk::cdp {
namespace {

using namespace std::chrono_literals;

// The far end of the pipe, played by the test.
struct FakeBrowser {
  int fd = -1;
  // The connection's end of the pair. FakeBrowser closes just fd; this one is handed to the
  // transport, which gets it twice because one socket carries both directions.
  int ours = -1;
  FakeBrowser() {
    int sv[2];
    // EXPECT is used because a fatal ASSERT returns from its function, which GoogleTest does not
    // allow in a constructor.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ours = sv[0];
    fd = sv[1];
  }
  ~FakeBrowser() { Hangup(); }
  // A short write counts as a failure. The ASSERT leaves Write alone, so the calling test goes on
  // but is marked as failed.
  void Write(const std::string& bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void Hangup() {
    // Setting fd to -1 makes a second call harmless, so a test may hang up early and the
    // destructor can still run this.
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Reads one NUL-ended message.
  std::string ReadMessage() {
    std::string out;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\0') out.push_back(c);
    return out;
  }
};

TEST(PipeTransport, SplitsMessagesOnNulAcrossAnyChunking) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
  };
  // Lengths are given by hand where a chunk holds a NUL, because building a string from a bare
  // literal stops at the first one. {"a":1} is 7 bytes and its NUL makes 8; the last chunk of the
  // third row is 1 + 7 + 1 = 9.
  const Case cases[] = {
      {"one chunk per message", {std::string("{\"a\":1}\0", 8), std::string("{\"b\":2}\0", 8)}},
      {"two messages in one chunk", {std::string("{\"a\":1}\0{\"b\":2}\0", 16)}},
      {"a message split in three", {"{\"a\"", ":1}", std::string("\0{\"b\":2}\0", 9)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBrowser far;
    PipeTransport t(far.ours, far.ours);
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> got;
    t.Start([&](std::string m) {
      std::lock_guard lock(mu);
      got.push_back(m);
      cv.notify_all();
    }, [] {});
    for (const auto& chunk : c.chunks) {
      far.Write(chunk);
      std::this_thread::sleep_for(5ms);  // let the reader see each chunk on its own
    }
    std::unique_lock lock(mu);
    // The predicate is checked before waiting, so messages that came in during the writes are not
    // missed. Two messages are expected from each row, without their NULs.
    ASSERT_TRUE(cv.wait_for(lock, 2s, [&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<std::string>{"{\"a\":1}", "{\"b\":2}"}));
  }
}

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    conn = std::make_unique<Connection>(std::make_unique<PipeTransport>(far.ours, far.ours));
    conn->Start();
  }
  // Declared before conn and so destroyed after it: the connection is torn down while the far end
  // still exists.
  FakeBrowser far;
  std::unique_ptr<Connection> conn;
};

TEST_F(ConnectionTest, MatchesAnswersByIdAndRoutesEventsBySession) {
  std::promise<std::pair<std::string, Json>> event;
  conn->OnEvents("S1", [&](const std::string& method, const Json& params) { event.set_value({method, params}); });
  // Call blocks until its answer comes, so it runs on another thread while the test plays the
  // browser and reads the request.
  auto call = std::async(std::launch::async, [&] { return conn->Call("Page.navigate", {{"url", "x"}}, "S1"); });
  auto sent = ParseJson(far.ReadMessage()).value();
  EXPECT_EQ(sent["method"], "Page.navigate");
  EXPECT_EQ(sent["sessionId"], "S1");
  // An event of another session, an answer to nobody, then the answer.
  far.Write(std::string("{\"method\":\"X.y\",\"sessionId\":\"S2\",\"params\":{}}\0", 47));
  // An id that no call waits for must be dropped without disturbing the pending one.
  far.Write("{\"id\":9999,\"result\":{}}" + std::string(1, '\0'));
  far.Write(std::string("{\"method\":\"Page.loaded\",\"sessionId\":\"S1\",\"params\":{\"n\":1}}") + '\0');
  // The connection picks the id, so the answer copies it from the request that was read and does
  // not assume a number.
  far.Write("{\"id\":" + sent["id"].dump() + ",\"result\":{\"frameId\":\"F\"}}" + '\0');
  auto r = call.get();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["frameId"], "F");
  // The event was written before the answer. Had the S2 event reached this handler, it would have
  // filled the promise first and the name would be X.y.
  auto ev = event.get_future().get();
  EXPECT_EQ(ev.first, "Page.loaded");
  EXPECT_EQ(ev.second["n"], 1);
}

TEST_F(ConnectionTest, ProtocolErrorsAndDeadlinesFailTheCall) {
  auto call = std::async(std::launch::async, [&] { return conn->Call("Bad.method", {}, ""); });
  auto sent = ParseJson(far.ReadMessage()).value();
  far.Write("{\"id\":" + sent["id"].dump() + ",\"error\":{\"code\":-32601,\"message\":\"not found\"}}" + '\0');
  auto r = call.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(KindOf(r.error()), ErrorKind::Protocol);
  EXPECT_NE(r.error().message.find("not found"), std::string::npos);

  // Nobody reads or answers this request, so the 100 ms limit is what ends the call.
  auto slow = conn->Call("Never.answered", {}, "", 100ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(KindOf(slow.error()), ErrorKind::Timeout);
}

TEST_F(ConnectionTest, EveryPendingCallFailsWhenThePipeCloses) {
  std::atomic<bool> closed{false};
  conn->OnClose([&] { closed = true; });
  std::vector<std::future<Result<Json>>> calls;
  for (int i = 0; i < 3; ++i) {
    calls.push_back(std::async(std::launch::async, [&] { return conn->Call("Slow.call", {}, ""); }));
  }
  // Reading three requests proves that all three calls are under way before the hang-up. Without
  // this a call could start after the close and take the path tested at the end.
  for (int i = 0; i < 3; ++i) far.ReadMessage();
  far.Hangup();
  for (auto& c : calls) {
    auto r = c.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(KindOf(r.error()), ErrorKind::Closed);
  }
  // The close handler runs right after the pending calls have failed.
  for (int i = 0; i < 200 && !closed; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(closed);
  // Later calls fail at once instead of waiting for their deadline.
  auto late = conn->Call("After.close", {}, "", 10s);
  // With a 10 s limit, a call that merely waited would end as Timeout, so the Closed kind tells
  // the two apart.
  ASSERT_FALSE(late);
  EXPECT_EQ(KindOf(late.error()), ErrorKind::Closed);
}

}  // namespace
}  // namespace vesk::cdp
