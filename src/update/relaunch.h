#pragma once
// Starting the swapped-in program in this launcher's place.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace vesk {

// This process's own arguments (without the program name), as the user gave them.
std::vector<std::string> CurrentLaunchArguments();

// The arguments for the successor: every argument the user gave, with any base flag replaced
// by "-base=<baseDir>", so it opens the same accounts.
std::vector<std::string> RelaunchArguments(const std::vector<std::string>& given, const std::string& baseDir);

// Starts `exePath` with `args` in `baseDir` and waits up to `wait` for the launcher runtime
// file at `runtimePath` to name the new process and for that process to answer its own
// "/api/state" with the file's token. An error when it exits first or does not come up in
// time; a process that never came up is ended. Yields the new process id.
Result<int64_t> RelaunchExecutable(const std::string& exePath, const std::vector<std::string>& args,
                                   const std::string& baseDir, const std::string& runtimePath,
                                   std::chrono::milliseconds wait);

}  // namespace vesk
