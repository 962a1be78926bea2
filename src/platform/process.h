#pragma once
// Starting child processes and asking after other processes.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace vesk {

// Starts `exe` with `args` (not including the program name) in `workDir`. A background thread
// waits for the child so that it leaves nothing behind; its exit status is not examined.
// Yields the child's process id.
Result<int64_t> SpawnProcess(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& workDir);

// True when `pid` is a running process of this user.
bool ProcessAlive(int64_t pid);

}  // namespace vesk
