#include "update/download_swap.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "update/package_download.h"
#include "update/update_http.h"
#include "update/update_zip.h"
#include "update/version.h"

namespace vesk {
namespace {

// The default argument is evaluated at the call, so call it before anything else can overwrite
// errno.
std::string Errno(int e = errno) { return std::strerror(e); }

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `/opt/vesk` gives `/opt`, `/vesk` gives `/` and a bare `vesk` gives `.`.
std::string DirName(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsHex64(const std::string& s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// A temp file created exclusively beside the program (no name a planted link could redirect);
// removed when it goes out of scope unless kept.
class TempFile {
 public:
  static Result<TempFile> Create(const std::string& exePath) {
    std::string name = UpdateTempPrefix(exePath) + "XXXXXX";
    // mkostemp replaces the six X's in `name` itself, so `name` holds the real path afterwards.
    // The file starts with mode 0600, which is why a program needs 0755 set before it is swapped
    // in.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Fail(Errno());
    return TempFile(UniqueFd(fd), name);
  }
  // The source's path is emptied, or its destructor would delete the file the new owner still
  // uses.
  TempFile(TempFile&& o) noexcept : fd_(std::move(o.fd_)), path_(std::exchange(o.path_, {})) {}
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    fd_.Reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }
  // Closes, flushed to disk first when `sync`; the error text, empty when fine.
  std::string Finish(bool sync = true) {
    if (sync && ::fsync(fd_.get()) != 0) return Errno();
    int e = fd_.Close();
    return e ? Errno(e) : std::string();
  }
  // The file now lives under another name: nothing to remove.
  void Release() { path_.clear(); }

 private:
  TempFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::string path_;
};

// A write may take only part of the data, so the loop moves on by what was written. An interrupted
// call is repeated, and a write of zero bytes counts as failure, which keeps the loop from
// spinning.
bool WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// An unreadable or empty file gives an empty string and a short file fewer than four bytes; both
// fail IsProgram.
std::string ReadMagic(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char buf[4] = {};
  ssize_t n = fd.valid() ? ::pread(fd.get(), buf, sizeof buf, 0) : -1;
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The literal is split because E is a hex digit: joined up, the escape would read as \x7fE.
bool IsProgram(const std::string& magic) { return magic.size() == 4 && magic == std::string("\x7f" "ELF", 4); }

// Flushing the folder helps a rename survive a power loss; it is best effort, as the rename has
// already taken effect.
void SyncFolder(const std::string& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

// `<exe>.old` as a second name of the running program; a copy where links are not allowed.
Result<void> KeepPreviousProgram(const std::string& exePath) {
  const std::string old = exePath + ".old";
  // link refuses an existing name, so an older `.old` must go first; that there was none is fine.
  if (::unlink(old.c_str()) != 0 && errno != ENOENT) return Fail(Errno());
  // Both names share one inode. The later rename only repoints the program's name, so `.old` keeps
  // the old content without a copy.
  if (::link(exePath.c_str(), old.c_str()) == 0) return Ok();
  auto copy = TempFile::Create(exePath);
  if (!copy) return Fail(copy.error().message);
  UniqueFd in(::open(exePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return Fail(Errno());
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(Errno());
    if (n == 0) break;
    if (!WriteAll(copy->fd(), buf.data(), static_cast<size_t>(n))) return Fail(Errno());
  }
  ::fchmod(copy->fd(), 0755);
  if (auto e = copy->Finish(); !e.empty()) return Fail(e);
  if (::rename(copy->path().c_str(), old.c_str()) != 0) return Fail(Errno());
  copy->Release();
  return Ok();
}


}  // namespace

std::string UpdateLockPath(const std::string& exePath) { return exePath + ".update.lock"; }
std::string UpdateTempPrefix(const std::string& exePath) { return exePath + ".update."; }

Result<UpdateLock> UpdateLock::TryAcquire(const std::string& exePath) {
  // O_CLOEXEC keeps the descriptor, and with it the lock, from passing into the relaunched
  // program. The file itself stays behind: the flock is the lock, not the file's existence.
  UniqueFd fd(::open(UpdateLockPath(exePath).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return Fail("không tạo được file khóa cập nhật: " + Errno());
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Fail("Đang tải bản cập nhật, vui lòng chờ...");
  return UpdateLock(std::move(fd));
}

Result<void> extractExeFromZip(const std::string& zipPath, const std::string& dest, const std::string& exeName) {
  UniqueFd out(::open(dest.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (!out.valid()) return Fail("không tạo được file tạm giải nén: " + Errno());
  auto total = ExtractProgramEntry(zipPath, exeName, [&](const char* data, size_t size) -> Result<void> {
    if (!WriteAll(out.get(), data, size)) return Fail("lỗi giải nén " + exeName + ": " + Errno());
    return Ok();
  });
  if (!total) return Fail(total.error().message);
  if (::fsync(out.get()) != 0) return Fail("lỗi giải nén " + exeName + ": " + Errno());
  if (int e = out.Close()) return Fail("lỗi giải nén " + exeName + ": " + Errno(e));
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
  const std::string exeName = exe.empty() ? std::string("vesk-vip") : BaseName(exe);
  if (exe.empty() || exe[0] != '/') return Fail("không xác định được đường dẫn " + exeName + " hiện tại: " + exe);
  if (!IsHex64(pkg.sha256)) return Fail("File cập nhật không khớp chữ ký, đã hủy.");
  auto url = ParseUpdateUrl(address);
  if (!url) return Fail(url.error().message);

  auto tmp = TempFile::Create(exe);
  if (!tmp) return Fail("không tạo được file tạm cập nhật: " + tmp.error().message);

  auto received = DownloadPackage(*url, pkg, opt, [&](std::string_view bytes) -> Result<void> {
    if (!WriteAll(tmp->fd(), bytes.data(), bytes.size())) return Fail(Errno());
    return Ok();
  });
  if (!received) return Fail(received.error().message);
  // The download itself never becomes the program unflushed: a bare program is flushed below,
  // a zip is only read from.
  if (auto e = tmp->Finish(false); !e.empty()) return Fail("lỗi ghi file cập nhật: " + e);

  std::string magic = ReadMagic(tmp->path());
  std::optional<TempFile> extracted;
  TempFile* program = &*tmp;
  if (magic.rfind("PK", 0) == 0) {
    auto dest = TempFile::Create(exe);
    if (!dest) return Fail("không tạo được file tạm giải nén: " + dest.error().message);
    extracted.emplace(std::move(*dest));
    if (auto r = extractExeFromZip(tmp->path(), extracted->path(), exeName); !r) return Fail(r.error().message);
    program = &*extracted;
    magic = ReadMagic(program->path());
  }
  if (!IsProgram(magic)) return Fail("file tải về không phải tệp thực thi Linux (ELF) hợp lệ");
  if (::chmod(program->path().c_str(), 0755) != 0) return Fail("lỗi ghi file cập nhật: " + Errno());
  if (program == &*tmp) {
    UniqueFd sync(::open(program->path().c_str(), O_RDONLY | O_CLOEXEC));
    if (!sync.valid() || ::fsync(sync.get()) != 0) return Fail("lỗi ghi file cập nhật: " + Errno());
  }

  if (auto r = KeepPreviousProgram(exe); !r)
    return Fail("không đổi tên được file cũ để cập nhật: " + r.error().message);
  // One rename: the name holds the old program until the instant it holds the new one.
  if (::rename(program->path().c_str(), exe.c_str()) != 0) return Fail("không thay thế được file mới: " + Errno());
  program->Release();
  SyncFolder(DirName(exe));
  return exe;
}

Result<void> RestorePreviousExecutable(const std::string& exePath) {
  // The rename replaces the failed program and uses up `.old`, so a second restore without a new
  // swap fails.
  if (::rename((exePath + ".old").c_str(), exePath.c_str()) != 0) return Fail(Errno());
  SyncFolder(DirName(exePath));
  return Ok();
}

}  // namespace vesk
