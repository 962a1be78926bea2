// Whole-file reads and crash-safe writes on Windows: every path is UTF-8 made wide, every open
// shares read, write and delete, and the replacing rename retries while another process (a
// reader of ours, a virus scanner, an indexer) briefly holds the target.
#include "core/file_util.h"

#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "platform/win32/owner_only.h"
#include "platform/win32/wide.h"

namespace vesk {
namespace {

using win32::Handle;
using win32::Widen;

std::string Why(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + win32::LastErrorText();
}

Result<void> WriteAll(HANDLE h, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(h, data.data(), chunk, &n, nullptr)) return Fail(Why("write", path));
    data.remove_prefix(n);
  }
  return Ok();
}

bool Transient(DWORD e) {
  return e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION;
}

// Replaces `to` by `from`; a target held open elsewhere refuses for a moment, so a bounded retry.
bool ReplaceWithRetry(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DWORD e = ::GetLastError();
    if (!Transient(e) || attempt >= 40) {
      ::SetLastError(e);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

bool ProcessRunning(DWORD pid) {
  Handle h(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;  // someone else's: treat as alive
  return ::WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  Handle h(::CreateFileW(Widen(path).c_str(), GENERIC_READ, win32::kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return Fail(Why("open", path));
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return Fail(Why("read", path));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Result<void> WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  // Each process (and each call) writes its own temporary file, so concurrent savers never
  // interleave on one; the rename is the commit point. A mode for the owner alone becomes an
  // owner-only DACL, which the rename carries over; any other mode leaves the folder's
  // permissions.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string tmp = path + ".tmp." + std::to_string(::GetCurrentProcessId()) + "." +
                    std::to_string(rng() % 1000000007);
  const std::wstring wtmp = Widen(tmp);
  {
    std::optional<win32::OwnerOnly> ownerOnly;
    Handle h(::CreateFileW(wtmp.c_str(), GENERIC_WRITE, win32::kShareAll,
                           win32::OwnerOnlyMode(mode) ? ownerOnly.emplace().get() : nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    // Errors name the target, not the temporary name: one cause gives one message each time.
    if (!h) return Fail(Why("create temporary file for", path));
    auto w = WriteAll(h.get(), data, path);
    if (w && !::FlushFileBuffers(h.get())) w = Fail(Why("flush", path));
    if (!w) {
      h.Reset();
      ::DeleteFileW(wtmp.c_str());
      return w;
    }
  }
  if (!ReplaceWithRetry(wtmp, Widen(path))) {
    auto err = Fail(Why("rename", path));
    ::DeleteFileW(wtmp.c_str());
    return err;
  }
  return Ok();
}

int RemoveOrphanTempFiles(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target(Widen(path));
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  const std::wstring prefix = target.filename().wstring() + L".tmp";
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  int removed = 0;
  const auto now = fs::file_time_type::clock::now();
  for (; !ec && it != end; it.increment(ec)) {
    const std::wstring name = it->path().filename().wstring();
    if (name.rfind(prefix, 0) != 0) continue;
    std::wstring rest = name.substr(prefix.size());  // "" or ".<pid>.<n>"
    if (!rest.empty() && rest[0] != L'.') continue;
    bool orphan = true;
    if (!rest.empty()) {
      DWORD pid = static_cast<DWORD>(std::wcstoul(rest.c_str() + 1, nullptr, 10));
      std::error_code tec;
      auto when = fs::last_write_time(it->path(), tec);
      bool recent = !tec && now - when < std::chrono::minutes(10);
      // A live process may be between writing its temporary file and renaming it.
      orphan = !(pid > 0 && ProcessRunning(pid) && recent);
    }
    if (orphan && ::DeleteFileW(it->path().c_str())) ++removed;
  }
  return removed;
}

Result<void> CheckFolderWritable(const std::string& dir) {
  // An access check says little on Windows (ACLs, virtualisation): create a file and see.
  std::string probe = JoinPath(dir, ".write-check." + std::to_string(::GetCurrentProcessId()));
  Handle h(::CreateFileW(Widen(probe).c_str(), GENERIC_WRITE, win32::kShareAll, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!h) return Fail(Why("create", probe));
  return WriteAll(h.get(), "ok", probe);
}

Result<void> AppendFile(const std::string& path, std::string_view data, mode_t mode) {
  // Append-only access: every write lands at the end, as O_APPEND does, whoever else appends.
  // The DACL of an owner-only mode applies to a file this call creates, as a mode would.
  std::optional<win32::OwnerOnly> ownerOnly;
  Handle h(::CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, win32::kShareAll,
                         win32::OwnerOnlyMode(mode) ? ownerOnly.emplace().get() : nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) return Fail(Why("open", path));
  return WriteAll(h.get(), data, path);
}

Result<void> MakeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(Widen(path)), ec);
  if (ec) return Fail("mkdir " + path + ": " + ec.message());
  return Ok();
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/' || a.back() == '\\') return a + b;
  return a + "/" + b;
}

}  // namespace vesk
