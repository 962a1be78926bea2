// The live view's pictures: taken only when asked, at most one per size's gap, shared by asks
// that come together, and never kept from a window that has gone.
#include "worker/live_view.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/null_web_view.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// A window stand-in: dispatched tasks run on a thread of its own, as on a window thread, and
// each picture answers "picture <n>", fails, or is held until the test lets it go.
class PictureView : public NullWebView {
 public:
  enum class Mode { Answer, Fail, Hold };

  PictureView() : thread_([this] { Loop(); }) {}
  ~PictureView() override {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }


  void Dispatch(std::function<void()> task) override {
    {
      std::lock_guard lock(mu_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_all();
  }

  void CaptureJpeg(const CaptureOptions& options, CaptureDone done) override {
    Mode mode;
    int n;
    {
      std::lock_guard lock(mu_);
      widths_.push_back(options.maxWidth);
      n = ++taken_;
      mode = mode_;
      if (mode == Mode::Hold) held_.push_back([done, n] { done("picture " + std::to_string(n)); });
    }
    if (mode == Mode::Answer) done("picture " + std::to_string(n));
    if (mode == Mode::Fail) done(Fail("the page is loading"));
  }

  void SetMode(Mode m) {
    std::lock_guard lock(mu_);
    mode_ = m;
  }
  // Answers every held picture now.
  void Release() {
    std::vector<std::function<void()>> held;
    {
      std::lock_guard lock(mu_);
      held.swap(held_);
    }
    for (auto& h : held) h();
  }
  // Waits until `n` pictures have been asked of this window.
  void WaitTaken(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return taken_ >= n; });
  }
  std::vector<int> Widths() {
    std::lock_guard lock(mu_);
    return widths_;
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
      if (stop_) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::function<void()>> held_;
  std::vector<int> widths_;
  Mode mode_ = Mode::Answer;
  int taken_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

class LiveViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live.SetClock([this] { return now; });
    live.SetWindow(&view);
  }
  void TearDown() override { live.SetWindow(nullptr); }

  PictureView view;
  LiveView live;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

TEST_F(LiveViewTest, AsksWithinASizesGapShareOnePicture) {
  struct Ask {
    std::chrono::milliseconds at;
    const char* want;
  };
  struct Case {
    const char* name;
    ViewSize size;
    std::vector<Ask> asks;
  };
  const Case cases[] = {
      {"card: one picture a second at most",
       ViewSize::Card,
       {{0ms, "picture 1"}, {500ms, "picture 1"}, {999ms, "picture 1"}, {1000ms, "picture 2"}, {2500ms, "picture 3"}}},
      {"large: up to five a second",
       ViewSize::Large,
       {{0ms, "picture 4"}, {100ms, "picture 4"}, {200ms, "picture 5"}, {350ms, "picture 5"}, {400ms, "picture 6"}}},
  };
  int64_t captures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = now;
    std::vector<std::string> distinct;
    for (const auto& a : c.asks) {
      now = start + a.at;
      auto frame = live.Frame(c.size);
      ASSERT_TRUE(frame) << frame.error().message;
      EXPECT_EQ(*frame, a.want) << "asked at " << a.at.count() << " ms";
      if (distinct.empty() || distinct.back() != *frame) distinct.push_back(*frame);
    }
    captures += static_cast<int64_t>(distinct.size());
    EXPECT_EQ(live.Captures(), captures);
    now = start + 10s;
  }
  // Each size is taken at its own width.
  EXPECT_EQ(view.Widths(), (std::vector<int>{320, 320, 320, 960, 960, 960}));
}

TEST_F(LiveViewTest, CardAndLargePicturesAreKeptApart) {
  auto card = live.Frame(ViewSize::Card);
  auto large = live.Frame(ViewSize::Large);
  ASSERT_TRUE(card && large);
  EXPECT_EQ(*card, "picture 1");
  EXPECT_EQ(*large, "picture 2");
  EXPECT_EQ(*live.Frame(ViewSize::Card), "picture 1");
}

TEST_F(LiveViewTest, NothingIsTakenWithoutAnAskOrAWindow) {
  EXPECT_EQ(live.Captures(), 0);
  live.SetWindow(nullptr);
  auto frame = live.Frame(ViewSize::Card);
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().message, "Cửa sổ game chưa sẵn sàng.");
  EXPECT_EQ(live.Captures(), 0);
  EXPECT_TRUE(view.Widths().empty());
}

TEST_F(LiveViewTest, AFailedPictureAnswersItsReasonAndTheNextAskTriesAgain) {
  view.SetMode(PictureView::Mode::Fail);
  auto failed = live.Frame(ViewSize::Card);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "the page is loading");
  view.SetMode(PictureView::Mode::Answer);
  // No gap after a failure: the page that was loading is pictured at the next ask.
  auto next = live.Frame(ViewSize::Card);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(*next, "picture 2");
}

TEST_F(LiveViewTest, AsksThatComeTogetherWaitForOnePicture) {
  view.SetMode(PictureView::Mode::Hold);
  auto a = std::async(std::launch::async, [&] { return live.Frame(ViewSize::Large); });
  view.WaitTaken(1);
  auto b = std::async(std::launch::async, [&] { return live.Frame(ViewSize::Large); });
  // The second ask is waiting on the first picture, or has not reached it yet; either way it
  // must not ask for one of its own.
  std::this_thread::sleep_for(50ms);
  view.Release();
  auto fa = a.get();
  auto fb = b.get();
  ASSERT_TRUE(fa && fb);
  EXPECT_EQ(*fa, "picture 1");
  EXPECT_EQ(*fb, "picture 1");
  EXPECT_EQ(live.Captures(), 1);
}

TEST_F(LiveViewTest, AWindowThatGoesEndsTheWaitAndItsLateAnswerIsDropped) {
  view.SetMode(PictureView::Mode::Hold);
  auto waiting = std::async(std::launch::async, [&] { return live.Frame(ViewSize::Card); });
  view.WaitTaken(1);
  live.SetWindow(nullptr);
  auto frame = waiting.get();
  EXPECT_FALSE(frame);
  // The old window's picture arrives after it went: it is not shown as the new window's.
  view.Release();
  view.SetMode(PictureView::Mode::Answer);
  live.SetWindow(&view);
  auto fresh = live.Frame(ViewSize::Card);
  ASSERT_TRUE(fresh) << fresh.error().message;
  EXPECT_EQ(*fresh, "picture 2");
}

}  // namespace
}  // namespace vesk
