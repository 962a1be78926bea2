#pragma once
// A clock for "how long since": it counts the time the machine spends asleep, and setting the
// date or time (or summer time) does not move it.
#include <chrono>

namespace vesk {

// Time since the machine started.
std::chrono::milliseconds SinceBoot();

}  // namespace vesk
