#pragma once
// Keeps a worker's repeated lines out of the launcher's log list: the same line from the same
// account is relayed once a minute at most, and the repeats held back are told by one line.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vesk {

// How long a relayed line holds back its repeats, by the times the worker wrote them.
inline constexpr std::chrono::seconds LOG_REPEAT_WINDOW{60};
// Distinct recent lines remembered per account; the stalest goes first.
inline constexpr size_t LOG_REPEAT_LINES_PER_ACCOUNT = 64;

// "↻ (lặp lại <count> lần) <message>": the line of `count` repeats held back.
std::string LogRepeatSummary(int64_t count, const std::string& message);

// When a line seen at `seenAt` was written, from its own "HH:MM:SS" and the clock's text now: the
// window then counts between the times the list shows, however late a busy poll took the line.
// A text that does not read as a time, or lies more than an hour back, leaves `seenAt`.
std::chrono::steady_clock::time_point LineWrittenAt(std::chrono::steady_clock::time_point seenAt,
                                                    const std::string& lineClock, const std::string& nowClock);

class LogRelayGuard {
 public:
  using Clock = std::chrono::steady_clock;

  explicit LogRelayGuard(std::chrono::seconds window = LOG_REPEAT_WINDOW,
                         size_t linesPerAccount = LOG_REPEAT_LINES_PER_ACCOUNT);

  // The lines to put into the launcher's list for one line of `accountId` seen at `now`, in
  // order: nothing for a repeat held back; otherwise the counts now due, then the line itself.
  std::vector<std::string> Admit(const std::string& accountId, const std::string& message, Clock::time_point now);

  // The counts still held back for an account whose worker has gone; the account is forgotten.
  std::vector<std::string> Forget(const std::string& accountId);

 private:
  struct Line {
    Clock::time_point relayedAt;  // start of the minute that holds its repeats back
    int64_t held = 0;             // repeats held back and not yet told
    bool toldEarly = false;       // its count was told within this minute already
    Clock::time_point toldAt{};   // when its last count was told
    int64_t toldCount = 0;        // and that count: the same count line twice within the window is a repeat too
  };
  struct Account {
    std::unordered_map<std::string, Line> lines;  // message -> its state
    std::string last;                             // the account's previous line
  };

  // Whether `line`'s count may be told at `now`: not when the same count line went out within the window.
  bool MayTell(const Line& line, Clock::time_point now) const {
    return line.held != line.toldCount || now - line.toldAt >= window_;
  }
  static void Told(Line& line, Clock::time_point now) {
    line.toldAt = now;
    line.toldCount = line.held;
  }

  void TellDue(Account& acc, const std::string& message, Clock::time_point now, std::vector<std::string>& out) const;
  void MakeRoom(Account& acc, std::vector<std::string>& out) const;

  const std::chrono::seconds window_;
  const size_t linesPerAccount_;
  std::mutex mu_;  // guards accounts_
  std::map<std::string, Account> accounts_;
};

}  // namespace vesk
