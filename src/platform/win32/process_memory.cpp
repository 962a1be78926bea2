// The memory of a process tree on Windows: the tree from a Toolhelp snapshot's parent ids, each
// process's private commit (what Task Manager's memory column roughly shows; Windows has no
// proportional figure, so shared pages count in each process that maps them privately).
#include "platform/process_memory.h"

#include <map>
#include <vector>

#include "platform/win32/wide.h"

#include <psapi.h>
#include <tlhelp32.h>

namespace vesk {

Result<TreeMemory> DescendantsMemory(int64_t root) {
  win32::Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return Fail("cannot list processes: " + win32::LastErrorText());
  std::multimap<DWORD, DWORD> children;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = ::Process32FirstW(snap.get(), &e); ok; ok = ::Process32NextW(snap.get(), &e))
    if (e.th32ProcessID != e.th32ParentProcessID) children.emplace(e.th32ParentProcessID, e.th32ProcessID);
  TreeMemory out;
  std::vector<DWORD> todo{static_cast<DWORD>(root)};
  std::map<DWORD, bool> seen;
  while (!todo.empty()) {
    DWORD parent = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(parent);
    for (auto it = from; it != to; ++it) {
      DWORD pid = it->second;
      if (seen[pid]) continue;  // a recycled id pointing back up the tree
      seen[pid] = true;
      todo.push_back(pid);
      win32::Handle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
      PROCESS_MEMORY_COUNTERS_EX pmc{};
      if (!h || !::GetProcessMemoryInfo(h.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc))
        continue;
      out.pssKb += static_cast<int64_t>(pmc.PrivateUsage / 1024);
      ++out.processes;
    }
  }
  return out;
}

}  // namespace vesk
