#pragma once
// Shared helpers of the worker tests: an account record and a worker on a temporary base folder.
#include <memory>
#include <string>
#include <vector>

#include "launcher/account.h"
#include "support/temp_dir.h"
#include "worker/game_worker.h"

namespace vesk {

inline AccountConfig TestAccount(std::vector<std::string> queue = {}, int64_t index = 0) {
  AccountConfig a = FallbackAccount("a1");
  a.name = "Acc One";
  a.queue = std::move(queue);
  a.queueIndex = index;
  return a;
}

// Running flags and queue position as /status reports them.
struct RunState {
  bool running, foreground, soul, queueActive;
  int64_t queueIndex;
};

inline RunState StateOf(GameWorker& w) {
  auto s = w.Status(0);
  return {s.running, s.foregroundRunning, s.soulRunning, s.queueActive, s.queueIndex};
}

// The messages of the log ring, oldest first.
inline std::vector<std::string> LogMessages(GameWorker& w) {
  std::vector<std::string> out;
  auto status = w.Status(0);
  for (const auto& item : *status.recentLogs) out.push_back(item.message);
  return out;
}

}  // namespace vesk
