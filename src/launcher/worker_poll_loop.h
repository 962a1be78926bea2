#pragma once
// The worker poll loop the launcher starts at start-up.
#include <memory>
#include <thread>

#include "core/stop_signal.h"
#include "launcher/launcher_server.h"

namespace vesk {

// A pass at start and every 1.2 s until `stop` closes. The returned thread (possibly empty) is
// joined at shutdown.
std::thread StartWorkerPollLoop(LauncherServer& server, std::shared_ptr<StopSignal> stop);

}  // namespace vesk
