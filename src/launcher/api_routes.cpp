/*
 * Sets up the launcher's HTTP side: the limits for event streams, the cap on request bodies and
 * the registration of the route groups on one server. It also holds the replaceable source of the
 * batch snapshot, shared behind a mutex because it may be installed while requests are asking for
 * it. A snapshot request uses the installed source, or builds an idle picture from the stored
 * settings when there is none.
 */
#include "launcher/api_routes.h"

#include <mutex>

#include "batch/batch_routes.h"
#include "core/http_json.h"
#include "launcher/api_common.h"
#include "update/api_update.h"

namespace vesk {
namespace {

std::mutex g_batchMu;
std::function<Json(LauncherServer&)> g_batchSnapshot;

// An idle batch: nothing pending, nothing running, the stored settings with the password masked.
Json IdleBatchSnapshot(LauncherServer& s) {
  Json config = Json::object();
  // A failed read, or stored JSON that is not an object, leaves the empty object in place.
  if (auto stored = s.store->GetBatchJson(); stored && stored->is_object()) config = *stored;
  // Only a non-empty password gets the mask, so an unset one still shows as empty.
  if (config.contains("goldPassword") && config["goldPassword"].is_string() &&
      !config["goldPassword"].get<std::string>().empty())
    config["goldPassword"] = PASSWORD_MASK;
  return Json{{"active", false},       {"config", config},         {"total", 0},
              {"pendingCount", 0},     {"doneCount", 0},           {"skippedCount", 0},
              {"doneTodayCount", 0},   {"doneTodayUsers", nullptr}, {"activeSlots", Json::array()},
              {"results", Json::array()}, {"pendingUsers", Json::array()}};
}

}  // namespace

void SetBatchSnapshotSource(std::function<Json(LauncherServer&)> source) {
  std::lock_guard lock(g_batchMu);
  g_batchSnapshot = std::move(source);
}

Json BatchSnapshotJson(LauncherServer& server) {
  std::function<Json(LauncherServer&)> source;
  {
    std::lock_guard lock(g_batchMu);
    // Copied under the lock and called after its release, so a slow snapshot does not block
    // others, and a source that installs another cannot deadlock.
    source = g_batchSnapshot;
  }
  return source ? source(server) : IdleBatchSnapshot(server);
}

GatedHttpOptions LauncherHttpOptions() {
  GatedHttpOptions opt;
  opt.streamPath = "/api/events";
  opt.maxStreams = MAX_EVENT_STREAMS;
  opt.streamRefusal = "quá nhiều luồng sự kiện đang mở (tối đa " + std::to_string(MAX_EVENT_STREAMS) + ")";
  return opt;
}

void RegisterApiRoutes(LauncherServer& server, httplib::Server& http) {
  http.set_payload_max_length(MAX_API_BODY);
  RegisterStateRoutes(server, http);
  RegisterAccountRoutes(server, http);
  RegisterWorkerRoutes(server, http);
  RegisterStatsRoutes(server, http);
  RegisterNotifyRoutes(server, http);
  RegisterLiveViewRoutes(server, http);
  RegisterScheduleRoutes(server, http);
  RegisterBatchRoutes(server, http);
  RegisterUpdateRoutes(server, http);
}

}  // namespace vesk
