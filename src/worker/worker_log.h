#pragma once
// The worker's log: a ring of numbered lines for the launcher, and a buffer of file lines that
// reaches the shared log file in batches.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/worker_records.h"

namespace vesk {

inline constexpr size_t LOG_RING_LIMIT = 400;
inline constexpr size_t LOG_RING_KEEP = 300;
inline constexpr size_t LOG_FLUSH_LINES = 40;
inline constexpr uintmax_t LOG_ROTATE_BYTES = 8ull * 1024 * 1024;

// The newest lines with rising numbers. Not locked: its owner guards it.
class LogRing {
 public:
  const WorkerLogItem& Append(std::string time, std::string message);
  // Items with a number above `since`, oldest first.
  std::vector<WorkerLogItem> Since(int64_t since) const;
  size_t Size() const { return items_.size(); }
  int64_t LastSeq() const { return seq_; }

 private:
  std::deque<WorkerLogItem> items_;
  int64_t seq_ = 0;
};

// File lines waiting for the next flush, with a lock of its own.
class LogFileBuffer {
 public:
  explicit LogFileBuffer(std::string path) : path_(std::move(path)) {}
  // Adds one finished line; answers the number of lines now waiting.
  size_t Add(std::string line);
  // Writes the waiting lines in one append, moving a file past the rotation size to "<name>.old"
  // first. Lines are lost when the file cannot be opened. One flush at a time per process.
  void Flush();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace vesk
