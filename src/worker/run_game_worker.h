#pragma once
// Worker role: one account's game window and its control endpoints.
#include <string>

#include "core/result.h"

namespace vesk {

// Runs the worker for one account until its window closes.
Result<void> RunGameWorker(const std::string& baseDir, const std::string& accountId,
                           const std::string& startAction, const std::string& startMode);

}  // namespace vesk
