// Where the Windows program keeps its files: its own folder while the user may write there,
// else the per-user %LOCALAPPDATA%\VeskVIP (a program under C:\Program Files lands there).
#include "launcher/base_dir.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <filesystem>

#include "core/file_util.h"
#include "platform/utf8_path.h"
#include "platform/win32/wide.h"

namespace vesk {

bool InstalledFromPackage(const std::string& programDir) {
  std::error_code ec;
  return std::filesystem::exists(Utf8Path(programDir) / PACKAGED_MARKER, ec);
}

bool ProgramFolderWritable(const std::string& programDir) {
  if (InstalledFromPackage(programDir)) return false;
  // Access rights on Windows are ACLs a mode check cannot read: a real probe file answers.
  return static_cast<bool>(CheckFolderWritable(programDir));
}

std::string UserDataBaseDir() {
  std::filesystem::path root;
  PWSTR known = nullptr;
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) == S_OK && known) {
    root = std::filesystem::path(known);
  } else if (const wchar_t* env = ::_wgetenv(L"LOCALAPPDATA"); env && *env) {
    root = std::filesystem::path(env);
  } else {
    root = std::filesystem::path(L".");
  }
  if (known) ::CoTaskMemFree(known);
  return PathText((root / L"VeskVIP").lexically_normal());
}

std::string BaseDirForProgram(const std::string& programDir) {
  if (ProgramFolderWritable(programDir)) return programDir;
  std::string dir = UserDataBaseDir();
  (void)MakeDirs(dir);
  return dir;
}

}  // namespace vesk
