// A named mutex per base folder, in this session's namespace. Whoever created it holds the
// folder; the name exists as long as a handle to it is open, and Windows closes the handles of
// a process that ends, however it ends. Only the object's existence counts, never its
// ownership, so any thread may drop it (the update hands the folder to its successor).
#include "platform/instance_lock.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>

#include "platform/utf8_path.h"
#include "platform/win32/wide.h"

namespace vesk {
namespace {

class NamedMutexLock : public InstanceLock {
 public:
  explicit NamedMutexLock(win32::Handle h) : h_(std::move(h)) {}

 private:
  win32::Handle h_;
};

// The folder as Windows finds it: absolute, "." and ".." resolved, backslashes, no trailing
// separator, letters folded (NTFS names ignore case).
std::wstring CanonicalFolder(const std::string& baseDir) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(Utf8Path(baseDir), ec), ec);
  if (ec) p = Utf8Path(baseDir);
  std::wstring w = p.make_preferred().wstring();
  if (w.rfind(L"\\\\?\\", 0) == 0) w.erase(0, 4);
  while (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
  if (!w.empty()) ::CharLowerBuffW(w.data(), static_cast<DWORD>(w.size()));
  return w;
}

}  // namespace

std::unique_ptr<InstanceLock> TryAcquireInstanceLock(const std::string& baseDir) {
  const std::string folder = win32::Narrow(CanonicalFolder(baseDir));
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(folder.data()), folder.size());
  char hex[2 * 16 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, 16);
  const std::wstring name = L"Local\\VeskVIP-" + win32::Widen(hex);
  win32::Handle h(::CreateMutexW(nullptr, FALSE, name.c_str()));
  if (!h || ::GetLastError() == ERROR_ALREADY_EXISTS) return nullptr;
  return std::make_unique<NamedMutexLock>(std::move(h));
}

}  // namespace vesk
