#pragma once
// Launcher role: single instance per base directory, HTTP API and the launcher window.
#include <string>

#include "core/result.h"

namespace vesk {

// The line a headless launcher prints after its address: what to open, and how the practice
// world's demo account plays from a fresh start.
inline constexpr const char* HEADLESS_HINT =
    "👉 Mở địa chỉ trên bằng trình duyệt. Tài khoản demo của Thế giới luyện tập tự đăng nhập: "
    "bấm \"▶ Vào game\" rồi \"▶ Chạy Auto\" để chạy hàng đợi mặc định.";

// True when a launcher already running for this base answered and was asked to come forward.
bool TryFocusExistingLauncher(const std::string& baseDir);

// How a launcher run ends.
struct LauncherOptions {
  // Close the game windows still running when the launcher ends (not when an update hands over
  // to the next launcher, which takes them).
  bool closeWindowsOnExit = false;
};

// Runs the launcher until its window closes.
Result<void> RunLauncherUI(const std::string& baseDir, const LauncherOptions& options = {});

}  // namespace vesk
