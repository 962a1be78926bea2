#pragma once
// Worker role: one account's game window and its control endpoints.
#include <string>

#include "core/result.h"
#include "launcher/account.h"

namespace vesk {

// Runs the worker for one account until its window closes. Fails only when the control
// endpoint cannot be bound or the window cannot be created (or the account's profile is taken).
Result<void> RunGameWorker(const std::string& baseDir, const std::string& accountId,
                           const std::string& startAction, const std::string& startMode);

// The bot engine, a separator, then the runner: the script every document of the window gets.
std::string buildWorkerBootJS();

// The address as the log shows it: no query, fragment or user information.
std::string LoggableURL(const std::string& url);

// The browser switches of a game window; muted unless the settings' muteAudio is false.
std::string WorkerBrowserArguments(const SortedJson& settings);

}  // namespace vesk
