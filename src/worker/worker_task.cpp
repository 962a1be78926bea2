/*
 * Builds the JSON object for a worker task key by key, giving null instead of [] when the list of
 * points or actions is empty.
 */
#include "worker/worker_task.h"

namespace vesk {

Json WorkerTaskToJson(const WorkerTask& t) {
  Json j = Json::object();
  j["accountId"] = t.accountId;
  j["accountName"] = t.accountName;
  j["cfg"] = t.cfg;
  j["autoclickRunning"] = t.autoclickRunning;
  j["autoclickPoints"] = t.autoclickPoints.empty() ? Json(nullptr) : AutoClickPointsToJson(t.autoclickPoints);
  j["autoclickRepeat"] = t.autoclickRepeat;
  j["actions"] = t.actions.empty() ? Json(nullptr) : Json(t.actions);
  return j;
}

}  // namespace vesk
