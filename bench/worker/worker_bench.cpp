// The worker's hot paths: a step report as the page sends it after every step (as often as every
// 110 ms), a task fetch, a /status answer with a full log ring, and log lines reaching the file in
// batches. Beside them, the plain parse of the same report text as a reference.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "core/file_util.h"
#include "launcher/worker_records.h"
#include "worker/game_worker.h"

using namespace vesk;
using Clock = std::chrono::steady_clock;

namespace {

double UsSince(Clock::time_point t0, int reps) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / reps;
}

std::string TypicalReport(int i) {
  Json stats = {{"playerName", "Nhân Vật"}, {"level", 87}, {"gold", 123456 + i}};
  stats["bounty"] = {{"done", i % 20}, {"refresh", 3}, {"history", Json::array()}};
  for (int k = 0; k < 30; ++k) stats["bounty"]["history"].push_back({{"quest", k}, {"at", 1000 + k}});
  Json r = {{"inWorld", true},
            {"phase", "Treo Thưởng: đang săn quái " + std::to_string(i % 7) + "/10"},
            {"foregroundPhase", "Treo Thưởng: đang săn quái " + std::to_string(i % 7) + "/10"},
            {"logs", Json::array({"🎯 [Treo Thưởng] nhận nhiệm vụ " + std::to_string(i)})},
            {"stats", stats},
            {"activeTask", "bounty"},
            {"skipped", false},
            {"busyForMs", 0}};
  return DumpJson(r);
}

}  // namespace

int main() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
  std::string dir = ::mkdtemp(tmpl.data());

  AccountConfig acc = FallbackAccount("b1");
  acc.queue = {"bounty_only", "xcds_only"};
  GameWorker worker(dir, "b1", acc);
  std::thread flusher([&] { worker.RunFlusher(); });
  WorkerSyncRequest start;
  start.action = "start_queue";
  worker.HandleSync(start);

  const int reps = 5000;
  std::vector<std::string> reports;
  for (int i = 0; i < 64; ++i) reports.push_back(TypicalReport(i));

  auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) worker.jsReportStep(reports[i % reports.size()]);
  double reportUs = UsSince(t0, reps);

  t0 = Clock::now();
  for (int i = 0; i < reps; ++i) (void)ParseJson(reports[i % reports.size()]);
  double parseUs = UsSince(t0, reps);

  t0 = Clock::now();
  for (int i = 0; i < reps; ++i) (void)DumpJson(WorkerTaskToJson(worker.jsGetWorkerTask()));
  double taskUs = UsSince(t0, reps);

  for (int i = 0; i < 400; ++i) worker.appendLog("dòng nhật ký " + std::to_string(i));
  const int statusReps = 2000;
  t0 = Clock::now();
  for (int i = 0; i < statusReps; ++i) (void)DumpJson(WorkerStatusToJson(worker.Status(0)));
  double statusFullUs = UsSince(t0, statusReps);
  const int64_t lastSeq = worker.Status(0).recentLogs->back().seq;
  t0 = Clock::now();
  for (int i = 0; i < statusReps; ++i) (void)DumpJson(WorkerStatusToJson(worker.Status(lastSeq - 3)));
  double statusTailUs = UsSince(t0, statusReps);

  const int lines = 20000;
  t0 = Clock::now();
  for (int i = 0; i < lines; ++i) worker.appendLog("🧭 [Trạng thái] dòng " + std::to_string(i));
  double appendUs = UsSince(t0, lines);

  worker.StopFlusher();
  flusher.join();
  std::error_code ec;
  auto logBytes = std::filesystem::file_size(worker.LogPath(), ec);

  std::printf("step report (phase, 1 log line, stats): %.1f us/report; plain parse of the same text: %.1f us\n",
              reportUs, parseUs);
  std::printf("task fetch with cfg, serialised: %.1f us\n", taskUs);
  std::printf("/status, full ring of 300 lines: %.1f us; last 3 lines only: %.1f us\n", statusFullUs, statusTailUs);
  std::printf("log line append (ring + buffered file): %.2f us/line; file %ju bytes\n", appendUs,
              static_cast<uintmax_t>(logBytes));
  std::filesystem::remove_all(dir, ec);
  return 0;
}
