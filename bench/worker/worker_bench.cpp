// The worker's hot paths: a step report as the page sends it after every step (as often as every
// 110 ms), a task fetch, a /status answer with a full log ring, and log lines reaching the file in
// batches. Beside them, the plain parse of the same report text as a reference.
// Then the real worker process in a headless window: /status latency while its page streams 10
// reports a second, and the process's own memory after 6000 reports (10 minutes' worth at 10/s).
// Options: --stream-seconds=N (default 60) and --real-time (all 6000 reports at 10/s).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include <httplib.h>

#include "../figure.h"
#include "core/file_util.h"
#include "core/http_guard.h"
#include "launcher/config_store.h"
#include "launcher/worker_records.h"
#include "worker/control_server.h"
#include "worker/game_worker.h"

using namespace vesk;
using Clock = std::chrono::steady_clock;

namespace {

// Average time of one repetition in microseconds: 5000 repetitions in 50 ms give 10 us.
double UsSince(Clock::time_point t0, int reps) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps;
}

Json FiveLogLines(int i) {
  Json logs = Json::array();
  for (int k = 0; k < 5; ++k) logs.push_back("🎯 [Treo Thưởng] dòng " + std::to_string(k) + " của lượt " + std::to_string(i));
  return logs;
}

// Builds one step report as JSON text. The gold, the bounty count, the phase and the log lines
// depend on `i`, so neighbouring reports differ, while the 30 history entries give each about the
// same size.
std::string TypicalReport(int i) {
  Json stats = {{"playerName", "Nhân Vật"}, {"level", 87}, {"gold", 123456 + i}};
  stats["bounty"] = {{"done", i % 20}, {"refresh", 3}, {"history", Json::array()}};
  for (int k = 0; k < 30; ++k) stats["bounty"]["history"].push_back({{"quest", k}, {"at", 1000 + k}});
  Json r = {{"inWorld", true},
            {"phase", "Treo Thưởng: đang săn quái " + std::to_string(i % 7) + "/10"},
            {"foregroundPhase", "Treo Thưởng: đang săn quái " + std::to_string(i % 7) + "/10"},
            {"logs", FiveLogLines(i)},
            {"stats", stats},
            {"activeTask", "bounty"},
            {"skipped", false},
            {"busyForMs", 0}};
  return DumpJson(r);
}


// The page of the process figures: it streams step reports through the real binding, 10 a
// second for the stream phase, then the rest as fast as the worker takes them (or still at
// 10 a second with paced=1), and tells the bench server how far it got.
constexpr const char* STREAM_PAGE = R"(<!doctype html><title>stream</title><script>
(async () => {
  const q = new URLSearchParams(location.search);
  const streamMs = +q.get('seconds') * 1000, total = +q.get('total'), paced = q.get('paced') === '1';
  for (let i = 0; i < 400 && !window.__veskReportStep; i++) await new Promise(r => setTimeout(r, 25));
  const stats = {playerName: 'Nhân Vật', level: 87, gold: 0, bounty: {done: 0, refresh: 3, history: []}};
  for (let k = 0; k < 30; k++) stats.bounty.history.push({quest: k, at: 1000 + k});
  const tell = (body) => fetch('/progress', {method: 'POST', body}).catch(() => {});
  let n = 0;
  const send = async () => {
    n++;
    stats.gold = n;
    stats.bounty.done = n % 20;
    const logs = [];
    for (let k = 0; k < 5; k++) logs.push('🎯 [Treo Thưởng] dòng ' + k + ' của lượt ' + n);
    const phase = 'Treo Thưởng: đang săn quái ' + (n % 7) + '/10';
    await window.__veskReportStep(JSON.stringify({inWorld: true, phase, foregroundPhase: phase, logs, stats,
                                                  activeTask: 'bounty', skipped: false, busyForMs: 0}));
    if (n % 100 === 0) tell('n ' + n);
  };
  await tell('start');
  const t0 = performance.now();
  const pace = async () => {
    const wait = t0 + n * 100 - performance.now();
    if (wait > 0) await new Promise(r => setTimeout(r, wait));
  };
  while (performance.now() - t0 < streamMs && n < total) { await send(); await pace(); }
  await tell('streamed ' + n);
  while (n < total) { await send(); if (paced) await pace(); }
  await tell('done ' + n);
})();
</script>)";

// Reads the resident memory from /proc in KiB. It returns -1 when the file cannot be read or has
// no VmRSS line, as for a process that has already exited.
long RssKiB(pid_t pid) {
  auto text = ReadFile("/proc/" + std::to_string(pid) + "/status");
  if (!text) return -1;
  auto at = text->find("VmRSS:");
  // The 6 skips "VmRSS:"; atol then passes over the blanks and stops at the unit after the number.
  return at == std::string::npos ? -1 : std::atol(text->c_str() + at + 6);
}

// Nearest rank with `p` from 0 to 1, and 0 for no samples. For 600 samples and p = 0.95 the index
// is 0.95 x 599 + 0.5 = 569.55, cut to 569; p = 1 gives the last sample, the maximum.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// Serves the stream page, stores an account whose game address is that page, starts the real
// worker on it and polls the worker while the page reports its progress back here. The result is 0
// only if the page got through all its reports and the memory target was met.
int ProcessFigures(int streamSeconds, bool realTime) {
  constexpr int TOTAL_REPORTS = 6000;
  std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
  std::string base = ::mkdtemp(tmpl.data());
  ::setenv("VESK_HEADLESS", "1", 0);

  httplib::Server page;
  std::mutex mu;
  bool started = false, done = false;
  // These fields are written on the server's threads and read on this one, so both sides take
  // `mu`. `streamed` stays at -1 until the page ends its paced phase, which keeps a count of 0
  // distinct from not finished.
  int64_t sent = 0, streamed = -1;
  page.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(STREAM_PAGE, "text/html; charset=utf-8");
  });
  page.Post("/progress", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    const std::string& b = req.body;
    // Any message marks the page as started; the first one, "start", carries no number.
    started = true;
    // The page does not wait for its "n ..." messages to be answered, so an older one may arrive
    // late. Taking the larger number keeps the count from going backwards.
    auto number = [&](size_t at) { return std::max<int64_t>(sent, std::atoll(b.c_str() + at)); };
    // The offsets are the lengths of the prefixes: "n 300" is read from position 2, "streamed 600"
    // from 9 and "done 6000" from 5.
    if (b.rfind("n ", 0) == 0) sent = number(2);
    if (b.rfind("streamed ", 0) == 0) streamed = sent = number(9);
    if (b.rfind("done ", 0) == 0) sent = number(5), done = true;
    res.set_content("ok", "text/plain");
  });
  int pagePort = page.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { page.listen_after_bind(); });
  // Runs `f` under the lock and returns its result, so the waiting loops below hold `mu` just for
  // the check and not while they sleep, which would block the page's messages.
  auto locked = [&](auto f) {
    std::lock_guard lock(mu);
    return f();
  };

  {
    // The worker is a separate process that gets the account id and base directory on its command
    // line, so the account has to be stored under `base` before the fork.
    ConfigStore store(base);
    store.Load();
    AccountConfig acc;
    acc.id = "s1";
    acc.name = "Đo Tải";
    acc.queue = {"bounty_only"};
    // The page reads its whole plan from this query: the length of the paced phase, the total and,
    // with `paced=1`, whether to keep to 10 a second after that phase too.
    acc.gameUrl = "http://127.0.0.1:" + std::to_string(pagePort) + "/stream?seconds=" +
                  std::to_string(streamSeconds) + "&total=" + std::to_string(TOTAL_REPORTS) +
                  (realTime ? "&paced=1" : "");
    ensureAccountDefaults("s1", acc);
    (void)store.UpsertAccount(acc);
  }
  pid_t pid = ::fork();
  // The argument strings live in the child until execl has used them. An exit code of 127 means
  // the program could not be started.
  if (pid == 0) {
    std::string a = "--account=s1", b = "--base=" + base;
    ::execl(VESK_EXE, VESK_EXE, "--game-worker", a.c_str(), b.c_str(), "--start-action=start_queue",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Starts as failure, so a worker that writes no registry file makes the bench fail.
  int rc = 1;
  std::optional<WorkerRegistryFile> reg;
  // Waits up to 600 x 50 ms = 30 s for a registry file that names a control port; a file without
  // one is not enough to connect.
  for (int i = 0; i < 600 && !reg; ++i) {
    auto r = ReadWorkerRegistryFile(WorkerRegistryPath(base, "s1"));
    if (r && r->controlPort > 0) reg = *r;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (reg) {
    httplib::Client c("127.0.0.1", static_cast<int>(reg->controlPort));
    c.set_read_timeout(10, 0);
    httplib::Headers h{{TOKEN_HEADER, reg->token}};
    const long rssStart = RssKiB(pid);
    // Poll as the launcher does, every 100 ms here, asking only for lines not yet seen.
    std::vector<double> streamMs;
    int64_t since = 0;
    // Sends one /status request and moves `since` forward. With a null `into` the time is thrown
    // away, so the same call serves the phases that are not measured.
    auto pollOnce = [&](std::vector<double>* into) {
      auto t = Clock::now();
      auto res = c.Get(("/status?since=" + std::to_string(since)).c_str(), h);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
      // A failed request adds no time and leaves `since` alone, so the next poll asks for the same
      // lines again.
      if (!res || res->status != 200) return;
      if (into) into->push_back(ms);
      auto st = ParseJson(res->body);
      // An answer with no new lines must not touch `since`, as there is no last element to read
      // the number from.
      if (st && (*st)["recentLogs"].is_array() && !(*st)["recentLogs"].empty())
        since = (*st)["recentLogs"].back()["seq"].get<int64_t>();
    };
    // A deadline for all three waiting loops together. At 10 a second 6000 reports take 600 s, so
    // real time gets 720 s on top of the stream seconds; otherwise 300 s are allowed.
    const auto limit = Clock::now() + std::chrono::seconds(streamSeconds + (realTime ? 720 : 300));
    while (!locked([&] { return started; }) && Clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The measured phase: one request, then a pause of 100 ms, until the page says the paced
    // stream is over.
    while (locked([&] { return streamed < 0; }) && Clock::now() < limit) {
      pollOnce(&streamMs);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int64_t streamedCount = locked([&] { return streamed; });
    const auto fastStart = Clock::now();
    // The remaining reports are still accompanied by polling, but the times are not kept, since
    // the latency figure belongs to the paced phase.
    while (!locked([&] { return done; }) && Clock::now() < limit) {
      pollOnce(nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(realTime ? 1200 : 100));
    }
    const double restSeconds = std::chrono::duration<double>(Clock::now() - fastStart).count();
    const int64_t total = locked([&] { return sent; });
    // One last poll before the memory is read, so the reading follows both the reports and an
    // answer to the launcher's kind of request.
    pollOnce(nullptr);
    const long rssEnd = RssKiB(pid);
    std::printf("worker process, /status while its page streams 10 reports/s for %d s (%lld reports): median "
                "%.2f ms, p95 %.2f ms, max %.2f ms over %zu requests\n",
                streamSeconds, static_cast<long long>(streamedCount), Percentile(streamMs, 0.5),
                Percentile(streamMs, 0.95), Percentile(streamMs, 1.0), streamMs.size());
    // In real time the page sets the pace, so a rate would say nothing about the worker.
    // Otherwise, with 600 of 6000 reports streamed, the other 5400 are divided by the time they
    // took. The lower bound avoids dividing by zero when the stream phase already reached the
    // total.
    if (!realTime) {
      std::printf("worker process, reports through the page binding as fast as taken: %.0f reports/s\n",
                  (total - streamedCount) / std::max(restSeconds, 1e-3));
    }
    std::printf("worker process RSS (browser excluded): %.1f MB at start, %.1f MB after %lld reports%s "
                "(target <= 20 MB)\n",
                rssStart / 1024.0, rssEnd / 1024.0, static_cast<long long>(total), realTime ? " at 10/s" : "");
    // A run cut off by the deadline fails, whatever its memory figure says.
    rc = locked([&] { return done; }) ? 0 : 1;
    if (!vesk_bench::Figure("worker: process memory after the reports (browser excluded)", rssEnd / 1024.0, 0,
                            vesk_bench::Bound::kAtMost, 20, "MB"))
      rc = 1;
    (void)c.Post("/sync", h, R"({"action":"close_window"})", "application/json");
  } else {
    std::printf("worker process: no registry file\n");
  }
  // Allows 300 x 50 ms = 15 s for the worker to leave by itself. waitpid gives 0 while it runs and
  // its pid once it has been collected.
  for (int i = 0; i < 300 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // If the loop already collected the child, this call returns -1 and no signal is sent. A result
  // of 0 means it is still running and has to be ended.
  if (::waitpid(pid, nullptr, WNOHANG) == 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  // The page server outlives the worker, because the worker's page sends its progress to it.
  page.stop();
  serving.join();
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
  std::string dir = ::mkdtemp(tmpl.data());

  AccountConfig acc = FallbackAccount("b1");
  acc.queue = {"bounty_only", "xcds_only"};
  GameWorker worker(dir, "b1", acc);
  // The flusher writes buffered log lines to the file beside the measured loops, as `appendLog` is
  // called from this thread. It uses `worker`, so it must be joined before `worker` goes away.
  std::thread flusher([&] { worker.RunFlusher(); });
  WorkerSyncRequest start;
  start.action = "start_queue";
  // The queue is started before any timing, so the report and task loops run on a worker that has
  // been told to work.
  worker.HandleSync(start);

  const int reps = 5000;
  std::vector<std::string> reports;
  // The texts are built before the clock starts, so building them is not measured. The loops go
  // round the 64 of them: report 64 uses text 0 again.
  for (int i = 0; i < 64; ++i) reports.push_back(TypicalReport(i));

  auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) worker.jsReportStep(reports[i % reports.size()]);
  double reportUs = UsSince(t0, reps);

  t0 = Clock::now();
  // Parses the same texts in the same order and number as the loop above, so the difference is
  // what the worker does beyond parsing.
  for (int i = 0; i < reps; ++i) (void)ParseJson(reports[i % reports.size()]);
  double parseUs = UsSince(t0, reps);

  t0 = Clock::now();
  for (int i = 0; i < reps; ++i) (void)DumpJson(WorkerTaskToJson(worker.jsGetWorkerTask()));
  double taskUs = UsSince(t0, reps);

  // 400 lines are more than the 300 the ring is printed to hold, so the next loop measures a full
  // answer.
  for (int i = 0; i < 400; ++i) worker.appendLog("dòng nhật ký " + std::to_string(i));
  const int statusReps = 2000;
  t0 = Clock::now();
  for (int i = 0; i < statusReps; ++i) (void)DumpJson(WorkerStatusToJson(worker.Status(0)));
  double statusFullUs = UsSince(t0, statusReps);
  // The ring has just been filled, so there is a last line whose number can be read.
  const int64_t lastSeq = worker.Status(0).recentLogs->back().seq;
  t0 = Clock::now();
  for (int i = 0; i < statusReps; ++i) (void)DumpJson(WorkerStatusToJson(worker.Status(lastSeq - 3)));
  double statusTailUs = UsSince(t0, statusReps);

  const int lines = 20000;
  t0 = Clock::now();
  for (int i = 0; i < lines; ++i) worker.appendLog("🧭 [Trạng thái] dòng " + std::to_string(i));
  double appendUs = UsSince(t0, lines);

  // /status over loopback, as the launcher's poll asks it, with the ring full.
  double statusPerSec = 0;
  {
    // The block ends the control server's life before the flusher is stopped, since the server
    // answers from `worker`.
    WorkerControlServer control(worker, "bench-token");
    auto port = control.Bind();
    // If no port can be bound the rate stays 0 and is printed as such; the rest of the bench goes
    // on.
    if (port) {
      control.Start();
      httplib::Client c("127.0.0.1", *port);
      c.set_keep_alive(true);
      c.set_tcp_nodelay(true);
      httplib::Headers h{{TOKEN_HEADER, "bench-token"}};
      const int n = 2000;
      t0 = Clock::now();
      int ok = 0;
      for (int i = 0; i < n; ++i) {
        // No `since` is sent, so this asks for the full ring, unlike the launcher's later polls
        // that ask for new lines.
        auto res = c.Get("/status", h);
        // The comparison adds 1 for a 200 answer and 0 otherwise, so failed requests lower the
        // rate instead of counting towards it.
        ok += res && res->status == 200;
      }
      statusPerSec = ok / std::chrono::duration<double>(Clock::now() - t0).count();
      control.Stop();
    }
  }

  // The stop has to come before the join, or the join would wait on a flusher that nobody told to
  // end. The file size is read after both, when this thread no longer writes.
  worker.StopFlusher();
  flusher.join();
  std::error_code ec;
  auto logBytes = std::filesystem::file_size(worker.LogPath(), ec);

  std::printf("step report (phase, 5 log lines, stats): %.1f us/report = %.0f reports/s; plain parse: %.1f us\n",
              reportUs, 1e6 / reportUs, parseUs);
  std::printf("task fetch with cfg, serialised: %.1f us\n", taskUs);
  std::printf("/status, full ring of 300 lines: %.1f us; last 3 lines only: %.1f us\n", statusFullUs, statusTailUs);
  std::printf("/status over loopback, full ring: %.0f requests/s\n", statusPerSec);
  std::printf("log line append (ring + buffered file): %.2f us/line; file %ju bytes\n", appendUs,
              static_cast<uintmax_t>(logBytes));
  std::filesystem::remove_all(dir, ec);

  int streamSeconds = 60;
  bool realTime = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // 17 is the length of "--stream-seconds=". Text that is not a number reads as 0 and is raised
    // to 1, so the stream phase lasts at least a second.
    if (a.rfind("--stream-seconds=", 0) == 0) streamSeconds = std::max(1, std::atoi(a.c_str() + 17));
    else if (a == "--real-time") realTime = true;
  }
  // The exit status comes from the process figures alone; the in-process times above are printed
  // without a target.
  return ProcessFigures(streamSeconds, realTime);
}
