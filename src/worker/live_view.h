#pragma once
// The live view of the game window: small JPEG pictures for the launcher's account card and its
// larger view. Pictures are taken only when asked for, never in the background, so a window
// nobody looks at costs nothing; asks that come faster than a size's pace share one picture.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/webview.h"

namespace vesk {

// The card's picture or the large view's.
enum class ViewSize { Card, Large };

// How one size is taken: its width and quality, and the shortest gap between two pictures.
struct ViewSpec {
  CaptureOptions capture;
  std::chrono::milliseconds minGap;
};

// Card: 320 px at most once a second; large: 960 px at most five times a second.
ViewSpec ViewSpecFor(ViewSize size);

// "card" or "large"; anything else is none.
std::optional<ViewSize> ParseViewSize(const std::string& text);

// Longest wait of one ask for its picture.
inline constexpr std::chrono::milliseconds LIVE_VIEW_WAIT{1500};
// After this an ask with no answer counts as lost: beyond the window's two call time-outs of 5 s.
inline constexpr std::chrono::milliseconds LIVE_VIEW_ABANDONED{12000};

class LiveView {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  LiveView();
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // The window to take pictures of: set once it exists, cleared before it is destroyed.
  void SetWindow(WebView* wv);

  // The latest picture of `size`: the one kept when it is younger than the size's gap, else a
  // fresh one (one at a time per size; other asks wait for it, at most LIVE_VIEW_WAIT).
  Result<std::string> Frame(ViewSize size);

  // Pictures asked of the window so far.
  int64_t Captures();

  // Tests fast-forward the gaps through this.
  void SetClock(Clock clock);

 private:
  struct Slot {
    std::string jpeg;
    std::chrono::steady_clock::time_point takenAt{};
    bool inFlight = false;
    std::chrono::steady_clock::time_point askedAt{};
    uint64_t round = 0;  // bumped by every picture asked, so a late answer of an old one is dropped
    std::string error;   // why the latest picture failed, until the next one is asked
  };

  void Finish(ViewSize size, uint64_t round, uint64_t window, Result<std::string> shot);

  std::mutex mu_;
  std::condition_variable cv_;
  WebView* wv_ = nullptr;
  uint64_t window_ = 0;  // bumped by every SetWindow: answers of a window that went are dropped
  Slot slots_[2];
  int64_t captures_ = 0;
  Clock clock_;
};

}  // namespace vesk
