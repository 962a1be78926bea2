#pragma once
// The web view host: one top-level browser window showing one page, driven from this process.
// Both roles use it: the launcher for its interface, the worker for an account's game page.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace vesk {

// How a window is created.
struct WebViewOptions {
  std::string title;
  int width = 1280;   // client area
  int height = 800;
  std::string userDataDir;  // browser profile folder; created beforehand by the caller
  // Sites (an address or "scheme://host") whose frames may call bound functions, beside the top
  // document's own site. The worker passes the account's game address here.
  std::vector<std::string> trustedSites;
};

// A host function called from the page. `args` is the JSON array of the call's arguments, its
// length already checked. The value resolves the page's promise; an error rejects it.
using BindFunction = std::function<Result<Json>(const Json& args)>;

// An answer served for a virtual host.
struct WebResponse {
  int status = 200;
  std::string contentType;
  std::string body;
};

// Answers one request path ("/", "/app.js"; no query) of a virtual host; none means 404.
// Called on an internal thread, so it must be safe to call from any thread.
using VirtualHostHandler = std::function<std::optional<WebResponse>(const std::string& path)>;

// How a picture of the page is taken: JPEG, scaled down to at most `maxWidth` CSS pixels wide.
struct CaptureOptions {
  int maxWidth = 320;
  int quality = 60;  // JPEG quality, 0..100
};

// Answers one picture: the JPEG bytes, or why there is none.
using CaptureDone = std::function<void(Result<std::string> jpeg)>;

// A cookie the host plants before the page loads.
struct WebCookie {
  std::string url;  // the address the cookie belongs to, e.g. "http://127.0.0.1:4321/"
  std::string name;
  std::string value;
  bool httpOnly = true;
  std::string sameSite = "Strict";
};

// One window. The thread that creates it is its window thread: it calls Run, and only it calls
// the other operations directly; other threads use Dispatch (Dispatch and Terminate are safe from
// anywhere). Destroy, or the destructor, ends the browser process.
class WebView {
 public:
  virtual ~WebView() = default;

  // Defines window.<name>(...args) in every permitted document, returning a promise. A call with
  // another number of arguments than `argCount` rejects without reaching `fn`. Host functions
  // run one at a time on the window thread.
  virtual Result<void> Bind(const std::string& name, size_t argCount, BindFunction fn) = 0;

  // Runs `script` at the creation of every document, in every frame, before the page's scripts.
  virtual Result<void> AddScriptToExecuteOnDocumentCreated(const std::string& script) = 0;

  // Serves `https://<host>/...` from `handler`; the address never reaches the network.
  virtual Result<void> SetVirtualHost(const std::string& host, VirtualHostHandler handler) = 0;

  // Plants a cookie in the window's profile.
  virtual Result<void> SetCookie(const WebCookie& cookie) = 0;

  virtual void Navigate(const std::string& url) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Runs a script in the current top document; the result is ignored.
  virtual void Evaluate(const std::string& script) = 0;
  // Restores the window if minimised, then brings it to the front.
  virtual void Focus() = 0;

  // Takes a picture of the visible page, hidden and headless windows included, without waiting
  // for it: `done` runs once with the answer, on an internal thread, or never when the window
  // goes first. Window thread only, like the operations above. Windows that cannot take
  // pictures answer an error.
  virtual void CaptureJpeg(const CaptureOptions& options, CaptureDone done) {
    (void)options;
    done(Fail("this window takes no pictures"));
  }

  // Queues `task` to run on the window thread after earlier ones; returns at once.
  virtual void Dispatch(std::function<void()> task) = 0;

  // The window's loop. Returns when the user closes the window, the browser exits or crashes, or
  // Terminate is called.
  virtual void Run() = 0;
  // Makes Run return; callable from any thread.
  virtual void Terminate() = 0;
  // Closes the window and ends the browser and every process it started.
  virtual void Destroy() = 0;
};

// Starts a window. Fails (never hangs) when the browser is missing or does not start.
// Browser switches are read from WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS.
Result<std::unique_ptr<WebView>> CreateWebView(const WebViewOptions& options);

// A handler serving embedded files under `prefix` ("practice/"): "/" is `prefix` + "index.html".
VirtualHostHandler EmbeddedFilesHandler(const std::string& prefix);

// The practice world's address and host.
inline constexpr const char* PRACTICE_HOST = "practice.vesk-vip.invalid";
inline constexpr const char* PRACTICE_URL = "https://practice.vesk-vip.invalid/";

}  // namespace vesk
