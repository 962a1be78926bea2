#pragma once
// A pool of threads kept between rounds of parallel work, so a round that runs every second
// or so does not pay for creating and ending its threads each time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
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
  // A count guarded by its own mutex and condition variable. The waits are plain condition
  // variable waits on purpose: C++20 atomic waits and semaphores lose wake-ups on some
  // standard libraries (those without a futex), which froze every round.
  class Counter {
   public:
    void Add();                   // one more, waking a waiter
    void Take();                  // waits for a non-zero count, then one less
    void Set(std::size_t n);
    void Arrive();                // one less, waking the waiter at zero
    void WaitForZero();

   private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::size_t n_ = 0;
  };

  // Each thread waits on its own counter, so a round starts every thread at once instead
  // of handing one lock from thread to thread.
  struct Slot {
    Counter go;
    std::function<void()> task;
    std::thread thread;
  };
  void Loop(Slot& slot, std::size_t index);
  void WakeChildren(std::size_t index);

  std::mutex roundMu_;  // one round at a time; guards `slots_`
  std::vector<std::unique_ptr<Slot>> slots_;
  Counter unfinished_;
  std::size_t round_ = 0;  // pool threads in the running round; set before any is woken
  std::atomic<bool> stopping_{false};
};

}  // namespace vesk
