#pragma once
// The memory a process tree holds, as the system's own figures report it.
#include <cstdint>

#include "core/result.h"

namespace vesk {

struct TreeMemory {
  int64_t pssKb = 0;  // proportional set size: shared pages split among their users
  int processes = 0;
};

// Sums the memory of every live process below `root` (not `root` itself): for a worker, the
// browser it started and all the browser's helpers. Fails when the figures cannot be read.
Result<TreeMemory> DescendantsMemory(int64_t root);

}  // namespace vesk
