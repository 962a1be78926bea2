// The update swap on Windows. The lock, the package's program check and the roll-back are
// here; the download itself waits for an HTTPS client on this system, so DownloadAndSwapUpdate
// answers with an error the update page shows, and a user installs a new version by hand.
#include "update/download_swap.h"

#include <io.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/win32/wide.h"
#include "update/update_zip.h"

namespace vesk {

std::string UpdateLockPath(const std::string& exePath) { return exePath + ".update.lock"; }
std::string UpdateTempPrefix(const std::string& exePath) { return exePath + ".update."; }

Result<UpdateLock> UpdateLock::TryAcquire(const std::string& exePath) {
  HANDLE h = ::CreateFileW(win32::Widen(UpdateLockPath(exePath)).c_str(), GENERIC_READ | GENERIC_WRITE,
                           win32::kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return Fail("không tạo được file khóa cập nhật: " + win32::LastErrorText());
  OVERLAPPED ov{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
    ::CloseHandle(h);
    return Fail("Đang tải bản cập nhật, vui lòng chờ...");
  }
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR);
  if (fd < 0) {
    ::CloseHandle(h);
    return Fail("không tạo được file khóa cập nhật");
  }
  return UpdateLock(UniqueFd(fd));
}

Result<void> extractExeFromZip(const std::string& zipPath, const std::string& dest, const std::string& exeName) {
  win32::Handle out(::CreateFileW(win32::Widen(dest).c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out) return Fail("không tạo được file tạm giải nén: " + win32::LastErrorText());
  auto total = ExtractProgramEntry(zipPath, exeName, [&](const char* data, size_t size) -> Result<void> {
    DWORD wrote = 0;
    if (!::WriteFile(out.get(), data, static_cast<DWORD>(size), &wrote, nullptr) || wrote != size)
      return Fail("lỗi giải nén " + exeName + ": " + win32::LastErrorText());
    return Ok();
  });
  if (!total) return Fail(total.error().message);
  if (!::FlushFileBuffers(out.get())) return Fail("lỗi giải nén " + exeName + ": " + win32::LastErrorText());
  out.Reset();
  if (*total < MIN_UPDATE_PROGRAM)
    return Fail("file " + exeName + " giải nén quá nhỏ (" + std::to_string(*total) + " bytes)");
  return Ok();
}

Result<std::string> DownloadAndSwapUpdate(const UpdatePackage&, const SwapOptions&) {
  return Fail("Bản Windows chưa tự tải được bản cập nhật; hãy tải gói mới và thay vesk-vip.exe bằng tay.");
}

Result<void> RestorePreviousExecutable(const std::string& exePath) {
  // The running program can be renamed but not replaced in place: the old one comes back
  // under the program's name.
  if (!::MoveFileExW(win32::Widen(exePath + ".old").c_str(), win32::Widen(exePath).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Fail(win32::LastErrorText());
  return Ok();
}

}  // namespace vesk
