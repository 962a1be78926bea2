#include "launcher/launcher_server.h"

namespace vesk {

void LauncherServer::SetWindow(WebView* wv) {
  std::lock_guard lock(wvMu_);
  wv_ = wv;
}

bool LauncherServer::DispatchToWindow(std::function<void(WebView&)> task) {
  std::lock_guard lock(wvMu_);
  if (!wv_) return false;
  WebView* wv = wv_;
  // The pointer is read on the window thread itself, which also clears it before Destroy, so
  // the task never sees a destroyed window.
  wv_->Dispatch([this, wv, task = std::move(task)] {
    bool live;
    {
      std::lock_guard lock(wvMu_);
      live = wv_ == wv;
    }
    if (live) task(*wv);
  });
  return true;
}

}  // namespace vesk
