#include "platform/boot_clock.h"

#include <windows.h>

namespace vesk {

// The tick count includes sleep and hibernation, unlike the unbiased interrupt time.
std::chrono::milliseconds SinceBoot() { return std::chrono::milliseconds(GetTickCount64()); }

}  // namespace vesk
