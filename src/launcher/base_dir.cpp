#include "launcher/base_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/file_util.h"

namespace vesk {

bool InstalledFromPackage(const std::string& programDir) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(programDir) / PACKAGED_MARKER, ec);
}

bool ProgramFolderWritable(const std::string& programDir) {
  if (InstalledFromPackage(programDir)) return false;
  return ::access(programDir.c_str(), W_OK) == 0;
}

std::string UserDataBaseDir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The base directory rules ignore a relative value.
  if (xdg && xdg[0] == '/') return (std::filesystem::path(xdg) / "vesk-vip").lexically_normal().string();
  const char* home = std::getenv("HOME");
  // With HOME unset or empty the result is relative: .local/share/vesk-vip, under whatever folder
  // is current.
  std::string root = home && home[0] ? home : ".";
  return (std::filesystem::path(root) / ".local" / "share" / "vesk-vip").lexically_normal().string();
}

std::string BaseDirForProgram(const std::string& programDir) {
  if (ProgramFolderWritable(programDir)) return programDir;
  std::string dir = UserDataBaseDir();
  (void)MakeDirs(dir);
  return dir;
}

}  // namespace vesk
