#pragma once
// One process's line of /proc/<pid>/stat, as far as the program reads it.
#include <cstdint>
#include <optional>

namespace vesk {

struct ProcStat {
  char state = 0;  // 'R', 'S', ... ; 'Z' and 'X' are gone in all but name
  int64_t ppid = 0;
  int64_t pgrp = 0;
  bool Live() const { return state != 'Z' && state != 'X'; }
};

// `pid` as it appears under /proc (a directory name); nothing when it cannot be read.
std::optional<ProcStat> ReadProcStat(const char* pid);

}  // namespace vesk
