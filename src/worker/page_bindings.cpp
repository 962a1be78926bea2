// The functions the game page calls: task, report, auto-click points and replay, log lines and
// export files.
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <cctype>

#include "core/file_util.h"
#include "worker/game_worker.h"
#include "worker/text_case.h"

namespace vesk {
namespace {

// Accepts ASCII letters, digits, "_" and "-" only, so a dot or slash fails. The c < 0x80 test
// keeps out bytes that some locales count as letters, and unsigned char keeps isalnum within its
// defined range. An empty kind passes and yields "vesk__" plus the stamp.
bool ValidExportKind(const std::string& kind) {
  for (unsigned char c : kind) {
    if (!(std::isalnum(c) && c < 0x80) && c != '_' && c != '-') return false;
  }
  return true;
}

// Local time to the second, always 15 characters for a four-digit year. localtime_r fills the
// caller's tm, so threads share no static buffer.
std::string ExportStamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return buf;
}

// Used for log text; the stored point keeps its full value. 12.34 reads "12.3".
std::string OneDecimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Integers pass and are widened, so 50 gives 50.0, while the string "50" is an error.
Result<double> NumberArg(const Json& args, size_t i) {
  if (!args.is_array() || i >= args.size() || !args[i].is_number()) return Fail("expected a number");
  return args[i].get<double>();
}

// A missing or non-string argument becomes "" instead of an error, so the call still goes ahead.
std::string TextArg(const Json& args, size_t i) {
  if (!args.is_array() || i >= args.size() || !args[i].is_string()) return "";
  return args[i].get<std::string>();
}

}  // namespace

// The point and count live outside the locked block so the log line can be built after the lock is
// released.
Result<void> GameWorker::jsCaptureF2(double xPct, double yPct) {
  AutoClickPoint point;
  size_t count;
  {
    std::lock_guard lock(mu_);
    point.xPct = xPct;
    point.yPct = yPct;
    // A default wait under 30 ms is replaced, not raised to the minimum: 29 becomes 1000, 30 stays
    // 30.
    point.waitMs = acc_.autoclickDefaultWaitMs < 30 ? 1000 : acc_.autoclickDefaultWaitMs;
    point.button = "left";
    // The normalised point is the one stored and logged, so the log shows what was kept. front()
    // needs the one-point list to come back non-empty.
    point = NormalizeAutoClickPoints({point}).front();
    acc_.autoclickPoints.push_back(point);
    count = acc_.autoclickPoints.size();
  }
  // Runs on its own thread, so the page's call does not wait for the file.
  Spawn([this] { persistQueueProgress(); });
  appendLog("🖱 [Auto Click] Đã lưu điểm #" + std::to_string(count) + " (F2): ngang " + OneDecimal(point.xPct) +
            "%, dọc " + OneDecimal(point.yPct) + "%, chờ " + std::to_string(point.waitMs) + "ms.");
  return Ok();
}

// Stopping works whatever the number of points; starting needs at least one, otherwise the state
// stays off and the message says why.
Json GameWorker::jsToggleAutoclick() {
  bool running;
  size_t count;
  std::string message;
  {
    std::lock_guard lock(mu_);
    count = acc_.autoclickPoints.size();
    if (autoclickRunning_) {
      autoclickRunning_ = false;
      message = "■ [Auto Click] Đã dừng Auto Click riêng cửa sổ này (F3).";
    } else if (count > 0) {
      autoclickRunning_ = true;
      // Queued under the same lock that sets the flag, and only on a start.
      pendingActions_.push_back("reset_autoclick");
      message = "▶ [Auto Click] Đã bật Auto Click (" + std::to_string(count) + " điểm) riêng cửa sổ này (F3)!";
    } else {
      message = "⚠️ [Auto Click] Cửa sổ này chưa có điểm nào — di chuột vào nút cần bấm rồi nhấn F2 trước!";
    }
    running = autoclickRunning_;
  }
  appendLog(message);
  return Json{{"running", running}, {"count", count}, {"message", message}};
}

// Replay is switched off together with the points, as nothing is left to click. The count is taken
// before the clear.
Json GameWorker::jsClearAutoclick() {
  size_t count;
  {
    std::lock_guard lock(mu_);
    count = acc_.autoclickPoints.size();
    acc_.autoclickPoints.clear();
    autoclickRunning_ = false;
  }
  Spawn([this] { persistQueueProgress(); });
  appendLog("🗑 [Auto Click] Đã xóa hết " + std::to_string(count) + " điểm của cửa sổ này (F1).");
  return Json{{"cleared", count}};
}

// The flag drops before the line is logged, and a blank line with stop set still stops, silently.
void GameWorker::jsAutoclickLog(const std::string& line, bool stop) {
  if (stop) {
    std::lock_guard lock(mu_);
    autoclickRunning_ = false;
  }
  if (!TrimSpace(line).empty()) appendLog(line);
}

// A rejected kind is returned without a log line; a failed write is both logged and returned.
Result<std::string> GameWorker::jsSaveExport(const std::string& kind, const std::string& content) {
  // The kind becomes part of a file name; nothing in it may lead out of the exports folder.
  if (!ValidExportKind(kind)) return Fail("invalid export kind");
  std::error_code ec;
  std::string dir = std::filesystem::absolute(JoinPath(baseDir_, "exports"), ec).lexically_normal().string();
  // If the absolute path cannot be resolved, the plain joined path serves instead.
  if (ec) dir = JoinPath(baseDir_, "exports");
  std::string path = JoinPath(dir, "vesk_" + kind + "_" + ExportStamp() + ".json");
  // The write runs only once the folder exists, so the single check below covers both steps.
  Result<void> written = MakeDirs(dir);
  if (written) written = WriteFileAtomic(path, content, 0644);
  if (!written) {
    appendLog("❌ [Xuất dữ liệu] Lỗi ghi file: " + written.error().message);
    return tl::unexpected(written.error());
  }
  appendLog("📦 [Xuất dữ liệu] Đã lưu thành công tại: " + path);
  return path;
}

// Stops at the first binding that fails and returns its error; those before it stay bound. The
// lambdas hold a bare this, so the worker must outlive the window's calls.
Result<void> GameWorker::BindPageFunctions(WebView& wv) {
  struct Binding {
    const char* name;
    size_t argCount;
    BindFunction fn;
  };
  const Binding bindings[] = {
      {"__veskGetWorkerTask", 0, [this](const Json&) -> Result<Json> { return WorkerTaskToJson(jsGetWorkerTask()); }},
      {"__veskReportStep", 1,
       [this](const Json& args) -> Result<Json> {
         jsReportStep(TextArg(args, 0));
         return Json(nullptr);
       }},
      {"__veskCaptureF2", 2,
       [this](const Json& args) -> Result<Json> {
         auto x = NumberArg(args, 0);
         auto y = NumberArg(args, 1);
         if (!x || !y) return Fail("xPct and yPct must be numbers");
         auto r = jsCaptureF2(*x, *y);
         if (!r) return tl::unexpected(r.error());
         return Json(nullptr);
       }},
      {"__veskToggleAutoclick", 0, [this](const Json&) -> Result<Json> { return jsToggleAutoclick(); }},
      {"__veskClearAutoclick", 0, [this](const Json&) -> Result<Json> { return jsClearAutoclick(); }},
      {"__veskAutoclickLog", 2,
       [this](const Json& args) -> Result<Json> {
         // Only a real boolean true stops the replay; 1, "true" or a missing argument counts as
         // false.
         bool stop = args.is_array() && args.size() > 1 && args[1].is_boolean() && args[1].get<bool>();
         jsAutoclickLog(TextArg(args, 0), stop);
         return Json(nullptr);
       }},
      {"__veskSaveExport", 2,
       [this](const Json& args) -> Result<Json> {
         auto path = jsSaveExport(TextArg(args, 0), TextArg(args, 1));
         if (!path) return tl::unexpected(path.error());
         return Json(*path);
       }},
  };
  for (const auto& b : bindings) {
    if (auto r = wv.Bind(b.name, b.argCount, b.fn); !r) return r;
  }
  return Ok();
}

}  // namespace vesk
