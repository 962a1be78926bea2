#include "launcher/launcher_ui.h"

namespace vesk {

bool TryFocusExistingLauncher(const std::string&) { return false; }

Result<void> RunLauncherUI(const std::string&) { return Fail("launcher not yet available"); }

}  // namespace vesk
