#include "core/task_pool.h"

namespace vesk {

TaskPool::~TaskPool() {
  std::lock_guard round(roundMu_);
  stopping_ = true;
  for (auto& s : slots_) s->go.release();
  for (auto& s : slots_) s->thread.join();
}

void TaskPool::RunAll(std::vector<std::function<void()>> tasks) {
  if (tasks.empty()) return;
  std::lock_guard round(roundMu_);
  while (slots_.size() < tasks.size()) {
    auto slot = std::make_unique<Slot>();
    slot->thread = std::thread([this, s = slot.get()] { Loop(*s); });
    slots_.push_back(std::move(slot));
  }
  unfinished_ = tasks.size();
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    slots_[i]->task = std::move(tasks[i]);
    slots_[i]->go.release();
  }
  for (std::size_t left = unfinished_.load(); left != 0; left = unfinished_.load()) unfinished_.wait(left);
}

std::size_t TaskPool::ThreadCount() {
  std::lock_guard round(roundMu_);
  return slots_.size();
}

void TaskPool::Loop(Slot& slot) {
  for (;;) {
    slot.go.acquire();
    if (stopping_) return;
    slot.task();
    slot.task = nullptr;  // what it captured goes before the round is reported done
    if (unfinished_.fetch_sub(1) == 1) unfinished_.notify_one();
  }
}

}  // namespace vesk
