#include "launcher/worker_poll_loop.h"

namespace vesk {

// FIXME: worker supervision is not written yet.
std::thread StartWorkerPollLoop(LauncherServer&, std::shared_ptr<StopSignal>) { return {}; }

}  // namespace vesk
