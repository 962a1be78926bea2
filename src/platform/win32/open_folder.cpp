#include "platform/open_folder.h"

#include <algorithm>
#include <cstdlib>

#include "platform/process.h"
#include "platform/win32/wide.h"

namespace vesk {

// Explorer takes backslashes only; it hands the folder to the running shell and exits with a
// status that means nothing, so only a failure to start it is reported. Without the hand-off
// of the foreground the folder would open behind the launcher's window.
Result<void> OpenFolderInFileManager(const std::string& path) {
  const char* custom = std::getenv("VESK_FILE_MANAGER");
  std::string program;
  if (custom && *custom) {
    program = custom;
  } else {
    wchar_t windows[MAX_PATH] = {};
    UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
    program = (n ? win32::Narrow(std::wstring(windows, n)) : std::string("C:\\Windows")) + "\\explorer.exe";
  }
  std::string folder = path;
  std::replace(folder.begin(), folder.end(), '/', '\\');
  ::AllowSetForegroundWindow(ASFW_ANY);
  if (auto pid = SpawnProcess(program, {folder}, ""); !pid)
    return Fail("Không mở được trình quản lý tệp: hãy tự mở thư mục này.");
  return Ok();
}

}  // namespace vesk
