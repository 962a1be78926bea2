#include "update/cleanup_old_exe.h"

#include <filesystem>

#include "launcher/command_line.h"

namespace vesk {

void CleanupOldExe() {
  auto exe = ExecutablePath();
  if (!exe) return;
  std::error_code ec;
  std::filesystem::remove(*exe + ".old", ec);
}

}  // namespace vesk
