#include "core/task_pool.h"

namespace vesk {

void TaskPool::Counter::Add() {
  std::lock_guard lock(mu_);
  ++n_;
  cv_.notify_one();  // under the lock: the counter may be gone once the waiter runs on
}

void TaskPool::Counter::Take() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return n_ != 0; });
  --n_;
}

void TaskPool::Counter::Set(std::size_t n) {
  std::lock_guard lock(mu_);
  n_ = n;
}

void TaskPool::Counter::Arrive() {
  std::lock_guard lock(mu_);
  if (--n_ == 0) cv_.notify_one();
}

void TaskPool::Counter::WaitForZero() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return n_ == 0; });
}

TaskPool::~TaskPool() {
  std::lock_guard round(roundMu_);
  stopping_ = true;
  for (auto& s : slots_) s->go.Add();
  for (auto& s : slots_) s->thread.join();
}

void TaskPool::RunAll(std::vector<std::function<void()>> tasks) {
  if (tasks.empty()) return;
  std::lock_guard round(roundMu_);
  // The last task runs on this thread, which would only wait otherwise: one wake-up fewer.
  std::function<void()> own = std::move(tasks.back());
  tasks.pop_back();
  while (slots_.size() < tasks.size()) {
    auto slot = std::make_unique<Slot>();
    slot->thread = std::thread([this, s = slot.get(), i = slots_.size()] { Loop(*s, i); });
    slots_.push_back(std::move(slot));
  }
  unfinished_.Set(tasks.size());
  round_ = tasks.size();
  for (std::size_t i = 0; i < tasks.size(); ++i) slots_[i]->task = std::move(tasks[i]);
  // Each wake-up costs the waker some microseconds; woken threads wake two more each, so the
  // last of a round starts after a few wake-ups instead of one per thread.
  WakeChildren(SIZE_MAX);
  own();
  own = nullptr;  // what it captured goes before the round is reported done
  unfinished_.WaitForZero();
}

std::size_t TaskPool::ThreadCount() {
  std::lock_guard round(roundMu_);
  return slots_.size();
}

void TaskPool::WakeChildren(std::size_t index) {
  // Slot i wakes 2i+1 and 2i+2; the caller (SIZE_MAX) wakes slot 0 and, through it, the rest.
  const std::size_t first = index == SIZE_MAX ? 0 : 2 * index + 1;
  const std::size_t last = index == SIZE_MAX ? 0 : 2 * index + 2;
  for (std::size_t c = first; c <= last && c < round_; ++c) slots_[c]->go.Add();
}

void TaskPool::Loop(Slot& slot, std::size_t index) {
  for (;;) {
    slot.go.Take();
    if (stopping_) return;
    WakeChildren(index);
    slot.task();
    slot.task = nullptr;  // what it captured goes before the round is reported done
    unfinished_.Arrive();
  }
}

}  // namespace vesk
