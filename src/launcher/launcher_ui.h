#pragma once
// Launcher role: single instance per base directory, HTTP API and the launcher window.
#include <string>

#include "core/result.h"

namespace vesk {

// True when a launcher already running for this base answered and was asked to come forward.
bool TryFocusExistingLauncher(const std::string& baseDir);

// Runs the launcher until its window closes.
Result<void> RunLauncherUI(const std::string& baseDir);

}  // namespace vesk
