/*
 * Reads, replaces and appends files through raw descriptors, reporting failures as results whose
 * text carries the path and the system's reason. Replacement writes a uniquely named temporary
 * file beside the target and renames it into place; the cleanup function recognises leftovers by
 * that same naming, so the two must change together.
 */
#include "core/file_util.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

// Reads `errno`, so call it straight after the failing call, before anything else can change it.
std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Owns a descriptor and closes it on every return path; a negative one from a failed open is left
// alone. It cannot be copied, which would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// One write may take only part of the data: if 4 of 10 bytes go out, the loop continues with the
// other 6. An interrupted write is retried.
Result<void> WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoText("write", path));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Fail(ErrnoText("open", path));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoText("read", path));
    }
    // Zero bytes means end of file, so the size need not be known beforehand.
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Result<void> WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  // Each process (and each call) writes its own temporary file, so concurrent savers never
  // interleave on one; the rename is the commit point.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string tmp = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(rng() % 1000000007);
  {
    // The inner block closes the file before the rename. The mode is set again after opening
    // because the process's umask can remove bits from the one given here.
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    // Errors name the target, not the temporary name: one cause gives one message each time.
    if (fd.get() < 0) return Fail(ErrnoText("create temporary file for", path));
    ::fchmod(fd.get(), mode);
    auto w = WriteAll(fd.get(), data, path);
    // The data must reach the disk before the rename, or a crash could leave the new name on
    // incomplete content.
    if (w && ::fsync(fd.get()) != 0) w = Fail(ErrnoText("fsync", path));
    if (!w) {
      ::unlink(tmp.c_str());
      return w;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    // The error text is built before the unlink, which could overwrite `errno`.
    auto err = Fail(ErrnoText("rename", path));
    ::unlink(tmp.c_str());
    return err;
  }
  // Flushing the folder makes the rename itself durable. This is best effort: the new file is
  // already in place, so a failure here is not reported.
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return Ok();
}

int RemoveOrphanTempFiles(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::string prefix = target.filename().string() + ".tmp";
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  int removed = 0;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::string rest = name.substr(prefix.size());  // "" or ".<pid>.<n>"
    // For target "list.txt", "list.txt.tmp" and "list.txt.tmp.812.55" qualify, while
    // "list.txt.tmpx" is another file and is skipped.
    if (!rest.empty() && rest[0] != '.') continue;
    bool orphan = true;
    if (!rest.empty()) {
      // Parsing stops at the next dot, so ".812.55" gives process 812. Signal 0 only tests for
      // existence, and EPERM means the process exists under another user.
      pid_t pid = static_cast<pid_t>(std::atol(rest.c_str() + 1));
      bool alive = pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
      struct stat st;
      // The age limit of 600 seconds covers a process number since reused by an unrelated program.
      bool recent = ::stat(it->path().c_str(), &st) == 0 && ::time(nullptr) - st.st_mtime < 600;
      // A live process may be between writing its temporary file and renaming it.
      orphan = !(alive && recent);
    }
    if (orphan && ::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

Result<void> CheckFolderWritable(const std::string& dir) {
  std::string probe = JoinPath(dir, ".write-check." + std::to_string(::getpid()));
  Fd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return Fail(ErrnoText("create", probe));
  // Writing two bytes also catches a folder where files can be created but not filled, such as on
  // a full disk.
  auto w = WriteAll(fd.get(), "ok", probe);
  ::unlink(probe.c_str());
  return w;
}

Result<void> AppendFile(const std::string& path, std::string_view data, mode_t mode) {
  // Append mode puts each write at the file's current end; `mode` matters only when the file is
  // created here.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode));
  if (fd.get() < 0) return Fail(ErrnoText("open", path));
  return WriteAll(fd.get(), data, path);
}

Result<void> MakeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Fail("mkdir " + path + ": " + ec.message());
  ::chmod(path.c_str(), 0755);
  return Ok();
}

bool FileExists(const std::string& path) {
  struct stat st;
  // Follows links and accepts folders too; a link to nothing counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

}  // namespace vesk
