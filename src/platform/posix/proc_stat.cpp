#include "platform/proc_stat.h"

#include <cstdio>
#include <cstring>

namespace vesk {

std::optional<ProcStat> ReadProcStat(const char* pid) {
  char path[300];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  std::FILE* f = std::fopen(path, "r");
  if (!f) return std::nullopt;
  char buf[512];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses, so read after the last ')'.
  const char* close = std::strrchr(buf, ')');
  ProcStat st;
  long long ppid = 0, pgrp = 0;
  if (!close || std::sscanf(close + 1, " %c %lld %lld", &st.state, &ppid, &pgrp) != 3) return std::nullopt;
  st.ppid = ppid;
  st.pgrp = pgrp;
  return st;
}

}  // namespace vesk
