#pragma once
// A pool of threads kept between rounds of parallel work, so a round that runs every second
// or so does not pay for creating and ending its threads each time.
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace vesk {

class TaskPool {
 public:
  TaskPool() = default;
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  // Waits for the running round, then ends every thread.
  ~TaskPool();

  // Runs every task at once, each on a thread of its own (the last on the calling thread, the
  // others on the pool's, which grows to the largest round it has seen), and returns when all
  // have finished. Rounds run one at a time.
  void RunAll(std::vector<std::function<void()>> tasks);

  // Threads the pool holds now.
  std::size_t ThreadCount();

 private:
  // Each thread waits on its own semaphore, so a round starts every thread at once instead
  // of handing one lock from thread to thread.
  struct Slot {
    std::binary_semaphore go{0};
    std::function<void()> task;
    std::thread thread;
  };
  void Loop(Slot& slot, std::size_t index);
  void WakeChildren(std::size_t index);

  std::mutex roundMu_;  // one round at a time; guards `slots_`
  std::vector<std::unique_ptr<Slot>> slots_;
  std::atomic<std::size_t> unfinished_{0};
  std::size_t round_ = 0;  // pool threads in the running round; set before any is woken
  std::atomic<bool> stopping_{false};
};

}  // namespace vesk
