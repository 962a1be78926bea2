#include "launcher/api_routes.h"

namespace vesk {

// FIXME: the API routes are not registered yet.
void RegisterApiRoutes(LauncherServer&, httplib::Server&) {}

}  // namespace vesk
