#include "launcher/startup_update_check.h"

namespace vesk {

// FIXME: the update check is not written yet; this is where it starts.
std::thread StartStartupUpdateCheck(LauncherServer&, std::shared_ptr<StopSignal>) { return {}; }

}  // namespace vesk
