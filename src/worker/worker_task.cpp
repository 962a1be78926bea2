#include "worker/worker_task.h"

namespace vesk {

Json WorkerTaskToJson(const WorkerTask& t) {
  Json j = Json::object();
  j["accountId"] = t.accountId;
  j["accountName"] = t.accountName;
  j["cfg"] = t.cfg;
  j["autoclickRunning"] = t.autoclickRunning;
  if (t.autoclickPoints.empty()) {
    j["autoclickPoints"] = nullptr;
  } else {
    Json pts = Json::array();
    for (const auto& p : t.autoclickPoints)
      pts.push_back(Json{{"xPct", p.xPct}, {"yPct", p.yPct}, {"waitMs", p.waitMs}, {"button", p.button}});
    j["autoclickPoints"] = std::move(pts);
  }
  j["autoclickRepeat"] = t.autoclickRepeat;
  j["actions"] = t.actions.empty() ? Json(nullptr) : Json(t.actions);
  return j;
}

}  // namespace vesk
