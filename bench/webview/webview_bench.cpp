// Web view host costs: time from Create to the first bound call from the page, and the round
// trip of a bound call beside a plain fetch to a loopback server from the same page.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include <httplib.h>

#include "../figure.h"
#include "platform/webview.h"

using namespace vesk;
using Clock = std::chrono::steady_clock;

// Passed to the page as `n` in its address, so the page and the printed lines agree on the number
// of calls.
constexpr int CALLS = 200;

// The page times both kinds of call itself, one after another, and reports the medians.
constexpr const char* PAGE = R"(<!doctype html><script>
window.ready();
const median = (xs) => { xs.sort((a, b) => a - b); return xs[xs.length >> 1]; };
(async () => {
  const n = Number(new URLSearchParams(location.search).get('n'));
  for (let i = 0; i < 20; i++) { await window.ping(i); await fetch('/ping'); }  // warm both paths
  const bound = [], fetched = [];
  for (let i = 0; i < n; i++) {
    let t = performance.now(); await window.ping(i); bound.push(performance.now() - t);
    t = performance.now(); await (await fetch('/ping')).text(); fetched.push(performance.now() - t);
  }
  window.report(median(bound), median(fetched));
})();
</script>)";

int main() {
  ::setenv("VESK_HEADLESS", "1", 0);
  httplib::Server http;
  http.Get("/page", [](const httplib::Request&, httplib::Response& res) { res.set_content(PAGE, "text/html"); });
  http.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  // Without it small answers wait on delayed acknowledgements and the baseline is meaningless.
  http.set_tcp_nodelay(true);
  // The port is picked at bind time and is needed for the page's address; listening blocks and so
  // runs on its own thread.
  int port = http.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { http.listen_after_bind(); });
  while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The process id in the name keeps two runs at the same time from sharing a browser profile.
  auto profile = std::filesystem::temp_directory_path() / ("vesk-bench-webview-" + std::to_string(::getpid()));
  std::filesystem::create_directories(profile);
  WebViewOptions opt;
  opt.title = "bench";
  opt.userDataDir = profile.string();

  auto start = Clock::now();
  auto created = CreateWebView(opt);
  if (!created) {
    std::fprintf(stderr, "create failed: %s\n", created.error().message.c_str());
    return 1;
  }
  // The first star unwraps the result, the second the pointer it holds. `created` must stay in
  // scope as long as `wv` is used.
  WebView& wv = **created;
  auto createdAt = Clock::now();
  Clock::time_point firstCall{};
  double boundMs = 0, fetchMs = 0;
  // All bindings are made before Navigate, because the page calls `ready` in its first statement
  // and the others soon after.
  wv.Bind("ready", 0, [&](const Json&) -> Result<Json> {
    // The zero time point means not called yet, so a later call cannot move the recorded time.
    if (firstCall == Clock::time_point{}) firstCall = Clock::now();
    return Json();
  });
  // Sends its argument straight back, so the measured time is that of the round trip and not of
  // any work here.
  wv.Bind("ping", 1, [](const Json& args) -> Result<Json> { return args[0]; });
  // The page calls this once, after its last measurement. Terminate is what lets Run below return.
  wv.Bind("report", 2, [&](const Json& args) -> Result<Json> {
    boundMs = args[0].get<double>();
    fetchMs = args[1].get<double>();
    wv.Terminate();
    return Json();
  });
  wv.Navigate("http://127.0.0.1:" + std::to_string(port) + "/page?n=" + std::to_string(CALLS));
  // Ends Run after 60 s if the page never reports. It is detached so that a normal end need not
  // wait for the sleep to finish.
  std::thread watchdog([&wv] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    wv.Terminate();
  });
  watchdog.detach();
  wv.Run();
  // The view is destroyed and the server stopped before the profile directory, which the browser
  // uses, is deleted.
  wv.Destroy();
  http.stop();
  serving.join();
  std::filesystem::remove_all(profile);

  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("webview: create (browser up, page attached)      %8.1f ms\n", ms(createdAt - start));
  std::printf("webview: create -> first bound call from page    %8.1f ms\n", ms(firstCall - start));
  std::printf("webview: bound call round trip, median of %d    %8.3f ms\n", CALLS, boundMs);
  std::printf("webview: loopback fetch round trip, median of %d %8.3f ms\n", CALLS, fetchMs);
  const bool met = vesk_bench::Figure("webview: bound call / loopback fetch round trip", boundMs, fetchMs,
                                     vesk_bench::Bound::kAtMost, 2, "ms");
  // If the page never reported, both medians are still 0. Figure then sees no reference and finds
  // 0 <= 2 met, so the check on `boundMs` is what makes such a run fail.
  return boundMs > 0 && met ? 0 : 1;
}
