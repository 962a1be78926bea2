#pragma once
// A window that does nothing: test stand-ins override only the operations they watch.
#include <functional>
#include <string>

#include "platform/webview.h"

namespace vesk {

struct NullWebView : WebView {
  Result<void> Bind(const std::string&, size_t, BindFunction) override { return {}; }
  Result<void> AddScriptToExecuteOnDocumentCreated(const std::string&) override { return {}; }
  Result<void> SetVirtualHost(const std::string&, VirtualHostHandler) override { return {}; }
  Result<void> SetCookie(const WebCookie&) override { return {}; }
  void Navigate(const std::string&) override {}
  void SetTitle(const std::string&) override {}
  void Evaluate(const std::string&) override {}
  void Focus() override {}
  void Dispatch(std::function<void()>) override {}
  void Run() override {}
  void Terminate() override {}
  void Destroy() override {}
};

}  // namespace vesk
