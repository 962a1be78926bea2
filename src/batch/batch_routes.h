#pragma once
// The batch routes: "/api/batch/config", "/api/batch/start", "/api/batch/stop",
// "/api/batch/reset_done"; also installs the batch runner's tick and its state snapshot.
#include <httplib.h>

#include "launcher/launcher_server.h"

namespace vesk {

// Makes the server's batch manager when it has none.
void RegisterBatchRoutes(LauncherServer& server, httplib::Server& http);

}  // namespace vesk
