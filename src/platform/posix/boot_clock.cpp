#include "platform/boot_clock.h"

#include <time.h>

namespace vesk {

std::chrono::milliseconds SinceBoot() {
  timespec ts{};
#ifdef CLOCK_BOOTTIME
  // CLOCK_MONOTONIC stops while the machine sleeps; this one keeps counting.
  clock_gettime(CLOCK_BOOTTIME, &ts);
#else
  clock_gettime(CLOCK_MONOTONIC, &ts);
#endif
  return std::chrono::milliseconds(static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

}  // namespace vesk
