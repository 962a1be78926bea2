/*
 * Holds an exclusive flock on a file beside the queue file from construction until destruction.
 */
#include "launcher/state_file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk {

StateFileLock::StateFileLock(const std::string& queuePath) {
  fd_ = ::open((queuePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;
  // A signal can interrupt the wait with EINTR, so it starts again.
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

StateFileLock::~StateFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace vesk
