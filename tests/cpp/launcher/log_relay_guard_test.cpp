// Repeated worker lines on their way into the launcher's list, on a test clock.
#include "launcher/log_relay_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Feeds lines to a guard on a clock the test moves, collecting what would be relayed.
struct Relay {
  LogRelayGuard guard;
  LogRelayGuard::Clock::time_point now{};
  Lines out;

  explicit Relay(size_t linesPerAccount = LOG_REPEAT_LINES_PER_ACCOUNT)
      : guard(LOG_REPEAT_WINDOW, linesPerAccount) {}

  Lines Feed(const std::string& account, const std::string& message, std::chrono::milliseconds after = 0ms) {
    now += after;
    Lines got = guard.Admit(account, message, now);
    out.insert(out.end(), got.begin(), got.end());
    return got;
  }
};

const std::string kSwitch = "🌿 [Chính & Phụ] Nhiệm vụ Chính hiện tại đã hết -> chuyển sang làm Nhiệm Vụ Phụ!";
const std::string kGold = "🔒 [Vàng] Game hỏi mật khẩu khóa vàng nhưng ô mật khẩu đang trống";

TEST(LogRelayGuard, ARunOfOneLineIsRelayedOnceAndCountedWhenTheLineChanges) {
  Relay r;
  for (int i = 0; i < 100; ++i) r.Feed("1", kSwitch, 300ms);  // 100 lines within 30 s
  EXPECT_EQ(r.out, Lines{kSwitch});
  EXPECT_EQ(r.Feed("1", kGold, 300ms), (Lines{"↻ (lặp lại 99 lần) " + kSwitch, kGold}));
}

TEST(LogRelayGuard, AccountsDoNotShareTheirLines) {
  Relay r;
  EXPECT_EQ(r.Feed("1", kSwitch), Lines{kSwitch});
  EXPECT_EQ(r.Feed("2", kSwitch, 1s), Lines{kSwitch}) << "another account's same line is news";
  r.Feed("1", kSwitch, 1s);
  r.Feed("1", kSwitch, 1s);
  // A line of account 2 is no change of account 1's line, so its count waits.
  EXPECT_EQ(r.Feed("2", kGold, 1s), Lines{kGold});
  EXPECT_EQ(r.Feed("1", kGold, 1s), (Lines{"↻ (lặp lại 2 lần) " + kSwitch, kGold}));
}

TEST(LogRelayGuard, ALineComesThroughAgainOnceItsMinuteHasPassed) {
  struct Case {
    const char* name;
    int repeatsWithin;  // repeats inside the first minute
    std::chrono::milliseconds lastAfter;  // the line once more, this long after the first
    Lines want;         // relayed for that last line
  };
  const Case cases[] = {
      {"nothing held: the line alone, after 61 s", 0, 61s, {kGold}},
      {"repeats held: the line with their count", 3, 61s, {"↻ (lặp lại 3 lần) " + kGold}},
      {"just inside the minute: still held back", 3, 59s, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Relay r;
    r.Feed("1", kGold);
    for (int i = 0; i < c.repeatsWithin; ++i) r.Feed("1", kGold, 1s);
    r.now = LogRelayGuard::Clock::time_point{} + c.lastAfter;
    EXPECT_EQ(r.Feed("1", kGold), c.want);
  }
}

// Two lines taking turns, each twice a second, for ten minutes: neither the lines nor their counts
// flood the list, and every line that came is either shown or counted.
TEST(LogRelayGuard, LinesTakingTurnsAreBoundedAndNothingIsLost) {
  Relay r;
  const Lines turn{kSwitch, kGold};
  const int total = 4 * 60 * 10;  // four lines a second, ten minutes
  for (int i = 0; i < total; ++i) r.Feed("1", turn[i % 2], 250ms);
  for (const auto& text : r.guard.Forget("1")) r.out.push_back(text);

  const std::regex summary(R"(^↻ \(lặp lại (\d+) lần\) (.*)$)");
  int64_t accounted = 0;
  for (const auto& line : r.out) {
    std::smatch m;
    accounted += std::regex_match(line, m, summary) ? std::stoll(m[1]) + 1 : 1;
  }
  // A summary stands for its count and, except for an early or a final one, the line itself:
  // counting each as count + 1 may only overcount by the early and final ones.
  EXPECT_GE(accounted, total);
  EXPECT_LE(accounted, total + static_cast<int64_t>(r.out.size()));
  // Per line and minute: the first showing, at most one early count, so ten minutes stay near 40.
  EXPECT_LE(r.out.size(), 2u * 2u * 11u) << "relayed " << r.out.size() << " lines";
  EXPECT_GE(r.out.size(), 2u * 10u) << "each line comes through once a minute";
}

TEST(LogRelayGuard, MemoryPerAccountIsBoundedAndForgetTellsWhatWasHeld) {
  Relay r(/*linesPerAccount=*/4);
  r.Feed("1", "A");
  r.Feed("1", "A", 1s);
  for (const char* other : {"B", "C", "D", "E"}) r.Feed("1", other, 1s);
  // A was the stalest of five: forgotten, so it is relayed again within its minute.
  EXPECT_EQ(r.Feed("1", "A", 1s), Lines{"A"});

  r.Feed("1", "E", 1s);
  r.Feed("1", "E", 1s);
  r.Feed("1", "A", 1s);  // tells E's count at once
  r.Feed("1", "A", 1s);
  EXPECT_EQ(r.guard.Forget("1"), Lines{"↻ (lặp lại 2 lần) A"});
  EXPECT_EQ(r.guard.Forget("1"), Lines{}) << "an account is forgotten once";
  EXPECT_EQ(r.Feed("1", "A", 1s), Lines{"A"}) << "a new worker of the account starts afresh";
}

// A line a busy poll took late counts from when it was written, so two copies the list shows are
// never under a minute apart by their own times.
TEST(LogRelayGuard, ALineCountsFromWhenItWasWritten) {
  using std::chrono::seconds;
  const auto seen = LogRelayGuard::Clock::time_point{} + std::chrono::hours(2);
  struct Case {
    const char* line;
    const char* now;
    seconds back;  // how far before `seen` it was written
  } cases[] = {
      {"10:00:00", "10:00:04", seconds(4)},
      {"10:00:04", "10:00:04", seconds(0)},
      {"23:59:58", "00:00:03", seconds(5)},  // across midnight
      {"08:00:00", "10:00:00", seconds(0)},  // hours back: not trusted
      {"1:2:3", "10:00:00", seconds(0)},     // not a time
      {"10:00:09", "10:00:04", seconds(0)},  // a clock set back: an age of a day is not trusted
  };
  for (const auto& c : cases) EXPECT_EQ(LineWrittenAt(seen, c.line, c.now), seen - c.back) << c.line << " at " << c.now;

  // Written 59 s apart but the second taken 3 s late: still a repeat.
  LogRelayGuard guard;
  EXPECT_EQ(guard.Admit("1", "x", LineWrittenAt(seen, "10:00:00", "10:00:00")).size(), 1u);
  EXPECT_TRUE(guard.Admit("1", "x", LineWrittenAt(seen + seconds(62), "10:00:59", "10:01:02")).empty());
}

// A count told early (the account moved on) and the same count again at the minute's end would be
// the same line twice within a minute: the line itself goes out instead, its repeats are kept.
TEST(LogRelayGuard, TheSameCountLineIsNotToldTwiceWithinTheMinute) {
  Relay r;
  r.Feed("1", kGold);
  r.Feed("1", kGold, 1s);                                                    // held 1
  EXPECT_EQ(r.Feed("1", kSwitch, 10s), (Lines{"↻ (lặp lại 1 lần) " + kGold, kSwitch}));  // told at 11 s
  r.Feed("1", kGold, 10s);                                                   // held 1 again, at 21 s
  const Lines atMinute = r.Feed("1", kGold, 40s);                            // 61 s: its minute is over
  EXPECT_EQ(atMinute, Lines{kGold});
  // The repeat held back is not lost: it is told once the window since the first count passed.
  r.Feed("1", kSwitch, 5s);
  r.Feed("1", kSwitch, 1s);
  const Lines later = r.Feed("1", kGold, 70s);
  EXPECT_NE(std::find(later.begin(), later.end(), "↻ (lặp lại 1 lần) " + kGold), later.end());
}

}  // namespace
}  // namespace vesk
