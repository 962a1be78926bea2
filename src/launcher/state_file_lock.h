#pragma once
// A lock across processes on the queue-state file, held by every read-change-write that must not
// lose another process's write (the batch record, a worker's queue progress).
#include <string>

namespace vesk {

class StateFileLock {
 public:
  // Waits for the lock on "<queuePath>.lock"; a folder where it cannot be made leaves it unheld.
  explicit StateFileLock(const std::string& queuePath);
  ~StateFileLock();
  StateFileLock(const StateFileLock&) = delete;
  StateFileLock& operator=(const StateFileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace vesk
