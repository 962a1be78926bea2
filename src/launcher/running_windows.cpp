/*
 * Finds game windows by the registry files their workers leave under `webview_profiles`, closes
 * them on request, and words the notices about them. `FindRunningWindows` is the source of truth:
 * `CloseRunningWindows` takes its list once, asks each worker to close, then watches the process
 * ids from that list. The notice functions only build text from counts and outcomes, and give an
 * empty string when there is nothing to tell.
 */
#include "launcher/running_windows.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/file_util.h"
#include "launcher/base_dir.h"
#include "launcher/supervisor.h"
#include "launcher/worker_records.h"
#include "platform/process.h"
#include "platform/utf8_path.h"

namespace vesk {

std::vector<RunningWindow> FindRunningWindows(const std::string& baseDir) {
  std::vector<RunningWindow> out;
  const std::string dir = JoinPath(baseDir, "webview_profiles");
  const std::string pre = "worker_", suf = ".json";
  std::error_code ec;
  // The error code form does not throw: a missing folder gives an empty list, and an error while
  // stepping ends the walk with what was found so far.
  for (std::filesystem::directory_iterator it(Utf8Path(dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = PathText(it->path().filename());
    // The length test keeps prefix and suffix from overlapping and demands a non-empty id:
    // "worker_.json" is refused, "worker_7.json" gives "7".
    if (name.size() <= pre.size() + suf.size() || name.compare(0, pre.size(), pre) != 0 ||
        name.compare(name.size() - suf.size(), suf.size(), suf) != 0)
      continue;
    const std::string id = name.substr(pre.size(), name.size() - pre.size() - suf.size());
    // The id inside the file must match the one in its name, so a copied or renamed file does not
    // list a window under the wrong account.
    auto reg = ReadWorkerRegistryFile(JoinPath(dir, name));
    // A file left by a process that has ended is no window.
    if (!reg || reg->accountId != id || !ProcessAlive(reg->pid)) continue;
    out.push_back(RunningWindow{id, reg->pid});
  }
  // Directory order is unspecified, so sorting keeps the result stable. Ids compare as text: "10"
  // comes before "2".
  std::sort(out.begin(), out.end(), [](const RunningWindow& a, const RunningWindow& b) { return a.accountId < b.accountId; });
  return out;
}

bool CloseWindowsOnExitWanted(bool flag) {
  // Just the exact value "1" counts; "true" or "yes" leaves the windows open.
  const char* v = std::getenv("VESK_CLOSE_ON_EXIT");
  return flag || (v && std::string(v) == "1");
}

std::string RestartCommand(const std::string& exePath, bool headless) {
#ifdef _WIN32
  // A Windows user starts the program itself, by its file name.
  (void)headless;
  return PathText(Utf8Path(exePath).filename());
#else
  const bool packaged = InstalledFromPackage(PathText(Utf8Path(exePath).parent_path()));
  return std::string(headless ? "VESK_HEADLESS=1 " : "") + (packaged ? "vesk-vip" : "make run");
#endif
}

std::string AdoptedWindowsNotice(size_t count) {
  if (count == 0) return "";
  return "♻️ Đã nhận lại " + std::to_string(count) +
         " cửa sổ game đang chạy từ lần trước; bot trong đó vẫn chạy tiếp.";
}

std::string LeftRunningNotice(size_t count, const std::string& restartCommand) {
  if (count == 0) return "";
  return "⏹ Launcher đã dừng. " + std::to_string(count) +
         " cửa sổ game vẫn đang chạy, bot trong đó vẫn chơi tiếp.\n"
         "   • Lấy lại quyền điều khiển: chạy lại \"" + restartCommand +
         "\" (launcher mới tự nhận lại các cửa sổ này).\n"
         "   • Đóng hết: chạy \"VESK_CLOSE_ON_EXIT=1 " + restartCommand +
         "\" rồi bấm Ctrl+C, hoặc đóng từng cửa sổ trong launcher.";
}

CloseWindowsOutcome CloseRunningWindows(LauncherServer& server) {
  CloseWindowsOutcome out;
  const auto windows = FindRunningWindows(server.baseDir);
  WorkerSyncRequest close;
  close.action = "close_window";
  // The requests go out before any waiting starts. Their results are ignored because the outcome
  // is judged by whether the process ends.
  for (const auto& w : windows) (void)sendToWorker(server, w.accountId, close);
  // One wait for all of them: they close side by side.
  const auto until = std::chrono::steady_clock::now() + WORKER_CLOSE_WAIT;
  // The deadline is shared, so the waiting does not grow with the number of windows. Once it has
  // passed, a remaining window gets a plain check without sleeping.
  for (const auto& w : windows) {
    while (ProcessAlive(w.pid) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Checked again after the loop, so a process that ended right at the deadline still counts as
    // closed.
    if (ProcessAlive(w.pid))
      out.stillOpen.push_back(w.accountId);
    else
      ++out.closed;
  }
  return out;
}

std::string ClosedWindowsNotice(const CloseWindowsOutcome& outcome, const std::string& restartCommand) {
  std::string text;
  // Both parts can appear: with two closed and one still open, the text has a line for each,
  // joined by a line break.
  if (outcome.closed > 0)
    text = "⏹ Launcher đã dừng và đóng " + std::to_string(outcome.closed) + " cửa sổ game.";
  if (!outcome.stillOpen.empty()) {
    std::string ids;
    for (const auto& id : outcome.stillOpen) ids += (ids.empty() ? "" : ", ") + id;
    if (!text.empty()) text += "\n";
    text += "⚠️ " + std::to_string(outcome.stillOpen.size()) + " cửa sổ game chưa đóng được (tài khoản " + ids +
            "), vẫn đang chạy: chạy lại \"" + restartCommand + "\" để xem và đóng chúng.";
  }
  return text;
}

}  // namespace vesk
