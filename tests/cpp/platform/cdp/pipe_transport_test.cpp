// The DevTools pipe against a stand-in browser started the way the real one is: descriptors 3
// and 4 of a child process, NUL-framed messages both ways, and the end of the browser seen by
// the reader whether it exits mid-call or is ended.
#include "platform/cdp/pipe_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "platform/chromium/browser_process.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
const std::string STAND_IN = std::string(VESK_TOOLS_DIR) + "/tool_stand_in_browser.exe";
#else
const std::string STAND_IN = std::string(VESK_TOOLS_DIR) + "/tool_stand_in_browser";
#endif

// What the reader thread saw, waited on by the test.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> messages;
  bool closed = false;

  bool WaitMessage(std::string& out) {
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, 20s, [&] { return !messages.empty() || closed; }) || messages.empty()) return false;
    out = messages.front();
    messages.pop_front();
    return true;
  }
  bool WaitClosed() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 20s, [&] { return closed; });
  }
};

struct Browser {
  std::unique_ptr<chromium::BrowserProcess> proc;
  std::unique_ptr<cdp::PipeTransport> pipe;
  Seen seen;

  Browser() {
    auto started = chromium::BrowserProcess::Start(STAND_IN, {"--remote-debugging-pipe"});
    if (!started) {
      ADD_FAILURE() << started.error().message;
      return;
    }
    proc = std::move(*started);
    auto [readFd, writeFd] = proc->TakePipe();
    pipe = std::make_unique<cdp::PipeTransport>(readFd, writeFd);
    pipe->Start(
        [this](std::string m) {
          std::lock_guard lock(seen.mu);
          seen.messages.push_back(std::move(m));
          seen.cv.notify_all();
        },
        [this] {
          std::lock_guard lock(seen.mu);
          seen.closed = true;
          seen.cv.notify_all();
        });
  }
};

TEST(PipeTransport, RoundTripsWholeMessagesWithTheBrowserOnDescriptorsThreeAndFour) {
  Browser b;
  ASSERT_TRUE(b.pipe);
  // Several messages in a row, one far larger than a pipe's buffer.
  const std::string large(300 * 1024, 'x');
  for (const std::string& m : {std::string("{\"id\":1}"), std::string("second"), large}) {
    ASSERT_TRUE(b.pipe->Send(m));
    std::string got;
    ASSERT_TRUE(b.seen.WaitMessage(got)) << "no answer to a message of " << m.size() << " bytes";
    EXPECT_EQ(got, "{\"echo\":\"" + m + "\"}");
  }
  b.pipe->Close();
  b.proc->Kill(2000);
}

TEST(PipeTransport, ABrowserThatDiesMidCallClosesThePipe) {
  Browser b;
  ASSERT_TRUE(b.pipe);
  ASSERT_TRUE(b.pipe->Send("die"));
  // The reader wakes with the end of the pipe, and a later send fails instead of hanging.
  ASSERT_TRUE(b.seen.WaitClosed());
  EXPECT_TRUE(b.seen.messages.empty());
  EXPECT_FALSE(b.pipe->Send("{\"id\":2}"));
  b.proc->Kill(0);
}

TEST(PipeTransport, CloseWakesAReaderBlockedOnALiveBrowser) {
  Browser b;
  ASSERT_TRUE(b.pipe);
  std::string got;
  ASSERT_TRUE(b.pipe->Send("ping"));
  ASSERT_TRUE(b.seen.WaitMessage(got));
  // The browser is alive and silent: the reader is blocked until Close ends it.
  b.pipe->Close();
  EXPECT_TRUE(b.seen.closed);
  EXPECT_FALSE(b.pipe->Send("after close"));
  b.proc->Kill(2000);
}

}  // namespace
}  // namespace vesk
