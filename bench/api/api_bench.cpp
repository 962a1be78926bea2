// "/api/state" with 100 accounts and 1200 log entries: requests per second with 8 concurrent
// clients on keep-alive connections, and the median latency.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/http_guard.h"
#include "launcher/api_routes.h"
#include "launcher/config_store.h"
#include "launcher/launcher_server.h"

using namespace vesk;
using Clock = std::chrono::steady_clock;

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
  std::string base = ::mkdtemp(tmpl.data());
  ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);

  LauncherServer s;
  s.baseDir = base;
  s.store = NewConfigStore(base);
  s.token = NewToken();
  for (int i = 1; i <= 100; ++i) {
    AccountConfig a;
    a.id = std::to_string(i);
    a.name = "Tài khoản " + a.id;
    a.queue = {"main_and_side", "bounty_only", "xcds_only"};
    a.goldPassword = i % 2 ? "mat-khau" : "";
    (void)s.store->UpsertAccount(a);
  }
  for (int i = 0; i < 1200; ++i)
    s.store->AppendLogNoFile(std::to_string(i % 100 + 1), "Tài khoản", "✅ [Treo Thưởng] Đã nộp nhiệm vụ số " + std::to_string(i));

  httplib::Server http;
  http.new_task_queue = [] { return new httplib::ThreadPool(16); };
  s.port = http.bind_to_any_port("127.0.0.1");
  InstallRequestGuard(http, s.token, s.port, "/api/");
  RegisterApiRoutes(s, http);
  std::thread serve([&] { http.listen_after_bind(); });
  while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  const int clients = 8;
  const auto duration = std::chrono::seconds(5);
  std::atomic<long> done{0}, failed{0};
  std::mutex latMu;
  std::vector<double> latencies;
  size_t bodyBytes = 0;
  auto until = Clock::now() + duration;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      httplib::Client cli("127.0.0.1", s.port);
      cli.set_keep_alive(true);
      httplib::Headers h{{TOKEN_HEADER, s.token}};
      std::vector<double> mine;
      while (Clock::now() < until) {
        auto t0 = Clock::now();
        auto res = cli.Get("/api/state", h);
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (res && res->status == 200) {
          ++done;
          bodyBytes = res->body.size();
        } else {
          ++failed;
        }
      }
      std::lock_guard lock(latMu);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  auto t0 = Clock::now();
  for (auto& t : threads) t.join();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::sort(latencies.begin(), latencies.end());
  std::printf("/api/state, 100 accounts, 1200 logs (%zu-byte answer), %d clients: %.0f requests/s, median %.2f ms, "
              "p99 %.2f ms, %ld failed\n",
              bodyBytes, clients, done / secs, latencies[latencies.size() / 2],
              latencies[latencies.size() * 99 / 100], failed.load());
  http.stop();
  serve.join();
  std::filesystem::remove_all(base);
  return 0;
}
