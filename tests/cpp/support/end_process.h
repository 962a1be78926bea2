#pragma once
// Ending the helper processes tests start, on either system: at once (the process cleans up
// nothing, as when it crashes), or by asking it to end (it removes its files as it goes).
// On Windows a stand-in asks for the second through an event named after its own process id,
// since no signal reaches another process there.
#include <cstdint>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace vesk::testing {

#ifdef _WIN32
// The event a stand-in of process `pid` waits on to end.
inline std::wstring EndEventName(int64_t pid) { return L"Local\\vesk-test-end-" + std::to_wstring(pid); }
#endif

// Ends `pid` at once.
inline void KillNow(int64_t pid) {
#ifdef _WIN32
  if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid))) {
    ::TerminateProcess(h, 1);
    ::WaitForSingleObject(h, 5000);
    ::CloseHandle(h);
  }
#else
  ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// Asks `pid` to end; it removes what it registered before it goes.
inline void AskToEnd(int64_t pid) {
#ifdef _WIN32
  if (HANDLE e = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, EndEventName(pid).c_str())) {
    ::SetEvent(e);
    ::CloseHandle(e);
  }
#else
  ::kill(static_cast<pid_t>(pid), SIGTERM);
#endif
}

// This process's id, as registry files carry it.
inline int64_t OwnPid() {
#ifdef _WIN32
  return static_cast<int64_t>(::GetCurrentProcessId());
#else
  return static_cast<int64_t>(::getpid());
#endif
}

}  // namespace vesk::testing
