// The update swap on Windows. The lock, the package's program check and the roll-back are
// here; the download itself waits for an HTTPS client on this system, so DownloadAndSwapUpdate
// answers with an error the update page shows, and a user installs a new version by hand.
#include "update/download_swap.h"

#include <io.h>

#include <fcntl.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/win32/wide.h"

namespace vesk {
namespace {

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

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
  int err = 0;
  std::unique_ptr<zip_t, ZipCloser> z(zip_open(zipPath.c_str(), ZIP_RDONLY, &err));  // UTF-8 names
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    std::string msg = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return Fail("không mở được gói nén cập nhật (.zip): " + msg);
  }
  // Only the program's own name (Windows names compare without case): another program of the
  // package must never become the launcher.
  const std::string want = Lower(exeName);
  zip_int64_t n = zip_get_num_entries(z.get(), 0);
  zip_int64_t found = -1;
  zip_stat_t st;
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    std::string name = st.name;
    if (name.empty() || name.back() == '/') continue;
    if (Lower(BaseName(name)) == want) {
      found = i;
      break;
    }
  }
  if (found < 0) return Fail("không tìm thấy " + exeName + " bên trong gói .zip");
  zip_stat_init(&st);
  zip_stat_index(z.get(), static_cast<zip_uint64_t>(found), 0, &st);
  if ((st.valid & ZIP_STAT_SIZE) && st.size > static_cast<zip_uint64_t>(MAX_UPDATE_BYTES))
    return Fail("file " + exeName + " trong gói .zip quá lớn (" + std::to_string(st.size) + " bytes)");
  std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(found), 0));
  if (!f) return Fail("không giải nén được " + exeName + ": " + zip_strerror(z.get()));
  win32::Handle out(::CreateFileW(win32::Widen(dest).c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out) return Fail("không tạo được file tạm giải nén: " + win32::LastErrorText());
  std::vector<char> buf(1 << 16);
  int64_t total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(f.get(), buf.data(), buf.size());
    if (got < 0) return Fail("lỗi giải nén " + exeName + ": " + zip_file_strerror(f.get()));
    if (got == 0) break;
    total += got;
    if (total > MAX_UPDATE_BYTES)
      return Fail("file " + exeName + " trong gói .zip quá lớn (hơn " + std::to_string(MAX_UPDATE_BYTES) + " bytes)");
    DWORD wrote = 0;
    if (!::WriteFile(out.get(), buf.data(), static_cast<DWORD>(got), &wrote, nullptr) || wrote != got)
      return Fail("lỗi giải nén " + exeName + ": " + win32::LastErrorText());
  }
  if (!::FlushFileBuffers(out.get())) return Fail("lỗi giải nén " + exeName + ": " + win32::LastErrorText());
  out.Reset();
  if (total < MIN_UPDATE_PROGRAM)
    return Fail("file " + exeName + " giải nén quá nhỏ (" + std::to_string(total) + " bytes)");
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
