#pragma once
// The single-instance runtime file: how later starts find the running launcher.
#include <string>

#include "core/result.h"

namespace vesk {

inline constexpr const char* RUNTIME_FILE_NAME = "launcher_runtime.json";

struct LauncherRuntimeFile {
  int64_t pid = 0;
  int port = 0;
  std::string token;  // the launcher's API token
};

// <base>/webview_profiles/launcher_runtime.json
std::string RuntimeFilePath(const std::string& baseDir);

Result<LauncherRuntimeFile> ReadRuntimeFile(const std::string& path);

// Writes the compact JSON object, readable by this user only (it holds the token).
Result<void> WriteRuntimeFile(const std::string& path, const LauncherRuntimeFile& file);

// Removes the file only while it still names `pid`: after an update or a later start the file
// belongs to another launcher.
void RemoveRuntimeFileIfOwned(const std::string& path, int64_t pid);

}  // namespace vesk
