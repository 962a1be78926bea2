#pragma once
// Showing a folder in the desktop's file manager.
#include <string>

namespace vesk {

// Starts the file manager on `path` without waiting for it; failures are ignored. The program
// is VESK_FILE_MANAGER when set, else xdg-open.
void OpenFolderInFileManager(const std::string& path);

}  // namespace vesk
