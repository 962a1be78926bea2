#include "worker/worker_log.h"

#include <cstdio>
#include <filesystem>

#include "core/file_util.h"

namespace vesk {

const WorkerLogItem& LogRing::Append(std::string time, std::string message) {
  items_.push_back(WorkerLogItem{++seq_, std::move(time), std::move(message)});
  if (items_.size() > LOG_RING_LIMIT) items_.erase(items_.begin(), items_.end() - LOG_RING_KEEP);
  return items_.back();
}

std::vector<WorkerLogItem> LogRing::Since(int64_t since) const {
  // Numbers rise by one along the ring, so the first wanted item is found by arithmetic.
  std::vector<WorkerLogItem> out;
  if (items_.empty() || since >= seq_) return out;
  int64_t first = items_.front().seq;
  size_t start = since < first ? 0 : static_cast<size_t>(since - first + 1);
  out.assign(items_.begin() + static_cast<std::ptrdiff_t>(start), items_.end());
  return out;
}

size_t LogFileBuffer::Add(std::string line) {
  std::lock_guard lock(mu_);
  lines_.push_back(std::move(line));
  return lines_.size();
}

void LogFileBuffer::Flush() {
  // Two flushes that both saw a file past the rotation size would rename twice, the second
  // moving the first one's fresh file over ".old"; so the file work runs one flush at a time
  // in this process. The buffer lock is still held only while the lines are taken.
  static std::mutex fileWork;
  std::lock_guard one(fileWork);
  std::string text;
  {
    std::lock_guard lock(mu_);
    if (lines_.empty()) return;
    for (const auto& l : lines_) text += l;
    lines_.clear();
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(path_, ec);
  if (!ec && size > LOG_ROTATE_BYTES) std::filesystem::rename(path_, path_ + ".old", ec);
  (void)AppendFile(path_, text, 0644);
}

}  // namespace vesk
