#pragma once
// A one-way stop signal that background loops wait on.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vesk {

class StopSignal {
 public:
  // Closes the signal; every waiter wakes. Closing twice is harmless.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  // Waits up to `d`; true when the signal closed meanwhile.
  template <class Rep, class Period>
  bool WaitFor(std::chrono::duration<Rep, Period> d) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [this] { return closed_; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool closed_ = false;
};

}  // namespace vesk
