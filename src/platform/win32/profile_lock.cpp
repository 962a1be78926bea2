#include "platform/profile_lock.h"

#include "platform/win32/wide.h"

namespace vesk {
namespace {

// Held while the handle is open; Windows drops it when the process ends, however it ends.
class FileRangeProfileLock : public ProfileLock {
 public:
  explicit FileRangeProfileLock(win32::Handle h) : h_(std::move(h)) {}

 private:
  win32::Handle h_;
};

}  // namespace

Result<std::unique_ptr<ProfileLock>> AcquireProfileLock(const std::string& path) {
  win32::Handle h(::CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, win32::kShareAll,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return Fail("cannot open lock file " + path);
  OVERLAPPED ov{};
  if (!::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov))
    return Fail("another worker already uses " + path);
  return std::unique_ptr<ProfileLock>(new FileRangeProfileLock(std::move(h)));
}

}  // namespace vesk
