#pragma once
// "/api/update/check" and "/api/update/apply".
#include <httplib.h>

#include "launcher/launcher_server.h"
#include "update/update_check.h"

namespace vesk {

void RegisterUpdateRoutes(LauncherServer& server, httplib::Server& http);

// The launcher's update settings.
UpdateSettings LauncherUpdateSettings(const LauncherServer& server);

// Checks and keeps the result in `lastUpdate`.
UpdateCheckResult CheckAndRemember(LauncherServer& server);

}  // namespace vesk
