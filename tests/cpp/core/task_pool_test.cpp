// The pool behind the poll pass: every task of a round runs at the same time, so one slow
// worker never holds up the calls to the others, and threads are kept between rounds.
#include "core/task_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace vesk {
namespace {

using namespace std::chrono_literals;

struct Round {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t arrived = 0;
  std::size_t met = 0;
  std::set<std::thread::id> ids;
};

// Each task waits until all of its round have started: that happens only when they run at once.
std::vector<std::function<void()>> Rendezvous(std::size_t n, Round& r) {
  std::vector<std::function<void()>> tasks;
  for (std::size_t i = 0; i < n; ++i)
    tasks.emplace_back([&r, n] {
      std::unique_lock lock(r.mu);
      r.ids.insert(std::this_thread::get_id());
      ++r.arrived;
      r.cv.notify_all();
      if (r.cv.wait_for(lock, 5s, [&] { return r.arrived >= n; })) ++r.met;
    });
  return tasks;
}

TEST(TaskPool, RunsEveryTaskOfARoundAtOnceAndKeepsItsThreads) {
  TaskPool pool;
  std::set<std::thread::id> everSeen;
  for (std::size_t n : {16u, 4u, 16u, 24u}) {
    SCOPED_TRACE(n);
    Round r;
    pool.RunAll(Rendezvous(n, r));
    // RunAll returned after every task had finished.
    EXPECT_EQ(r.met, n);
    EXPECT_EQ(r.ids.size(), n);
    // The caller runs one task itself instead of only waiting.
    EXPECT_EQ(r.ids.count(std::this_thread::get_id()), 1u);
    everSeen.insert(r.ids.begin(), r.ids.end());
  }
  // Threads of earlier rounds served the later ones; the pool grew only to the largest round.
  EXPECT_EQ(pool.ThreadCount(), 23u);
  EXPECT_EQ(everSeen.size(), 24u);
}

TEST(TaskPool, WhatATaskHoldsIsReleasedBeforeRunAllReturns) {
  TaskPool pool;
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  std::vector<std::function<void()>> tasks;
  tasks.emplace_back([held] {});                   // on a pool thread
  tasks.emplace_back([held = std::move(held)] {});  // on this one
  pool.RunAll(std::move(tasks));
  EXPECT_TRUE(watch.expired());
  pool.RunAll({});  // an empty round returns at once
}

}  // namespace
}  // namespace vesk
