#include "launcher/worker_poll_loop.h"

#include "launcher/supervisor.h"

namespace vesk {

std::thread StartWorkerPollLoop(LauncherServer& server, std::shared_ptr<StopSignal> stop) {
  return std::thread([&server, stop] {
    using namespace std::chrono;
    // Short waits keep shutdown prompt; an extra-pass request ends the wait early.
    constexpr milliseconds slice{100};
    while (!stop->Closed()) {
      auto next = steady_clock::now() + WORKER_POLL_PERIOD;
      pollWorkersOnce(server);
      while (!stop->Closed()) {
        auto left = duration_cast<milliseconds>(next - steady_clock::now());
        if (left <= milliseconds::zero()) break;
        if (WaitForPollRequest(server, std::min(left, slice))) break;
      }
    }
  });
}

}  // namespace vesk
