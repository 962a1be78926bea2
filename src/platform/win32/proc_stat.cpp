// Windows has no /proc: process trees are followed through job objects instead (see
// process_memory.cpp), so there is no line to read here.
#include "platform/proc_stat.h"

namespace vesk {

std::optional<ProcStat> ReadProcStat(const char*) { return std::nullopt; }

}  // namespace vesk
