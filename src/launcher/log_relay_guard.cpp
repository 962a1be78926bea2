#include "launcher/log_relay_guard.h"

#include <algorithm>

namespace vesk {

namespace {

// Seconds of the day of "HH:MM:SS", or -1.
int ClockSeconds(const std::string& t) {
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return -1;
  int v[3];
  for (int k = 0; k < 3; ++k) {
    const char a = t[k * 3], b = t[k * 3 + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    v[k] = (a - '0') * 10 + (b - '0');
  }
  if (v[0] > 23 || v[1] > 59 || v[2] > 59) return -1;
  return v[0] * 3600 + v[1] * 60 + v[2];
}

}  // namespace

std::chrono::steady_clock::time_point LineWrittenAt(std::chrono::steady_clock::time_point seenAt,
                                                    const std::string& lineClock, const std::string& nowClock) {
  const int line = ClockSeconds(lineClock), now = ClockSeconds(nowClock);
  if (line < 0 || now < 0) return seenAt;
  const int age = (now - line + 86400) % 86400;  // a line from before midnight is still recent
  if (age > 3600) return seenAt;
  return seenAt - std::chrono::seconds(age);
}

std::string LogRepeatSummary(int64_t count, const std::string& message) {
  return "↻ (lặp lại " + std::to_string(count) + " lần) " + message;
}

LogRelayGuard::LogRelayGuard(std::chrono::seconds window, size_t linesPerAccount)
    : window_(window), linesPerAccount_(std::max<size_t>(linesPerAccount, 1)) {}

// Every other line whose minute is over: a held-back count is told now, and since that line
// shows the text again it starts a new minute; a line with nothing held is forgotten. Oldest
// first, so the told counts come in the order their lines did.
void LogRelayGuard::TellDue(Account& acc, const std::string& message, Clock::time_point now,
                            std::vector<std::string>& out) const {
  std::vector<std::pair<Clock::time_point, const std::string*>> due;
  for (auto it = acc.lines.begin(); it != acc.lines.end();) {
    if (it->first == message || now - it->second.relayedAt < window_) {
      ++it;
    } else if (it->second.held == 0) {
      it = acc.lines.erase(it);
    } else if (!MayTell(it->second, now)) {
      ++it;  // told this very count a moment ago: it waits
    } else {
      due.emplace_back(it->second.relayedAt, &it->first);
      ++it;
    }
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : *a.second < *b.second;
  });
  for (const auto& [at, key] : due) {
    Line& line = acc.lines.at(*key);
    out.push_back(LogRepeatSummary(line.held, *key));
    Told(line, now);
    line = Line{now, 0, false, line.toldAt, line.toldCount};
  }
}

// Forgets the stalest line when the account's memory is full, telling what it held back.
void LogRelayGuard::MakeRoom(Account& acc, std::vector<std::string>& out) const {
  while (acc.lines.size() >= linesPerAccount_) {
    auto stalest = std::min_element(acc.lines.begin(), acc.lines.end(), [](const auto& a, const auto& b) {
      return a.second.relayedAt < b.second.relayedAt;
    });
    if (stalest->second.held > 0) out.push_back(LogRepeatSummary(stalest->second.held, stalest->first));
    acc.lines.erase(stalest);
  }
}

std::vector<std::string> LogRelayGuard::Admit(const std::string& accountId, const std::string& message,
                                              Clock::time_point now) {
  std::vector<std::string> out;
  std::lock_guard lock(mu_);
  Account& acc = accounts_[accountId];
  TellDue(acc, message, now, out);
  // The account moved on from a line it kept repeating: its count is told at once, but only
  // once a minute, so two lines taking turns cannot flood the list with counts instead.
  if (acc.last != message) {
    if (auto prev = acc.lines.find(acc.last);
        prev != acc.lines.end() && prev->second.held > 0 && !prev->second.toldEarly && MayTell(prev->second, now)) {
      out.push_back(LogRepeatSummary(prev->second.held, prev->first));
      Told(prev->second, now);
      prev->second.held = 0;
      prev->second.toldEarly = true;
    }
  }
  if (auto it = acc.lines.find(message); it == acc.lines.end()) {
    MakeRoom(acc, out);
    acc.lines.emplace(message, Line{now, 0, false});
    out.push_back(message);
  } else if (now - it->second.relayedAt >= window_) {
    Line& line = it->second;
    if (line.held > 0 && MayTell(line, now)) {
      out.push_back(LogRepeatSummary(line.held, message));
      Told(line, now);
      line = Line{now, 0, false, line.toldAt, line.toldCount};
    } else {
      // The same count went out a moment ago: the line itself now, its repeats told later.
      out.push_back(message);
      line = Line{now, line.held, false, line.toldAt, line.toldCount};
    }
  } else {
    ++it->second.held;
  }
  acc.last = message;
  return out;
}

std::vector<std::string> LogRelayGuard::Forget(const std::string& accountId) {
  std::vector<std::pair<Clock::time_point, std::string>> held;
  {
    std::lock_guard lock(mu_);
    auto it = accounts_.find(accountId);
    if (it == accounts_.end()) return {};
    for (auto& [message, line] : it->second.lines)
      if (line.held > 0) held.emplace_back(line.relayedAt, LogRepeatSummary(line.held, message));
    accounts_.erase(it);
  }
  std::sort(held.begin(), held.end());
  std::vector<std::string> out;
  for (auto& [at, text] : held) out.push_back(std::move(text));
  return out;
}

}  // namespace vesk
