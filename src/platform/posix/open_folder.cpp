/*
 * Chooses the file manager from the environment and starts it through SpawnProcess, passing the
 * folder as its sole argument.
 */
#include "platform/open_folder.h"

#include <cstdlib>

#include "platform/process.h"

namespace vesk {

void OpenFolderInFileManager(const std::string& path) {
  const char* custom = std::getenv("VESK_FILE_MANAGER");
  std::string program = custom && *custom ? custom : "/usr/bin/xdg-open";
  (void)SpawnProcess(program, {path}, "");
}

}  // namespace vesk
