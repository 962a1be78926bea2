#pragma once
// The task record the page fetches through __veskGetWorkerTask.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "launcher/account.h"

namespace vesk {

struct WorkerTask {
  std::string accountId;
  std::string accountName;
  Json cfg = Json::object();  // the bot configuration handed to step(cfg)
  bool autoclickRunning = false;
  std::vector<AutoClickPoint> autoclickPoints;  // null in JSON when empty
  int64_t autoclickRepeat = 0;                  // 0 = repeat forever
  std::vector<std::string> actions;             // null in JSON when empty
};

Json WorkerTaskToJson(const WorkerTask& task);

}  // namespace vesk
