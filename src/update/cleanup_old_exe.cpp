#include "update/cleanup_old_exe.h"

#include <cctype>
#include <filesystem>

#include "launcher/base_dir.h"
#include "launcher/command_line.h"
#include "platform/utf8_path.h"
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
  if (!ProgramFolderWritable(PathText(Utf8Path(exe).parent_path()))) return;
  // With the lock held no download of ours runs, so every temp file left is a leftover.
  auto lock = UpdateLock::TryAcquire(exe);
  if (!lock) return;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove(Utf8Path(exe + ".old"), ec);
  const fs::path prefixPath(Utf8Path(UpdateTempPrefix(exe)));
  const std::string prefix = PathText(prefixPath.filename());
  for (fs::directory_iterator it(prefixPath.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = PathText(it->path().filename());
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool suffixOk = true;
    for (size_t i = prefix.size(); i < name.size(); ++i) suffixOk = suffixOk && std::isalnum(static_cast<unsigned char>(name[i]));
    if (suffixOk && it->is_regular_file(ec) && !it->is_symlink(ec)) fs::remove(it->path(), ec);
  }
}

}  // namespace vesk
