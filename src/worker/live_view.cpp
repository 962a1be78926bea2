#include "worker/live_view.h"

namespace vesk {

namespace {

constexpr const char* NO_WINDOW = "Cửa sổ game chưa sẵn sàng.";
constexpr const char* NO_PICTURE = "Chưa chụp được hình cửa sổ game.";

size_t SlotOf(ViewSize size) { return size == ViewSize::Card ? 0 : 1; }

}  // namespace

ViewSpec ViewSpecFor(ViewSize size) {
  using std::chrono::milliseconds;
  // A card is a thumbnail beside the account's name; the large view fills most of the window.
  if (size == ViewSize::Card) return ViewSpec{CaptureOptions{320, 60}, milliseconds(1000)};
  return ViewSpec{CaptureOptions{960, 70}, milliseconds(200)};
}

std::optional<ViewSize> ParseViewSize(const std::string& text) {
  if (text == "card") return ViewSize::Card;
  if (text == "large") return ViewSize::Large;
  return std::nullopt;
}

LiveView::LiveView() : clock_([] { return std::chrono::steady_clock::now(); }) {}

void LiveView::SetWindow(WebView* wv) {
  {
    std::lock_guard lock(mu_);
    wv_ = wv;
    ++window_;
    for (Slot& s : slots_) s.inFlight = false;
  }
  cv_.notify_all();
}

void LiveView::SetClock(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

int64_t LiveView::Captures() {
  std::lock_guard lock(mu_);
  return captures_;
}

Result<std::string> LiveView::Frame(ViewSize size) {
  const ViewSpec spec = ViewSpecFor(size);
  std::unique_lock lock(mu_);
  Slot& s = slots_[SlotOf(size)];
  const auto now = clock_();
  if (!s.jpeg.empty() && now - s.takenAt < spec.minGap) return s.jpeg;
  // An ask whose answer never came (its task was dropped with a window going) stops blocking;
  // a slow browser answers within its own call time-outs (a size read and a picture), so a new
  // ask does not pile onto one still under way.
  if (s.inFlight && now - s.askedAt >= LIVE_VIEW_ABANDONED) s.inFlight = false;
  // Someone else's ask is under way: the last picture answers at once rather than holding one of
  // the control server's few request threads (commands wait behind them).
  if (s.inFlight && !s.jpeg.empty()) return s.jpeg;
  if (!s.inFlight) {
    if (!wv_) return Fail(NO_WINDOW);
    s.inFlight = true;
    s.askedAt = now;
    s.error.clear();
    ++s.round;
    ++captures_;
    // Only queued here: the picture is asked of the browser on the window thread and answered
    // on the connection's thread, with no lock of ours held on the way.
    WebView* wv = wv_;
    wv->Dispatch([this, wv, size, round = s.round, window = window_, options = spec.capture] {
      wv->CaptureJpeg(options, [this, size, round, window](Result<std::string> shot) {
        Finish(size, round, window, std::move(shot));
      });
    });
  }
  const uint64_t round = s.round;
  const bool answered = cv_.wait_for(lock, LIVE_VIEW_WAIT, [&] { return !s.inFlight || s.round != round; });
  if (answered && s.round == round && !s.error.empty()) return Fail(s.error);
  // A slow picture leaves the previous one on show rather than a gap.
  if (!s.jpeg.empty()) return s.jpeg;
  return Fail(NO_PICTURE);
}

void LiveView::Finish(ViewSize size, uint64_t round, uint64_t window, Result<std::string> shot) {
  {
    std::lock_guard lock(mu_);
    Slot& s = slots_[SlotOf(size)];
    if (window != window_ || round != s.round || !s.inFlight) return;
    s.inFlight = false;
    if (shot) {
      s.jpeg = std::move(*shot);
      // Paced from the ask, so a steady asker at the size's gap gets a fresh picture each time.
      s.takenAt = s.askedAt;
    } else {
      s.error = shot.error().message;
    }
  }
  cv_.notify_all();
}

}  // namespace vesk
