/*
 * Adds up the proportional memory of the processes below a given one. DescendantsMemory first
 * scans /proc once to build a parent-to-children map, then walks down that map and reads each
 * descendant's figure. Processes may end between the two passes, so an unreadable one is skipped.
 */
#include "platform/process_memory.h"
#include "platform/proc_stat.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <vector>

namespace vesk {
namespace {

bool ReadParent(const char* pid, int64_t& ppid) {
  const auto st = ReadProcStat(pid);
  if (!st || !st->Live()) return false;
  ppid = st->ppid;
  return true;
}

// The "Pss:" line of smaps_rollup; false when the process is gone or the file is unreadable.
bool ReadPssKb(int64_t pid, int64_t& kb) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%lld/smaps_rollup", static_cast<long long>(pid));
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  char line[256];
  bool found = false;
  while (std::fgets(line, sizeof line, f)) {
    long long v = 0;
    // The colon must match too, so lines such as "Pss_Anon:" are passed over.
    if (std::sscanf(line, "Pss: %lld kB", &v) == 1) {
      kb = v;
      found = true;
      break;
    }
  }
  std::fclose(f);
  return found;
}

}  // namespace

Result<TreeMemory> DescendantsMemory(int64_t root) {
  DIR* d = ::opendir("/proc");
  if (!d) return Fail("cannot read /proc");
  std::multimap<int64_t, int64_t> children;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int64_t ppid = 0;
    if (ReadParent(e->d_name, ppid)) children.emplace(ppid, std::strtoll(e->d_name, nullptr, 10));
  }
  ::closedir(d);
  TreeMemory out;
  std::vector<int64_t> todo{root};
  bool anyRead = false;
  while (!todo.empty()) {
    const int64_t pid = todo.back();
    todo.pop_back();
    auto [first, last] = children.equal_range(pid);
    for (auto it = first; it != last; ++it) {
      // Queued before its figure is read, so an unreadable process still has its own children
      // counted.
      todo.push_back(it->second);
      int64_t kb = 0;
      if (!ReadPssKb(it->second, kb)) continue;  // gone meanwhile
      out.pssKb += kb;
      ++out.processes;
      anyRead = true;
    }
  }
  // A childless root is a success with 0 kB and 0 processes; only children without one readable
  // figure are an error.
  if (!anyRead && children.count(root) > 0) return Fail("memory figures of the child processes are not readable");
  return out;
}

}  // namespace vesk
