#pragma once
// Removes what an earlier self-update left beside the executable.
#include <string>

namespace vesk {

// Removes `<exe>.old` and the update temp files beside `exePath` (the running executable when
// empty). Skipped while another launcher holds the update lock: its files are in use.
void CleanupOldExe(const std::string& exePath = "");

}  // namespace vesk
