#include "update/cleanup_old_exe.h"

#include <cctype>
#include <filesystem>
#include <unistd.h>

#include "launcher/base_dir.h"
#include "launcher/command_line.h"
#include "update/download_swap.h"

namespace vesk {

void CleanupOldExe(const std::string& exePath) {
  std::string exe = exePath;
  if (exe.empty()) {
    auto found = ExecutablePath();
    if (!found || found->empty()) return;
    exe = *found;
  }
  // A packaged program is never updated here, so nothing of ours is beside it: not even a lock
  // file may be made in the package manager's folder.
  if (!ProgramFolderWritable(std::filesystem::path(exe).parent_path().string())) return;
  // With the lock held no download of ours runs, so every temp file left is a leftover.
  auto lock = UpdateLock::TryAcquire(exe);
  if (!lock) return;
  ::unlink((exe + ".old").c_str());
  namespace fs = std::filesystem;
  const fs::path prefixPath(UpdateTempPrefix(exe));
  const std::string prefix = prefixPath.filename().string();
  std::error_code ec;
  for (fs::directory_iterator it(prefixPath.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool suffixOk = true;
    for (size_t i = prefix.size(); i < name.size(); ++i) suffixOk = suffixOk && std::isalnum(static_cast<unsigned char>(name[i]));
    if (suffixOk && it->is_regular_file(ec) && !it->is_symlink(ec)) ::unlink(it->path().c_str());
  }
}

}  // namespace vesk
