#pragma once
// The update check the launcher runs once, shortly after start-up.
#include <memory>
#include <thread>

#include "core/stop_signal.h"
#include "launcher/launcher_server.h"

namespace vesk {

// Waits 3 s, checks the default update site and keeps the result in `lastUpdate`; ends early
// when `stop` closes. The returned thread (possibly empty) is joined at shutdown.
std::thread StartStartupUpdateCheck(LauncherServer& server, std::shared_ptr<StopSignal> stop);

}  // namespace vesk
