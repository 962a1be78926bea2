// "/api/state" with 100 accounts and 1200 log entries: requests per second with 8 concurrent
// clients on keep-alive connections, and the median latency; then one client's latency with no
// event stream open and with the whole stream budget open, side by side.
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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include "../figure.h"
#include "core/http_guard.h"
#include "launcher/api_routes.h"
#include "launcher/config_store.h"
#include "launcher/launcher_server.h"

using namespace vesk;
using Clock = std::chrono::steady_clock;

namespace {

// Median and 99th percentile of one client's sequential "/api/state" calls.
struct Latency {
  // Both times are in milliseconds. A call that failed is counted in `failed`, and its time is in
  // the sample too.
  double median = 0, p99 = 0;
  long failed = 0;
};

// Runs `calls` requests one after another on a single keep-alive client, so connection set-up does
// not weigh on each sample. `calls` must be at least 1, because the percentiles index into the
// samples.
Latency MeasureState(int port, const std::string& token, int calls) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_keep_alive(true);
  httplib::Headers h{{TOKEN_HEADER, token}};
  std::vector<double> lat;
  Latency out;
  for (int i = 0; i < calls; ++i) {
    auto t0 = Clock::now();
    auto res = cli.Get("/api/state", h);
    lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!res || res->status != 200) ++out.failed;
  }
  std::sort(lat.begin(), lat.end());
  // Takes the element at the index without interpolating: with 2000 calls the median is sorted
  // sample 1000 and the p99 sample 1980.
  out.median = lat[lat.size() / 2];
  out.p99 = lat[lat.size() * 99 / 100];
  return out;
}

// Opens `n` event streams on raw sockets and waits for each one's first message.
std::vector<int> OpenStreams(int port, const std::string& token, size_t n) {
  std::vector<int> fds;
  for (size_t i = 0; i < n; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A stream that cannot connect is dropped, so the returned vector may hold fewer than `n`
    // descriptors.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      continue;
    }
    std::string req = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\n" + TOKEN_HEADER + ": " + token + "\r\n\r\n";
    (void)::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    // The five second limit applies to each recv. When it expires recv returns -1 and the loop
    // below ends, so a silent server cannot hang the bench.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[1024];
    // Received text is gathered in `got` because the word may be split between two reads. Waiting
    // for it means the server is already answering this stream before the next one is opened.
    for (ssize_t r; got.find("connected") == std::string::npos && (r = ::recv(fd, buf, sizeof buf, 0)) > 0;)
      got.append(buf, static_cast<size_t>(r));
    // The descriptor stays open on purpose: closing it would end the stream. The caller closes
    // them all.
    fds.push_back(fd);
  }
  return fds;
}

}  // namespace

int main() {
  // mkdtemp replaces the X's in place, so the template has to be a writable string.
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
  // `i % 100 + 1` spreads the lines evenly: 0, 100, 200 and so on go to account 1, which makes 12
  // lines for each account.
  for (int i = 0; i < 1200; ++i)
    s.store->AppendLogNoFile(std::to_string(i % 100 + 1), "Tài khoản", "✅ [Treo Thưởng] Đã nộp nhiệm vụ số " + std::to_string(i));

  GatedHttpServer http(LauncherHttpOptions());
  // Binding and listening are separate steps because the guard below is given the port, which is
  // not known until the socket is bound.
  s.port = http.bind_to_any_port("127.0.0.1");
  InstallRequestGuard(http, s.token, s.port, "/api/");
  RegisterApiRoutes(s, http);
  // listen_after_bind blocks until the server stops, so it gets its own thread, and the loop below
  // waits until it accepts requests.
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
      // Each client gathers its times in its own vector and merges them once at the end, so taking
      // `latMu` does not disturb the measured requests.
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
  // The rate is divided by the time until the last join and not by the nominal 5 s, since a client
  // finishes the request it started just before the deadline.
  auto t0 = Clock::now();
  for (auto& t : threads) t.join();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::sort(latencies.begin(), latencies.end());
  std::printf("/api/state, 100 accounts, 1200 logs (%zu-byte answer), %d clients: %.0f requests/s, median %.2f ms, "
              "p99 %.2f ms, %ld failed\n",
              bodyBytes, clients, done / secs, latencies[latencies.size() / 2],
              latencies[latencies.size() * 99 / 100], failed.load());

  const int calls = 2000;
  // The idle run has to come before the streams are opened, as it is the baseline for the ratio
  // printed below.
  Latency idle = MeasureState(s.port, s.token, calls);
  auto streams = OpenStreams(s.port, s.token, MAX_EVENT_STREAMS);
  // The server's own count goes into the printed line, so it shows how many streams it really
  // held, not how many were asked for.
  size_t open = http.OpenStreams();
  Latency busy = MeasureState(s.port, s.token, calls);
  std::printf("/api/state latency, one client, %d calls: 0 streams open: median %.2f ms, p99 %.2f ms | "
              "%zu streams open: median %.2f ms, p99 %.2f ms (%.2fx), %ld failed\n",
              calls, idle.median, idle.p99, open, busy.median, busy.p99, busy.median / idle.median,
              idle.failed + busy.failed);
  for (int fd : streams) ::close(fd);
  using vesk_bench::Bound;
  // A reference of 0 makes Figure compare the value itself, so this checks p99 <= 50 ms.
  bool met = vesk_bench::Figure("api: /api/state p99, 100 accounts, 8 clients", latencies[latencies.size() * 99 / 100], 0,
                                Bound::kAtMost, 50, "ms");
  // `&& met` stands after the call so that this figure is printed even when the first one was
  // missed.
  met = vesk_bench::Figure("api: /api/state p99, one client, every stream open", busy.p99, 0, Bound::kAtMost, 50, "ms") && met;

  // stop() makes listen_after_bind return. Without it the join below would wait forever.
  http.stop();
  serve.join();
  std::filesystem::remove_all(base);
  return met ? 0 : 1;
}
