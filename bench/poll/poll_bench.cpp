// One poll pass over N stand-in workers (N = 1, 16, 64) beside one "/status" round trip in the
// same run, then the CPU a real launcher spends idle with 16 workers over 30 s.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "../figure.h"

#include "core/file_util.h"
#include "core/http_guard.h"
#include "core/json.h"
#include "launcher/config_store.h"
#include "launcher/supervisor.h"
#include "launcher/worker_records.h"
#include "platform/process.h"

using namespace vesk;
using Clock = std::chrono::steady_clock;

namespace {

const std::string STAND_IN = std::string(VESK_TOOLS_DIR) + "/tool_stand_in_worker";

// Takes the vector by value, so sorting leaves the caller's samples in order. It must not be
// empty; 61 samples give index 30, the exact middle.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Starts ids `from` to `from + count - 1`. All processes are spawned first and waited for
// afterwards, so their start-up times overlap instead of adding up.
std::vector<int64_t> StartWorkers(const std::string& base, int from, int count) {
  std::vector<int64_t> pids;
  for (int i = from; i < from + count; ++i) {
    std::string id = std::to_string(i);
    Json status{{"accountId", id}, {"accountName", "Acc " + id}, {"pid", 1}, {"open", true}, {"phase", "Đang chạy"},
                {"stats", Json::object()}};
    (void)WriteFileAtomic(base + "/standin_" + id + ".status.json", DumpJson(status));
    // The stand-ins keep no request record: a real worker writes no file to answer /status.
    auto pid = SpawnProcess(STAND_IN, {"--game-worker", "--account=" + id, "--base=" + base, "--no-record"}, base);
    // A failed spawn is left out. While all succeed, `pids[i]` belongs to id i + 1, which is what
    // stopping the workers from index 16 on relies on later.
    if (pid) pids.push_back(*pid);
  }
  // Waits for each registry file for up to 500 x 10 ms = 5 s, then moves on without an error. The
  // round trips below need these files for the port and token.
  for (int i = from; i < from + count; ++i)
    for (int t = 0; t < 500 && !FileExists(WorkerRegistryPath(base, std::to_string(i))); ++t)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return pids;
}

// Busy time of a process in seconds, from /proc.
double CpuSeconds(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), {});
  // The second field is the command name in parentheses, which may itself hold spaces or brackets,
  // so counting starts after the last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Skipping ") " makes the first word read field 3, which is why the loop starts at 3.
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; rest >> field; ++i) {
    // Fields 14 and 15 are user and system time in clock ticks of this process alone, without its
    // children.
    if (i == 14) utime = std::stod(field);
    if (i == 15) {
      stime = std::stod(field);
      break;
    }
  }
  // Ticks become seconds: 150 ticks at 100 per second are 1.5 s.
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
  std::string base = ::mkdtemp(tmpl.data());
  ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
  (void)MakeDirs(base + "/webview_profiles");
  // Stand-ins wait for no one: their own scripted lines are not what is measured.
  std::vector<int64_t> pids;

  LauncherServer s;
  s.baseDir = base;
  s.store = NewConfigStore(base);
  double pass16 = 0, roundTrip = 0, pass64 = 0, roundTrip64 = 0;
  int running = 0;
  // Workers add up from round to round: id 1 first, then 2 to 16, then 17 to 64.
  for (int n : {1, 16, 64}) {
    auto more = StartWorkers(base, running + 1, n - running);
    pids.insert(pids.end(), more.begin(), more.end());
    running = n;
    pollWorkersOnce(s);  // first sight: reload and broadcast
    std::vector<double> passes;
    for (int i = 0; i < 61; ++i) {
      auto t0 = Clock::now();
      pollWorkersOnce(s);
      passes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    // One /status round trip to one of them on a new connection (the reference figure).
    auto reg = ReadWorkerRegistryFile(WorkerRegistryPath(base, "1"));
    std::vector<double> trips;
    // Without a registry file for worker 1 the loop does not run and `trips` stays empty, which is
    // checked before Median is called.
    for (int i = 0; i < 61 && reg; ++i) {
      auto t0 = Clock::now();
      // The client is built inside the timed part, so each trip pays for a new connection, and
      // parsing the answer counts as well.
      httplib::Client cli("127.0.0.1", static_cast<int>(reg->controlPort));
      cli.set_keep_alive(false);
      auto res = cli.Get("/status?since=0", httplib::Headers{{TOKEN_HEADER, reg->token}});
      if (res) (void)ParseWorkerStatus(res->body);
      trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    // The same calls at once with nothing else around them: what the parallel pass can approach.
    std::vector<WorkerRegistryFile> regs;
    for (int i = 1; i <= n; ++i)
      if (auto r = ReadWorkerRegistryFile(WorkerRegistryPath(base, std::to_string(i)))) regs.push_back(*r);
    std::vector<double> bursts;
    for (int i = 0; i < 15; ++i) {
      auto t0 = Clock::now();
      std::vector<std::thread> calls;
      // The threads hold references into `regs`, so it must not change until they are joined at
      // the end of the burst.
      for (const auto& r : regs)
        calls.emplace_back([&r] {
          httplib::Client cli("127.0.0.1", static_cast<int>(r.controlPort));
          cli.set_keep_alive(false);
          auto res = cli.Get("/status?since=0", httplib::Headers{{TOKEN_HEADER, r.token}});
          if (res) (void)ParseWorkerStatus(res->body);
        });
      for (auto& c : calls) c.join();
      bursts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    double pass = Median(passes), trip = trips.empty() ? 0 : Median(trips);
    // Declared outside the block so that the shared lock is released as soon as the size is read,
    // before the printing.
    std::size_t seen;
    {
      std::shared_lock lock(s.mu);
      seen = s.workerStatus.size();
    }
    std::printf("poll pass, %2d workers (%zu seen): median %.2f ms; one /status round trip: %.2f ms; ratio %.1fx; "
                "the %d calls alone in parallel, a new thread and connection each: %.2f ms\n",
                n, seen, pass, trip, trip > 0 ? pass / trip : 0, n, Median(bursts));
    // The run with one worker is printed but not checked; the 16 and 64 worker results are kept
    // for the figures below.
    if (n == 16) pass16 = pass, roundTrip = trip;
    if (n == 64) pass64 = pass, roundTrip64 = trip;
  }
  using vesk_bench::Bound;
  bool met = vesk_bench::Figure("poll: pass over 16 workers / one round trip", pass16, roundTrip, Bound::kAtMost, 3, "ms");
  met = vesk_bench::Figure("poll: pass over 64 workers / one round trip", pass64, roundTrip64, Bound::kAtMost, 6, "ms") && met;

  // Idle launcher: the real process, 16 workers, nobody looking.
  for (size_t i = 16; i < pids.size(); ++i) ::kill(static_cast<pid_t>(pids[i]), SIGTERM);
  // Gives the workers above 16 time to exit after SIGTERM, so the launcher starts beside the 16
  // that remain.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Text still buffered at the fork would be copied into the child and written a second time when
  // the child reopens stdout.
  std::fflush(stdout);
  pid_t launcher = ::fork();
  // execl returns only when it fails. _exit then ends the child at once, so it never reaches the
  // parent's clean-up, which deletes the directory.
  if (launcher == 0) {
    ::setenv("VESK_HEADLESS", "1", 1);
    ::freopen("/dev/null", "w", stdout);
    ::execl(VESK_EXE, VESK_EXE, "-base", base.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));  // start-up and the browser settle
  const double seconds = 30;
  // Two readings are subtracted, so the CPU spent on start-up does not count. With 0.3 s used over
  // 30 s the result is 1%.
  double c0 = CpuSeconds(launcher);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double used = CpuSeconds(launcher) - c0;
  std::printf("idle launcher with 16 workers: %.2f%% of one core over %.0f s\n", 100 * used / seconds, seconds);
  met = vesk_bench::Figure("poll: idle launcher with 16 workers, % of a core", 100 * used / seconds, 0, Bound::kAtMost, 2, "%") && met;
  ::kill(launcher, SIGTERM);
  ::waitpid(launcher, nullptr, 0);
  for (int64_t pid : pids) ::kill(static_cast<pid_t>(pid), SIGKILL);
  // Leaves the killed workers a moment to go, since remove_all without an error_code throws if the
  // directory cannot be emptied.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::filesystem::remove_all(base);
  return met ? 0 : 1;
}
