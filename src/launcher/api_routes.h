#pragma once
// The launcher's API routes (state, events, accounts, workers, batch, logs, folders, update).
#include <httplib.h>

#include "launcher/launcher_server.h"

namespace vesk {

// Registers every "/api/..." route but "/api/focus_launcher" on `http`.
void RegisterApiRoutes(LauncherServer& server, httplib::Server& http);

}  // namespace vesk
