#pragma once
// The launcher's API routes (state, events, accounts, workers, batch, logs, folders, update).
#include <functional>

#include <httplib.h>

#include "core/gated_http_server.h"
#include "core/json.h"
#include "launcher/launcher_server.h"

namespace vesk {

// Event streams open at once; one more is refused with 503.
inline constexpr std::size_t MAX_EVENT_STREAMS = 200;

// How the launcher's server runs connections: event streams on threads of their own, so open
// streams never take the threads ordinary requests run on.
GatedHttpOptions LauncherHttpOptions();

// Registers every "/api/..." route but "/api/focus_launcher" on `http`, and caps request
// bodies.
void RegisterApiRoutes(LauncherServer& server, httplib::Server& http);

// The route groups RegisterApiRoutes puts together.
void RegisterStateRoutes(LauncherServer& server, httplib::Server& http);
void RegisterAccountRoutes(LauncherServer& server, httplib::Server& http);
void RegisterWorkerRoutes(LauncherServer& server, httplib::Server& http);
void RegisterStatsRoutes(LauncherServer& server, httplib::Server& http);
void RegisterNotifyRoutes(LauncherServer& server, httplib::Server& http);
void RegisterLiveViewRoutes(LauncherServer& server, httplib::Server& http);
// Also installs the clock of timed runs on the server.
void RegisterScheduleRoutes(LauncherServer& server, httplib::Server& http);

// The `batch` member of "/api/state"; the batch runner installs its snapshot here. Until then
// the state shows an idle batch with the stored settings.
void SetBatchSnapshotSource(std::function<Json(LauncherServer&)> source);
Json BatchSnapshotJson(LauncherServer& server);

}  // namespace vesk
