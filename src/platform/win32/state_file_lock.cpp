// The queue-state lock on Windows: an exclusive LockFileEx on byte 0 of "<queue>.lock" (a file
// of its own, since Windows locks are mandatory on the range they cover). The handle is kept as
// a C runtime descriptor so the class stays one shape on both systems.
#include "launcher/state_file_lock.h"

#include <io.h>

#include <fcntl.h>

#include "platform/win32/wide.h"

namespace vesk {

StateFileLock::StateFileLock(const std::string& queuePath) {
  HANDLE h = ::CreateFileW(win32::Widen(queuePath + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                           win32::kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  OVERLAPPED ov{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov)) {
    ::CloseHandle(h);
    return;
  }
  fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR);
  if (fd_ < 0) ::CloseHandle(h);
}

StateFileLock::~StateFileLock() {
  if (fd_ >= 0) ::_close(fd_);  // closing drops the lock
}

}  // namespace vesk
