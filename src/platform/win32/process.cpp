#include "platform/process.h"

#include <thread>

#include "platform/win32/command_line_quote.h"
#include "platform/win32/wide.h"

namespace vesk {

Result<int64_t> SpawnProcess(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& workDir) {
  std::vector<std::wstring> wide{win32::Widen(exe)};
  for (const auto& a : args) wide.push_back(win32::Widen(a));
  std::wstring line = win32::CommandLine(wide);
  std::wstring dir = win32::Widen(workDir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handle is inherited (the launcher's listening socket would otherwise keep its port
  // taken after it exits); a group of its own keeps a console's Ctrl+C from the children; no
  // console window appears for a console-built child either.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW;
  // Children outlive the launcher: out of any job the launcher itself may run in, when allowed.
  BOOL ok = ::CreateProcessW(wide[0].c_str(), line.data(), nullptr, nullptr, FALSE,
                             flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, dir.empty() ? nullptr : dir.c_str(),
                             &si, &pi);
  if (!ok && ::GetLastError() == ERROR_ACCESS_DENIED)
    ok = ::CreateProcessW(wide[0].c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                          dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  if (!ok) return Fail("start " + exe + ": " + win32::LastErrorText());
  ::CloseHandle(pi.hThread);
  const DWORD pid = pi.dwProcessId;
  // The waiter keeps the process object until the child ends, then lets it go.
  std::thread([h = pi.hProcess] {
    ::WaitForSingleObject(h, INFINITE);
    ::CloseHandle(h);
  }).detach();
  return static_cast<int64_t>(pid);
}

bool ProcessAlive(int64_t pid) {
  if (pid <= 0 || pid > UINT32_MAX) return false;
  win32::Handle h(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;  // exists, belongs to someone else
  return ::WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace vesk
