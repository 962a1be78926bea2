// The web view host on Chromium: one browser process per window, driven over the DevTools
// protocol through its pipe. No debugging port is opened, so no other program can attach.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

#include <sodium.h>

#include "core/content_type.h"
#include "core/embedded_assets.h"
#include "platform/cdp/connection.h"
#include "platform/cdp/session.h"
#include "platform/chromium/browser_process.h"
#include "platform/web_site.h"
#include "platform/webview.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// The one protocol binding every bound name travels through.
constexpr const char* RAW_BINDING = "__veskHostCall";

// Installs the call machinery before any page script: the raw binding is captured at once, and
// the reply hook cannot be replaced by the page.
constexpr const char* PRELUDE = R"JS((function () {
  if (Object.prototype.hasOwnProperty.call(window, '__veskHostReply')) return;
  const raw = window.__veskHostCall;
  if (typeof raw !== 'function') return;
  const pending = new Map();
  let seq = 0;
  const ok = (v) => v === null || typeof v === 'string' || typeof v === 'boolean' ||
    (typeof v === 'number' && Number.isFinite(v)) || (typeof v === 'object' && !Array.isArray(v)) ||
    Array.isArray(v);
  Object.defineProperty(window, '__veskHostReply', {
    value: function (id, resolved, value) {
      const p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      if (resolved) p.resolve(value); else p.reject(new Error(String(value)));
    },
  });
  Object.defineProperty(window, '__veskDefineBinding', {
    value: function (name) {
      window[name] = function (...args) {
        return new Promise((resolve, reject) => {
          let payload;
          try {
            for (const a of args) if (!ok(a)) throw new Error('argument cannot be sent: ' + typeof a);
            payload = JSON.stringify({ name, seq: ++seq, args });
          } catch (e) {
            reject(e instanceof Error ? e : new Error(String(e)));
            return;
          }
          pending.set(seq, { resolve, reject });
          raw(payload);
        });
      };
    },
  });
})();)JS";

// A member of a protocol object, or null when absent: events are outside input.
const Json& Field(const Json& obj, const char* key) {
  // Absent members share this one static null, so the result can be a reference and calls can be
  // chained, as in Field(Field(x, "a"), "b"). A found member is a reference into `obj`, which must
  // outlive it.
  static const Json NONE;
  if (!obj.is_object()) return NONE;
  auto it = obj.find(key);
  return it == obj.end() ? NONE : *it;
}

// Dumping the name as JSON turns it into a quoted script literal. The guard before the call makes
// the script do nothing in a document where the prelude returned early and defined no helper.
std::string DefineScript(const std::string& name) {
  return "window.__veskDefineBinding && window.__veskDefineBinding(" + DumpJson(Json(name)) + ");";
}

// Standard alphabet with '=' padding. For example the two bytes "Ma" make v = 0x4D6100, whose
// six-bit groups 19, 22 and 4 give "TWE=". Empty input gives an empty string.
std::string Base64(std::string_view in) {
  static const char* T = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Takes whole groups of three and leaves zero, one or two bytes for the branches below. The
  // uint8_t casts keep bytes from 0x80 up from being sign-extended into the neighbouring bits.
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += {T[v >> 18], T[(v >> 12) & 63], T[(v >> 6) & 63], T[v & 63]};
  }
  if (i + 1 == in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    out += {T[v >> 18], T[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += {T[v >> 18], T[(v >> 12) & 63], T[(v >> 6) & 63], '='};
  }
  return out;
}

// The bytes of a protocol's base64 text; none when it does not decode.
std::optional<std::string> FromBase64(const std::string& text) {
  // An upper bound on the decoded size: four characters give at most three bytes, and the extra
  // three cover a last incomplete group. The real length is set by the resize after decoding.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  // No characters are set to be ignored and no end pointer is passed, so a stray character
  // anywhere makes the whole text fail instead of yielding a shortened result.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// A picture is cheap (a few milliseconds in the browser); one that takes this long never comes.
constexpr std::chrono::milliseconds CAPTURE_CALL_TIMEOUT{5000};
// How long a picture trusts the page's size read for an earlier one; a resized window is
// pictured at its new size within this.
constexpr std::chrono::seconds VIEWPORT_KEPT{3};

// Two threads meet here. The host's thread runs Run and the queued tasks, while the connection's
// reader thread runs the event handlers and answers. Reader-side code may only use Send, since a
// waiting Call there would block the thread that delivers its answer. `qmu_` guards the task queue
// and its flags, `mu_` the page state, and no method holds both at once.
class ChromiumWebView : public WebView {
 public:
  ~ChromiumWebView() override { Destroy(); }

  Result<void> Start(const WebViewOptions& options);

  Result<void> Bind(const std::string& name, size_t argCount, BindFunction fn) override;
  Result<void> AddScriptToExecuteOnDocumentCreated(const std::string& script) override;
  Result<void> SetVirtualHost(const std::string& host, VirtualHostHandler handler) override;
  Result<void> SetCookie(const WebCookie& cookie) override;
  void Navigate(const std::string& url) override;
  void SetTitle(const std::string& title) override;
  void Evaluate(const std::string& script) override;
  void Focus() override;
  void CaptureJpeg(const CaptureOptions& options, CaptureDone done) override;
  void Dispatch(std::function<void()> task) override;
  void Run() override;
  void Terminate() override;
  void Destroy() override;

 private:
  // One script context as the browser announced it. `isDefault` marks the page's own script world;
  // Allowed refuses the other ones.
  struct Context {
    std::string origin;
    std::string frameId;
    bool isDefault = false;
  };
  // One attached session, kept in `targets_` under its session id. Context ids are looked up only
  // within their own session, so each target has its own map.
  struct Target {
    std::shared_ptr<cdp::Session> session;
    bool isPage = false;
    std::map<int64_t, Context> contexts;
  };
  // `argCount` is compared with the arguments a page sent before `fn` is called, so `fn` can rely
  // on their number but not on their types.
  struct Binding {
    size_t argCount;
    BindFunction fn;
  };
  // The visible part of the page in CSS pixels, as pictures clip it.
  struct Viewport {
    double x = 0, y = 0, width = 0, height = 0;
  };

  void WatchSession(const std::shared_ptr<cdp::Session>& s);
  void AttachChild(const Json& params);
  void RunChain(std::shared_ptr<cdp::Session> s, std::shared_ptr<std::vector<std::pair<std::string, Json>>> steps,
                size_t index);
  void OnBindingCalled(const std::string& sessionId, const Json& params);
  void OnRequestPaused(const std::shared_ptr<cdp::Session>& s, const Json& params);
  bool Allowed(const std::string& sessionId, int64_t contextId);
  void MarkClosed();
  Json FetchPatterns();
  std::vector<std::shared_ptr<cdp::Session>> AllSessions();

  std::unique_ptr<chromium::BrowserProcess> proc_;
  std::unique_ptr<cdp::Connection> conn_;
  std::unique_ptr<cdp::Session> browser_;
  std::shared_ptr<cdp::Session> page_;
  // Also serves as the id of the page's top frame: contexts whose `frameId` equals it belong to
  // the top document.
  std::string targetId_;
  bool headless_ = false;
  bool started_ = false;  // Start finished: the browser deserves a graceful close

  std::mutex qmu_;
  std::condition_variable qcv_;
  std::deque<std::function<void()>> queue_;
  // A one-time request: Run clears it when it returns, so the loop can be entered again. `closed_`
  // is not cleared, and once it is set Run returns at once.
  bool quit_ = false;
  bool closed_ = false;
  bool destroyed_ = false;

  std::mutex mu_;  // everything below
  std::map<std::string, Target> targets_;
  std::vector<std::string> scripts_;  // in the order they run: prelude, bindings, start-up scripts
  std::map<std::string, Binding> bindings_;
  std::map<std::string, VirtualHostHandler> hosts_;
  // The site of the top document, updated whenever the top frame gets a new default context; empty
  // until the first one.
  std::string topSite_;
  std::set<std::string> trustedSites_;
  std::string title_;
  std::optional<Viewport> viewport_;  // the page's size as the last picture read it
  std::chrono::steady_clock::time_point viewportAt_{};
};

// Brings up the browser, connects to it, attaches to its first page and prepares that page before
// anything is loaded. An error return leaves whatever was already created in the members, and
// Destroy has to clear it up, as CreateWebView does. It waits for answers throughout, so it cannot
// run on the reader thread.
Result<void> ChromiumWebView::Start(const WebViewOptions& options) {
  auto program = chromium::FindBrowser();
  if (!program) return Fail(program.error().message);
  const char* headless = std::getenv("VESK_HEADLESS");
  headless_ = headless && std::string(headless) == "1";
  chromium::BrowserLaunch launch;
  std::error_code ec;
  launch.userDataDir = std::filesystem::absolute(options.userDataDir, ec).string();
  if (ec) launch.userDataDir = options.userDataDir;
  launch.width = options.width;
  launch.height = options.height;
  launch.headless = headless_;
  // These go after the built-in switches, and BrowserArgs folds feature lists together. An extra
  // "--disable-features=X" therefore adds X to the built-in list instead of replacing it.
  if (const char* extra = std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")) {
    launch.extraArgs = chromium::SplitArgs(extra);
  }
  // Stored in the same SiteOf form that Allowed computes for a frame, so the two compare directly.
  // Entries that yield no site are dropped.
  for (const auto& site : options.trustedSites) {
    std::string s = SiteOf(site);
    if (!s.empty()) trustedSites_.insert(s);
  }
  title_ = options.title;
  // Must be the first entry: child frames get `scripts_` in order, and the binding definitions
  // after it need the helper it installs. The page itself gets the prelude from the steps below.
  scripts_.push_back(PRELUDE);

#ifdef _WIN32
  const bool runningAsRoot = false;  // an administrator's browser still runs its sandbox
#else
  const bool runningAsRoot = ::geteuid() == 0;
#endif
  auto proc = chromium::BrowserProcess::Start(*program, chromium::BrowserArgs(launch, runningAsRoot));
  if (!proc) return Fail(proc.error().message);
  proc_ = std::move(*proc);
  // Ownership of both pipe ends passes to the transport. The process object is left with -1 for
  // each, so its destructor does not close them a second time.
  auto [readFd, writeFd] = proc_->TakePipe();
  conn_ = std::make_unique<cdp::Connection>(std::make_unique<cdp::PipeTransport>(readFd, writeFd));
  // The browser session and the close handlers are set up before the connection starts reading, so
  // an early close or target event already finds its handler.
  browser_ = std::make_unique<cdp::Session>(*conn_, "");
  conn_->OnClose([this] { MarkClosed(); });
  browser_->On("Target.detachedFromTarget", [this](const Json& p) {
    if (JsonString(p, "sessionId") == (page_ ? page_->id() : std::string("-"))) MarkClosed();
  });
  browser_->On("Target.targetDestroyed", [this](const Json& p) {
    if (JsonString(p, "targetId") == targetId_) MarkClosed();
  });
  browser_->On("Target.targetCrashed", [this](const Json& p) {
    if (JsonString(p, "targetId") == targetId_) MarkClosed();
  });
  conn_->Start();

  auto fail = [](const Error& e) { return Fail("browser did not start: " + e.message); };
  // Besides proving that the browser answers, this turns on the target events that the two
  // MarkClosed handlers above depend on.
  if (auto r = browser_->Call("Target.setDiscoverTargets", {{"discover", true}}, 15s); !r) return fail(r.error());
  // The first window may appear a moment after the browser answers.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // Polls every 50 ms for a page target, and after about five seconds opens one itself. The break
  // inside the inner loop leaves only that loop, hence the second check of `targetId_`.
  while (targetId_.empty()) {
    auto r = browser_->Call("Target.getTargets");
    if (!r) return fail(r.error());
    for (const auto& t : Field(*r, "targetInfos")) {
      if (JsonString(t, "type") == "page") {
        targetId_ = JsonString(t, "targetId");
        break;
      }
    }
    if (!targetId_.empty()) break;
    if (std::chrono::steady_clock::now() > deadline) {
      auto c = browser_->Call("Target.createTarget", {{"url", "about:blank"}});
      if (!c) return fail(c.error());
      targetId_ = JsonString(*c, "targetId");
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  // With "flatten" the session's messages travel over this same connection, tagged with the
  // session id by which Connection routes them.
  auto attached = browser_->Call("Target.attachToTarget", {{"targetId", targetId_}, {"flatten", true}});
  if (!attached) return fail(attached.error());
  page_ = std::make_shared<cdp::Session>(*conn_, JsonString(*attached, "sessionId"));
  {
    // The entry must exist before Runtime.enable is sent below: the handler for new contexts
    // ignores sessions that are not in `targets_`, and a context missed there would be refused
    // every bound call.
    std::lock_guard lock(mu_);
    targets_[page_->id()] = Target{page_, true, {}};
  }
  WatchSession(page_);
  // A newly loaded document brings its own title, so the host's title is put back after each load.
  // With an empty host title the document keeps its own.
  page_->On("Page.domContentEventFired", [this](const Json&) {
    std::string title;
    {
      std::lock_guard lock(mu_);
      title = title_;
    }
    if (!title.empty()) {
      page_->Send("Runtime.evaluate", {{"expression", "document.title = " + DumpJson(Json(title))}});
    }
  });

  // Each step answered before the next: a navigation that overtakes the start-up script loses it
  // for the first document.
  const std::pair<const char*, Json> steps[] = {
      {"Runtime.addBinding", {{"name", RAW_BINDING}}},
      {"Page.enable", Json::object()},
      {"Page.addScriptToEvaluateOnNewDocument", {{"source", PRELUDE}}},
      {"Runtime.enable", Json::object()},
      {"Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}},
  };
  // The order matters. The raw binding comes before the prelude, which gives up when it does not
  // find it. Runtime.enable follows the handlers registered in WatchSession, so contexts are
  // recorded from the start. Auto-attach then holds each new child frame paused until AttachChild
  // has prepared it.
  for (const auto& [method, params] : steps) {
    if (auto r = page_->Call(method, params); !r) return fail(r.error());
  }

  // Placing the window is best effort: if either query fails, the window stays where it opened and
  // Start still succeeds.
  if (!headless_) {
    // Centre the window with the requested client size on the screen it opened on.
    auto win = browser_->Call("Browser.getWindowForTarget", {{"targetId", targetId_}});
    auto metrics = page_->Call(
        "Runtime.evaluate",
        {{"expression",
          "[screen.availLeft||0, screen.availTop||0, screen.availWidth, screen.availHeight,"
          " outerWidth-innerWidth, outerHeight-innerHeight]"},
         {"returnByValue", true}});
    if (win && metrics) {
      const Json& v = Field(Field(*metrics, "result"), "value");
      if (v.is_array() && v.size() == 6) {
        // Adding the frame size to the requested size gives the outer size. For 1280x800 with a
        // frame of 16 and 39 on a 1920x1040 screen area at 0,0, the window is 1296x839, placed at
        // left 312 and top 100. The max with 0 keeps a window larger than the screen at its left
        // and top edges, so the title bar stays reachable.
        int outerW = options.width + v[4].get<int>();
        int outerH = options.height + v[5].get<int>();
        int left = v[0].get<int>() + std::max(0, (v[2].get<int>() - outerW) / 2);
        int top = v[1].get<int>() + std::max(0, (v[3].get<int>() - outerH) / 2);
        browser_->Call("Browser.setWindowBounds",
                       {{"windowId", (*win)["windowId"]},
                        {"bounds", {{"left", left}, {"top", top}, {"width", outerW}, {"height", outerH}}}});
      }
    }
  }
  // Set last, so that Destroy asks for an orderly close and grants a grace period only to a
  // browser that came up completely.
  started_ = true;
  return Ok();
}

// Registers the handlers that keep a session's contexts current and pass on its calls, requests
// and child targets. Call it after the session is in `targets_` and before Runtime.enable. The
// handlers capture the id or a weak pointer, because the session owns them and a shared pointer
// would keep it alive forever.
void ChromiumWebView::WatchSession(const std::shared_ptr<cdp::Session>& s) {
  std::string sid = s->id();
  std::weak_ptr<cdp::Session> weak = s;
  s->On("Runtime.executionContextCreated", [this, sid](const Json& p) {
    const Json& c = Field(p, "context");
    Context ctx;
    ctx.origin = JsonString(c, "origin");
    const Json& aux = Field(c, "auxData");
    ctx.frameId = JsonString(aux, "frameId");
    ctx.isDefault = JsonBool(aux, "isDefault");
    int64_t id = JsonInt(c, "id");
    std::vector<std::string> names;
    bool allowed;
    std::shared_ptr<cdp::Session> session;
    {
      std::lock_guard lock(mu_);
      auto it = targets_.find(sid);
      if (it == targets_.end()) return;
      // Done before Allowed is asked below, so the decision already uses the site of the document
      // that is just being created.
      if (it->second.isPage && ctx.isDefault && ctx.frameId == targetId_) topSite_ = SiteOf(ctx.origin);
      it->second.contexts[id] = ctx;
      session = it->second.session;
      for (auto& [name, b] : bindings_) names.push_back(name);
    }
    // Outside the block above because Allowed locks `mu_` itself, and locking a std::mutex twice
    // on one thread is not permitted.
    allowed = Allowed(sid, id);
    if (!allowed && ctx.isDefault && !names.empty() && session) {
      // Frames outside the page's and the game's site get no bound names; their calls are refused
      // in any case, this only keeps the names out of sight.
      std::string js = "(function(){for (const n of " + DumpJson(Json(names)) + ") { try { delete window[n]; } catch (e) {} }})()";
      session->Send("Runtime.evaluate", {{"expression", js}, {"contextId", id}});
    }
  });
  s->On("Runtime.executionContextDestroyed", [this, sid](const Json& p) {
    std::lock_guard lock(mu_);
    auto it = targets_.find(sid);
    // Once the entry is gone, a late call carrying this context id is refused by Allowed.
    if (it != targets_.end()) it->second.contexts.erase(JsonInt(p, "executionContextId"));
  });
  s->On("Runtime.executionContextsCleared", [this, sid](const Json&) {
    std::lock_guard lock(mu_);
    auto it = targets_.find(sid);
    if (it != targets_.end()) it->second.contexts.clear();
  });
  s->On("Runtime.bindingCalled", [this, sid](const Json& p) { OnBindingCalled(sid, p); });
  s->On("Fetch.requestPaused", [this, weak](const Json& p) {
    if (auto session = weak.lock()) OnRequestPaused(session, p);
  });
  s->On("Target.attachedToTarget", [this](const Json& p) { AttachChild(p); });
  // Handles child frames only; the page's own detachment is handled on the browser session and
  // ends the window. `gone` is declared outside the locked block so that the last reference is
  // dropped after `mu_` has been released.
  s->On("Target.detachedFromTarget", [this](const Json& p) {
    std::string child = JsonString(p, "sessionId");
    std::shared_ptr<cdp::Session> gone;
    {
      std::lock_guard lock(mu_);
      auto it = targets_.find(child);
      if (it == targets_.end() || it->second.isPage) return;
      gone = it->second.session;
      targets_.erase(it);
    }
    // Runs on the reader thread: the session may be released here safely.
  });
}

// Prepares a child target that the browser holds paused. This runs on the reader thread and so
// cannot wait: the steps are collected in a list and RunChain sends them one after another. Only
// iframes are recorded in `targets_`, so a binding call from another kind of target finds no
// session.
void ChromiumWebView::AttachChild(const Json& params) {
  std::string sid = JsonString(params, "sessionId");
  const Json& info = Field(params, "targetInfo");
  std::string type = JsonString(info, "type");
  auto s = std::make_shared<cdp::Session>(*conn_, sid);
  auto steps = std::make_shared<std::vector<std::pair<std::string, Json>>>();
  if (type == "iframe") {
    {
      // Recording the target and copying `scripts_` happen under one lock. A script added at the
      // same moment is either already in the copy or is sent by
      // AddScriptToExecuteOnDocumentCreated, which then sees this target; it is neither lost nor
      // added twice.
      std::lock_guard lock(mu_);
      targets_[sid] = Target{s, false, {}};
      steps->push_back({"Runtime.addBinding", {{"name", RAW_BINDING}}});
      steps->push_back({"Page.enable", Json::object()});
      for (const auto& src : scripts_) steps->push_back({"Page.addScriptToEvaluateOnNewDocument", {{"source", src}}});
      if (!hosts_.empty()) steps->push_back({"Fetch.enable", {{"patterns", FetchPatterns()}}});
    }
    WatchSession(s);
    steps->push_back({"Runtime.enable", Json::object()});
    steps->push_back({"Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}});
  }
  // Workers and other helpers only need to be let go.
  steps->push_back({"Runtime.runIfWaitingForDebugger", Json::object()});
  // The step that resumes the target must stay last in the list; resumed earlier, a frame could
  // run its page scripts before the prelude and bindings are in place.
  RunChain(s, steps, 0);
}

// Sends step `index` and goes on to the next from the answer's callback, which gives the strict
// order of a waiting Call without blocking the reader thread. The shared pointers in the callback
// keep the session and the list alive until the last answer.
void ChromiumWebView::RunChain(std::shared_ptr<cdp::Session> s,
                               std::shared_ptr<std::vector<std::pair<std::string, Json>>> steps, size_t index) {
  if (index >= steps->size()) return;
  auto& [method, params] = (*steps)[index];
  // A failed step (the frame went away meanwhile) does not stop the rest: the frame must be let go.
  s->Send(method, params, [this, s, steps, index](Result<Json>) { RunChain(s, steps, index + 1); });
}

// Decides whether a context may call the host. The context must be known and be a default one. The
// page's top frame then passes whatever its site is, while other frames pass only when their site
// equals the top document's or is one of `trustedSites_`. It locks `mu_`, so callers must not hold
// it.
bool ChromiumWebView::Allowed(const std::string& sessionId, int64_t contextId) {
  std::lock_guard lock(mu_);
  auto t = targets_.find(sessionId);
  if (t == targets_.end()) return false;
  auto c = t->second.contexts.find(contextId);
  if (c == t->second.contexts.end() || !c->second.isDefault) return false;
  if (t->second.isPage && c->second.frameId == targetId_) return true;
  std::string site = SiteOf(c->second.origin);
  // An origin without a site must be refused before the comparison: `topSite_` is empty at first,
  // and two empty strings would match.
  if (site.empty()) return false;
  return site == topSite_ || trustedSites_.count(site) > 0;
}

// Takes a call from a page on the reader thread, checks who sent it, and queues the bound function
// for the thread in Run. The payload is page input, so each member is checked before use. Without
// an integer "seq" there is no promise to settle, and the call is dropped without a reply.
void ChromiumWebView::OnBindingCalled(const std::string& sessionId, const Json& params) {
  if (JsonString(params, "name") != RAW_BINDING) return;
  int64_t contextId = JsonInt(params, "executionContextId");
  auto payload = ParseJson(JsonString(params, "payload"));
  if (!payload || !Field(*payload, "seq").is_number_integer()) return;
  int64_t seq = Field(*payload, "seq").get<int64_t>();
  std::string name = JsonString(*payload, "name");
  Json args = Field(*payload, "args");
  std::shared_ptr<cdp::Session> session;
  {
    std::lock_guard lock(mu_);
    auto t = targets_.find(sessionId);
    if (t != targets_.end()) session = t->second.session;
  }
  if (!session) return;
  bool allowed = Allowed(sessionId, contextId);
  // Settles the promise in the same context that made the call. `valueJson` is pasted in as script
  // source and must therefore be JSON text: seq 7 with the value {"a":1} gives
  // __veskHostReply(7,true,{"a":1}). It only sends, so it works from the reader thread as well as
  // from a queued task.
  auto reply = [session, contextId, seq](bool resolved, const std::string& valueJson) {
    std::string js = "window.__veskHostReply && window.__veskHostReply(" + std::to_string(seq) + "," +
                     (resolved ? "true" : "false") + "," + valueJson + ")";
    session->Send("Runtime.evaluate", {{"expression", js}, {"contextId", contextId}});
  };
  if (!allowed) {
    reply(false, DumpJson(Json("binding unavailable in this frame")));
    return;
  }
  Dispatch([this, name, args, reply] {
    BindFunction fn;
    size_t argCount = 0;
    {
      // The binding is looked up when the task runs, so a function rebound in the meantime is the
      // one used. It is copied out and called without the lock, which lets it call Bind or other
      // methods that take `mu_`.
      std::lock_guard lock(mu_);
      auto it = bindings_.find(name);
      if (it != bindings_.end()) {
        fn = it->second.fn;
        argCount = it->second.argCount;
      }
    }
    if (!fn) return reply(false, DumpJson(Json("no such binding: " + name)));
    if (!args.is_array()) return reply(false, DumpJson(Json("arguments could not be decoded")));
    // The count must match exactly; neither missing nor surplus arguments are accepted.
    if (args.size() != argCount) {
      return reply(false, DumpJson(Json(name + ": want " + std::to_string(argCount) + " arguments, got " +
                                        std::to_string(args.size()))));
    }
    auto r = fn(args);
    if (!r) return reply(false, DumpJson(Json(r.error().message)));
    reply(true, DumpJson(*r));
  });
}

// Each paused request has to be either continued or fulfilled, or the page would wait for it
// indefinitely. This runs on the reader thread, and so does the virtual host's handler, which must
// therefore not use a method of this view that waits for the browser.
void ChromiumWebView::OnRequestPaused(const std::shared_ptr<cdp::Session>& s, const Json& params) {
  std::string requestId = JsonString(params, "requestId");
  std::string url = JsonString(Field(params, "request"), "url");
  std::string host = HostOf(url);
  VirtualHostHandler handler;
  {
    std::lock_guard lock(mu_);
    auto it = hosts_.find(host);
    if (it != hosts_.end() && url.rfind("https://", 0) == 0) handler = it->second;
  }
  if (!handler) {
    s->Send("Fetch.continueRequest", {{"requestId", requestId}});
    return;
  }
  std::optional<WebResponse> res = handler(PathOf(url));
  // A handler that has nothing for the path still yields an answer, so a name meant for the
  // virtual host never goes out to the network.
  if (!res) res = WebResponse{404, "text/plain; charset=utf-8", "not found"};
  Json headers = Json::array();
  headers.push_back({{"name", "Content-Type"},
                     {"value", res->contentType.empty() ? std::string("application/octet-stream") : res->contentType}});
  headers.push_back({{"name", "Cache-Control"}, {"value", "no-cache"}});
  s->Send("Fetch.fulfillRequest",
          {{"requestId", requestId}, {"responseCode", res->status}, {"responseHeaders", headers},
           {"body", Base64(res->body)}});
}

// Reads `hosts_` without locking, so the caller must hold `mu_`. Each host registered so far is
// included, because every Fetch.enable sent here carries the full set.
Json ChromiumWebView::FetchPatterns() {
  Json patterns = Json::array();
  for (const auto& [host, h] : hosts_) {
    patterns.push_back({{"urlPattern", "https://" + host + "/*"}, {"requestStage", "Request"}});
  }
  return patterns;
}

// Returns a copy so that callers can make waiting calls without holding `mu_`. The event handlers
// need that lock on the reader thread; holding it during a Call could block the very thread that
// delivers the answer.
std::vector<std::shared_ptr<cdp::Session>> ChromiumWebView::AllSessions() {
  std::lock_guard lock(mu_);
  std::vector<std::shared_ptr<cdp::Session>> out;
  for (auto& [id, t] : targets_) out.push_back(t.session);
  return out;
}

// Binding a known name again only swaps the function on this side, since the stub in the pages
// merely sends the name. A new name is defined by a document-start script, so it appears in
// documents created afterwards, not in the one already loaded.
Result<void> ChromiumWebView::Bind(const std::string& name, size_t argCount, BindFunction fn) {
  bool fresh;
  {
    std::lock_guard lock(mu_);
    fresh = bindings_.find(name) == bindings_.end();
    bindings_[name] = Binding{argCount, std::move(fn)};
  }
  if (!fresh) return Ok();
  return AddScriptToExecuteOnDocumentCreated(DefineScript(name));
}

Result<void> ChromiumWebView::AddScriptToExecuteOnDocumentCreated(const std::string& script) {
  std::vector<std::shared_ptr<cdp::Session>> sessions;
  {
    std::lock_guard lock(mu_);
    // Appending and listing the sessions under one lock pairs with AttachChild: a frame that
    // attaches later finds the script in `scripts_` instead.
    scripts_.push_back(script);
    for (auto& [id, t] : targets_) sessions.push_back(t.session);
  }
  for (auto& s : sessions) {
    auto r = s->Call("Page.addScriptToEvaluateOnNewDocument", {{"source", script}});
    // Only a failure on the page counts. A child frame may vanish while the call is under way, and
    // that must not fail the whole registration.
    if (!r && s == page_) return Fail(r.error().message);
  }
  return Ok();
}

Result<void> ChromiumWebView::SetVirtualHost(const std::string& host, VirtualHostHandler handler) {
  Json patterns;
  {
    std::lock_guard lock(mu_);
    // The handler is stored before interception is switched on, so the first paused request
    // already finds it.
    hosts_[host] = std::move(handler);
    patterns = FetchPatterns();
  }
  for (auto& s : AllSessions()) {
    auto r = s->Call("Fetch.enable", {{"patterns", patterns}});
    if (!r && s == page_) return Fail(r.error().message);
  }
  return Ok();
}

// The URL supplies the cookie's domain, while the path is fixed to the whole host. An empty
// `sameSite` is left out, which leaves the choice to the browser's default.
Result<void> ChromiumWebView::SetCookie(const WebCookie& cookie) {
  Json c = {{"name", cookie.name}, {"value", cookie.value}, {"url", cookie.url},
            {"httpOnly", cookie.httpOnly}, {"path", "/"}};
  if (!cookie.sameSite.empty()) c["sameSite"] = cookie.sameSite;
  auto r = browser_->Call("Storage.setCookies", {{"cookies", Json::array({c})}});
  if (!r) return Fail(r.error().message);
  return Ok();
}

// Does not wait and does not report a failed navigation. Without a page, before Start has attached
// one or after Destroy, it does nothing.
void ChromiumWebView::Navigate(const std::string& url) {
  if (page_) page_->Send("Page.navigate", {{"url", url}});
}

void ChromiumWebView::SetTitle(const std::string& title) {
  {
    std::lock_guard lock(mu_);
    // Kept for the handler of Page.domContentEventFired, which sets it again on each document
    // loaded later.
    title_ = title;
  }
  // The window shows the top document's title, so the host's title is kept there.
  if (page_) page_->Send("Runtime.evaluate", {{"expression", "document.title = " + DumpJson(Json(title))}});
}

void ChromiumWebView::Evaluate(const std::string& script) {
  if (page_) page_->Send("Runtime.evaluate", {{"expression", script}});
}

// Waits up to three seconds for each window call, so it must not run on the reader thread. Only a
// minimized window is set back to normal, so a maximized one keeps its size, and the page is
// brought to the front even when the window query fails.
void ChromiumWebView::Focus() {
  if (!page_ || !browser_) return;
  auto win = browser_->Call("Browser.getWindowForTarget", {{"targetId", targetId_}}, 3s);
  if (win && JsonString(Field(*win, "bounds"), "windowState") == "minimized") {
    browser_->Call("Browser.setWindowBounds", {{"windowId", (*win)["windowId"]}, {"bounds", {{"windowState", "normal"}}}}, 3s);
  }
  page_->Send("Page.bringToFront");
}

// Takes one picture and reports it through `done`, as JPEG bytes or as an error. With a recently
// read page size it asks for the picture directly; otherwise it reads the size first and continues
// from that answer. `done` normally runs on the reader thread, but on the caller's when the window
// is already closed.
void ChromiumWebView::CaptureJpeg(const CaptureOptions& options, CaptureDone done) {
  if (!page_) return done(Fail("the window is closed"));
  // One picture on demand rather than a screencast: a screencast has the compositor copy and
  // encode every frame it draws while it runs, acknowledged or not, which costs a game page that
  // draws continuously far more than one picture a second does.
  std::shared_ptr<cdp::Session> page = page_;
  // Captures everything by value because it may run after this method has returned. The scale only
  // ever shrinks: a `maxWidth` of 640 gives 0.5 for a page 1280 wide and 1.0 for one 500 wide, and
  // a `maxWidth` below 1 counts as 1. The width is at least 1 by the check below, so the division
  // is sound.
  auto shoot = [page, options, done](const Viewport& vp) {
    // The clip's scale draws the picture at its small size: nothing full-size is encoded.
    Json clip = {{"x", vp.x}, {"y", vp.y}, {"width", vp.width}, {"height", vp.height},
                 {"scale", std::min(1.0, std::max(1, options.maxWidth) / vp.width)}};
    Json params = {{"format", "jpeg"}, {"quality", std::clamp(options.quality, 0, 100)}, {"clip", clip},
                   {"optimizeForSpeed", true}};
    page->Send(
        "Page.captureScreenshot", std::move(params),
        [done](Result<Json> shot) {
          if (!shot) return done(Fail(shot.error().message));
          auto bytes = FromBase64(JsonString(*shot, "data"));
          // A reply without picture data decodes to nothing, which is reported as a failure
          // instead of handing over an empty picture.
          if (!bytes || bytes->empty()) return done(Fail("the picture did not decode"));
          done(std::move(*bytes));
        },
        CAPTURE_CALL_TIMEOUT);
  };
  std::optional<Viewport> known;
  {
    std::lock_guard lock(mu_);
    if (viewport_ && std::chrono::steady_clock::now() - viewportAt_ < VIEWPORT_KEPT) known = viewport_;
  }
  if (known) return shoot(*known);
  // The page's size is read again now and then, not for every picture of a view that runs.
  page->Send(
      "Page.getLayoutMetrics", Json::object(),
      [this, shoot, done](Result<Json> metrics) {
        if (!metrics) return done(Fail(metrics.error().message));
        const Json& vv = Field(*metrics, "cssVisualViewport");
        const Json& w = Field(vv, "clientWidth");
        const Json& h = Field(vv, "clientHeight");
        // A page that is not laid out yet may report no usable size. Refusing it here also keeps a
        // zero width from reaching the scale's division and from being kept for later pictures.
        if (!w.is_number() || !h.is_number() || w.get<double>() < 1 || h.get<double>() < 1)
          return done(Fail("the page has no size yet"));
        const Json& px = Field(vv, "pageX");
        const Json& py = Field(vv, "pageY");
        Viewport vp{px.is_number() ? px.get<double>() : 0.0, py.is_number() ? py.get<double>() : 0.0,
                    w.get<double>(), h.get<double>()};
        {
          std::lock_guard lock(mu_);
          viewport_ = vp;
          viewportAt_ = std::chrono::steady_clock::now();
        }
        shoot(vp);
      },
      CAPTURE_CALL_TIMEOUT);
}

// Callable from any thread. After Destroy the task is dropped without notice, since no loop will
// run it any more.
void ChromiumWebView::Dispatch(std::function<void()> task) {
  {
    std::lock_guard lock(qmu_);
    if (destroyed_) return;
    queue_.push_back(std::move(task));
  }
  qcv_.notify_all();
}

// Runs queued tasks in order on the calling thread until Terminate is called or the window closes.
// Both take precedence over waiting tasks; after Terminate those stay queued for a later Run. Each
// task runs without the lock, so it may itself call Dispatch or Terminate.
void ChromiumWebView::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(qmu_);
      qcv_.wait(lock, [&] { return quit_ || closed_ || !queue_.empty(); });
      if (quit_ || closed_) {
        quit_ = false;
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    if (task) task();
  }
}

// Called while no loop is running, it makes the next Run return at once.
void ChromiumWebView::Terminate() {
  {
    std::lock_guard lock(qmu_);
    quit_ = true;
  }
  qcv_.notify_all();
}

// Called from event handlers on the reader thread, so it only raises the flag and wakes Run. The
// actual teardown is left to Destroy, which waits for the browser and cannot run on that thread.
void ChromiumWebView::MarkClosed() {
  {
    std::lock_guard lock(qmu_);
    closed_ = true;
  }
  qcv_.notify_all();
}

void ChromiumWebView::Destroy() {
  {
    // Only the first call gets past this block, so an explicit Destroy followed by the destructor
    // does the work once. Clearing the queue drops waiting bound calls without a reply.
    std::lock_guard lock(qmu_);
    if (destroyed_) return;
    destroyed_ = true;
    closed_ = true;
    queue_.clear();
  }
  qcv_.notify_all();
  // A browser that never came up is not worth waiting for.
  if (started_ && conn_ && !conn_->closed() && browser_) browser_->Call("Browser.close", Json::object(), 2s);
  // A browser that was asked to close gets three seconds to leave by itself; one that never
  // finished starting is killed immediately.
  if (proc_) proc_->Kill(started_ ? 3000 : 0);
  if (conn_) conn_->Close();
  {
    std::lock_guard lock(mu_);
    // The sessions here, the page's and the browser's refer to the connection and must be gone
    // before it, which sets the order of the resets below.
    targets_.clear();
  }
  page_.reset();
  browser_.reset();
  conn_.reset();
  proc_.reset();
}

}  // namespace

// On failure the half-started view is destroyed first, so no browser process stays behind, and
// only the error message is passed on.
Result<std::unique_ptr<WebView>> CreateWebView(const WebViewOptions& options) {
  auto wv = std::make_unique<ChromiumWebView>();
  if (auto r = wv->Start(options); !r) {
    wv->Destroy();
    return Fail(r.error().message);
  }
  return std::unique_ptr<WebView>(std::move(wv));
}

// Serves embedded files as a virtual host. With the prefix "ui/" the path "/js/a.js" looks up
// "ui/js/a.js", and "/" or an empty path looks up "ui/index.html". The prefix is joined as it
// stands, so it must bring its own slash. No result becomes a 404 in OnRequestPaused; that
// includes any name containing two dots in a row, even "a..b.js".
VirtualHostHandler EmbeddedFilesHandler(const std::string& prefix) {
  return [prefix](const std::string& path) -> std::optional<WebResponse> {
    std::string name = path == "/" || path.empty() ? "index.html" : path.substr(1);
    // Only plain file names of the embedded set: nothing climbs out of the prefix.
    if (name.find("..") != std::string::npos) return std::nullopt;
    auto data = FindEmbeddedFile(prefix + name);
    if (!data) return std::nullopt;
    return WebResponse{200, ContentTypeFor(name), std::string(*data)};
  };
}

}  // namespace vesk
