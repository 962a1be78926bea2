// The per-account memory cap: the browser's figure is measured off the step path, and a window
// above the cap is reloaded between steps, only where the page says a reload is harmless.
#include <unistd.h>

#include "platform/process_memory.h"
#include "worker/game_worker.h"

namespace vesk {

void GameWorker::NoteMemoryFigure(int64_t mb) {
  std::lock_guard lock(mu_);
  const int64_t cap = acc_.ramLimitMb;
  if (cap <= 0) {
    memoryReloadFigureMb_ = 0;
    return;
  }
  if (lastMemoryReloadAt_ && clock_() - *lastMemoryReloadAt_ < MEMORY_RELOAD_MIN_GAP) return;
  // The newest figure is the one logged; a figure back under the cap drops the wait.
  memoryReloadFigureMb_ = mb > cap ? mb : 0;
}

std::string GameWorker::MaybeMemoryReloadLocked(const Json& report) {
  if (memoryReloadFigureMb_ <= 0 || acc_.ramLimitMb <= 0 || !wv_) return "";
  if (!JsonBool(report, "reloadSafe")) return "";
  const std::string line = "♻️ [RAM] Cửa sổ dùng " + std::to_string(memoryReloadFigureMb_) + " MB > giới hạn " +
                           std::to_string(acc_.ramLimitMb) + " MB, tải lại trang";
  memoryReloadFigureMb_ = 0;
  lastMemoryReloadAt_ = clock_();
  // The page keeps its job: the queue position, the running flags and the gold ledger stay with
  // the worker, and the new page fetches them with its first task.
  DispatchLocked([](WebView& wv) { wv.Evaluate("location.reload()"); });
  return line;
}

void GameWorker::RunMemoryWatch() {
  const int64_t self = static_cast<int64_t>(::getpid());
  for (;;) {
    {
      std::unique_lock lock(memoryMu_);
      if (memoryCv_.wait_for(lock, MEMORY_CHECK_INTERVAL, [this] { return memoryStop_; })) return;
    }
    int64_t cap;
    {
      std::lock_guard lock(mu_);
      cap = acc_.ramLimitMb;
    }
    if (cap <= 0) {
      NoteMemoryFigure(0);
      continue;
    }
    auto figure = DescendantsMemory(self);
    if (figure && figure->processes > 0) NoteMemoryFigure(figure->pssKb / 1024);
  }
}

void GameWorker::StopMemoryWatch() {
  {
    std::lock_guard lock(memoryMu_);
    memoryStop_ = true;
  }
  memoryCv_.notify_all();
}

}  // namespace vesk
