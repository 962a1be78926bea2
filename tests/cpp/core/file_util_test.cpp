// Files written for the owner alone (0600: control tokens, the alt list) stay the owner's on
// every system: the mode on Linux, a DACL with only the current user on Windows. Other files
// keep the folder's usual permissions. The owner reads them back either way.
#include "core/file_util.h"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <aclapi.h>

#include "platform/win32/wide.h"
#endif

#include "support/temp_dir.h"

namespace vesk {
namespace {

#ifdef _WIN32
// True when the file's DACL lets nobody in but this process's user (with full access) and the
// system itself: no entry for everyone, users or administrators. Wine keeps such a DACL as the
// file's mode 0600 and reads it back with the system's entry added.
bool OwnerOnly(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring wide = win32::Widen(path);
  if (::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
    return false;
  char user[256], system[SECURITY_MAX_SID_SIZE];
  DWORD size = 0, systemSize = sizeof system;
  HANDLE token = nullptr;
  bool ok = dacl && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) &&
            ::GetTokenInformation(token, TokenUser, user, sizeof user, &size) &&
            ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize);
  if (token) ::CloseHandle(token);
  bool userFull = false;
  for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) ok = false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (!ok || allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
      ok = false;
      break;
    }
    PSID who = &allowed->SidStart;
    if (::EqualSid(who, reinterpret_cast<TOKEN_USER*>(user)->User.Sid))
      userFull = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    else if (!::EqualSid(who, system))
      ok = false;
  }
  ::LocalFree(sd);
  return ok && userFull;
}
#else
bool OwnerOnly(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600;
}
#endif

TEST(FileUtil, OwnerOnlyModesKeepTheFileToItsOwner) {
  TempDir t;
  struct Case {
    const char* name;
    std::function<Result<void>(const std::string&, std::string_view, mode_t)> write;
    mode_t mode;
    bool ownerOnly;
  };
  const auto atomic = [](const std::string& p, std::string_view d, mode_t m) { return WriteFileAtomic(p, d, m); };
  const auto append = [](const std::string& p, std::string_view d, mode_t m) { return AppendFile(p, d, m); };
  const Case cases[] = {
      {"saved 0600", atomic, 0600, true},
      {"saved 0644", atomic, 0644, false},
      {"appended 0600", append, 0600, true},
      {"appended 0644", append, 0644, false},
  };
  // A file that was everyone's becomes the owner's with the next owner-only save.
  ASSERT_TRUE(WriteFileAtomic(t / "runtime.json", "{}", 0644));
  ASSERT_FALSE(OwnerOnly(t / "runtime.json"));
  ASSERT_TRUE(WriteFileAtomic(t / "runtime.json", "{\"pid\":1}", 0600));
  EXPECT_TRUE(OwnerOnly(t / "runtime.json"));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = t / ("tệp " + std::to_string(++n) + ".json");
    ASSERT_TRUE(c.write(path, "{\"token\":\"t\"}", c.mode));
    EXPECT_EQ(ReadFile(path).value_or(""), "{\"token\":\"t\"}");
    EXPECT_EQ(OwnerOnly(path), c.ownerOnly);
    // A later save replaces the content and keeps the file the owner's.
    ASSERT_TRUE(WriteFileAtomic(path, "{}", c.mode));
    EXPECT_EQ(ReadFile(path).value_or(""), "{}");
    EXPECT_EQ(OwnerOnly(path), c.ownerOnly);
  }
}

}  // namespace
}  // namespace vesk
