#include "worker/run_game_worker.h"

namespace vesk {

Result<void> RunGameWorker(const std::string&, const std::string&, const std::string&,
                           const std::string&) {
  return Fail("game worker not yet available");
}

}  // namespace vesk
