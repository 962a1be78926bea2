/*
 * Holds an flock on an open file for as long as the returned object lives; its destructor closes
 * the descriptor, which releases the lock.
 */
#include "platform/profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk {
namespace {

class FlockProfileLock : public ProfileLock {
 public:
  explicit FlockProfileLock(int fd) : fd_(fd) {}
  ~FlockProfileLock() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

Result<std::unique_ptr<ProfileLock>> AcquireProfileLock(const std::string& path) {
  // Close-on-exec keeps programs started by the worker from inheriting the descriptor and the lock
  // with it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Fail("cannot open lock file " + path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Fail("another worker already uses " + path);
  }
  return std::unique_ptr<ProfileLock>(new FlockProfileLock(fd));
}

}  // namespace vesk
