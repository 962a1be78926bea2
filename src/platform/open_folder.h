#pragma once
// Showing a folder in the desktop's file manager.
#include <string>

#include "core/result.h"

namespace vesk {

// Starts the file manager on `path`. The program is VESK_FILE_MANAGER when set, else xdg-open.
// Fails when the program cannot be started or ends at once with a failure (no file manager on
// this desktop); one still running after a moment is taken as the file manager at work.
Result<void> OpenFolderInFileManager(const std::string& path);

}  // namespace vesk
