// The update swap on Windows. A running program cannot be replaced or deleted, but it can be
// renamed: the old one moves to `<exe>.old`, the new one takes its name, and a failure in
// between moves the old one back. The next launcher start removes the `.old` file.
#include "update/download_swap.h"

#include <io.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "platform/win32/owner_only.h"
#include "platform/win32/wide.h"
#include "update/package_download.h"
#include "update/update_zip.h"

namespace vesk {
namespace {

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsAbsolute(const std::string& path) {
  return path.size() > 2 && ((path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
                             (path[0] == '\\' && path[1] == '\\'));
}

bool IsHex64(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string RandomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out(6, 'a');
  for (char& c : out) c = kLetters[rng() % (sizeof kLetters - 1)];
  return out;
}

// A temp file created new beside the program (an existing name, a planted link included, is
// never opened: another name is drawn); removed when it goes out of scope unless kept.
class TempFile {
 public:
  static Result<TempFile> Create(const std::string& exePath) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      std::string name = UpdateTempPrefix(exePath) + RandomSuffix();
      HANDLE h = ::CreateFileW(win32::Widen(name).c_str(), GENERIC_WRITE, win32::kShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) return TempFile(win32::Handle(h), std::move(name));
      if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return Fail(win32::LastErrorText());
  }
  TempFile(TempFile&& o) noexcept : h_(std::move(o.h_)), path_(std::exchange(o.path_, {})) {}
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    h_.Reset();
    if (!path_.empty()) ::DeleteFileW(win32::Widen(path_).c_str());
  }
  HANDLE handle() const { return h_.get(); }
  const std::string& path() const { return path_; }
  // Closes, flushed to disk first when `sync`; the error text, empty when fine.
  std::string Finish(bool sync) {
    if (sync && h_ && !::FlushFileBuffers(h_.get())) return win32::LastErrorText();
    h_.Reset();
    return {};
  }
  // The file now lives under another name: nothing to remove.
  void Release() { path_.clear(); }

 private:
  TempFile(win32::Handle h, std::string path) : h_(std::move(h)), path_(std::move(path)) {}
  win32::Handle h_;
  std::string path_;
};

bool WriteAll(HANDLE h, const char* data, size_t len) {
  while (len > 0) {
    DWORD n = 0;
    if (!::WriteFile(h, data, static_cast<DWORD>(std::min<size_t>(len, 1u << 30)), &n, nullptr) || n == 0)
      return false;
    data += n;
    len -= n;
  }
  return true;
}

std::string ReadMagic(const std::string& path) {
  win32::Handle h(::CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, win32::kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  char buf[2] = {};
  DWORD n = 0;
  if (!h || !::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return {};
  return std::string(buf, n);
}

bool Move(const std::string& from, const std::string& to) {
  return ::MoveFileExW(win32::Widen(from).c_str(), win32::Widen(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// Frees the `.old` name. A previous program that still runs (workers started before the last
// update) cannot be deleted; it is moved to a temp name, which a later start removes.
Result<void> ClearOldName(const std::string& old, const std::string& exePath) {
  const std::wstring w = win32::Widen(old);
  if (::DeleteFileW(w.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return Ok();
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (::MoveFileExW(w.c_str(), win32::Widen(UpdateTempPrefix(exePath) + RandomSuffix()).c_str(), 0)) return Ok();
    if (::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return Fail(win32::LastErrorText());
}

}  // namespace


std::string UpdateLockPath(const std::string& exePath) { return exePath + ".update.lock"; }
std::string UpdateTempPrefix(const std::string& exePath) { return exePath + ".update."; }

Result<UpdateLock> UpdateLock::TryAcquire(const std::string& exePath) {
  win32::OwnerOnly ownerOnly;
  HANDLE h = ::CreateFileW(win32::Widen(UpdateLockPath(exePath)).c_str(), GENERIC_READ | GENERIC_WRITE,
                           win32::kShareAll, ownerOnly.get(), OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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

Result<std::string> DownloadAndSwapUpdate(const UpdatePackage& pkg, const SwapOptions& opt) {
  const std::string address = [&] {
    std::string s = pkg.url;
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    return s;
  }();
  if (address.empty()) return Fail("không tìm thấy đường dẫn tải bản cập nhật");
  const std::string& exe = opt.exePath;
  const std::string exeName = exe.empty() ? std::string("vesk-vip.exe") : BaseName(exe);
  if (!IsAbsolute(exe)) return Fail("không xác định được đường dẫn " + exeName + " hiện tại: " + exe);
  if (!IsHex64(pkg.sha256)) return Fail("File cập nhật không khớp chữ ký, đã hủy.");
  auto url = ParseUpdateUrl(address);
  if (!url) return Fail(url.error().message);

  auto tmp = TempFile::Create(exe);
  if (!tmp) return Fail("không tạo được file tạm cập nhật: " + tmp.error().message);
  auto received = DownloadPackage(*url, pkg, opt, [&](std::string_view bytes) -> Result<void> {
    if (!WriteAll(tmp->handle(), bytes.data(), bytes.size())) return Fail(win32::LastErrorText());
    return Ok();
  });
  if (!received) return Fail(received.error().message);
  // A bare program is flushed before it takes the program's name; a zip is only read from.
  const std::string magic = ReadMagic(tmp->path());
  const bool zipped = magic == "PK";
  if (auto e = tmp->Finish(!zipped); !e.empty()) return Fail("lỗi ghi file cập nhật: " + e);

  std::optional<TempFile> extracted;
  TempFile* program = &*tmp;
  if (zipped) {
    auto dest = TempFile::Create(exe);
    if (!dest) return Fail("không tạo được file tạm giải nén: " + dest.error().message);
    extracted.emplace(std::move(*dest));
    extracted->Finish(false);  // the extraction opens it by name, alone
    if (auto r = extractExeFromZip(tmp->path(), extracted->path(), exeName); !r) return Fail(r.error().message);
    program = &*extracted;
  }
  if (ReadMagic(program->path()) != "MZ") return Fail("file tải về không phải tệp thực thi Windows (.exe) hợp lệ");

  const std::string old = exe + ".old";
  if (auto r = ClearOldName(old, exe); !r) return Fail("không đổi tên được file cũ để cập nhật: " + r.error().message);
  if (!Move(exe, old)) return Fail("không đổi tên được file cũ để cập nhật: " + win32::LastErrorText());
  // From here to the next rename no file holds the program's name; a failure puts the old one back.
  if (!Move(program->path(), exe)) {
    const std::string why = win32::LastErrorText();
    Move(old, exe);
    return Fail("không thay thế được file mới: " + why);
  }
  program->Release();
  return exe;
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
