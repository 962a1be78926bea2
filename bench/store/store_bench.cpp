// Load and Save of a queue-state file with 200 full accounts, beside a plain JSON dump of the
// same document in the same run. With "save" or "reference" it runs only that loop, many times,
// so the two can be timed as whole processes against each other (/usr/bin/time -v, or any
// pairwise timer).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "../figure.h"
#include "core/file_util.h"
#include "launcher/config_store.h"

using namespace vesk;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point t0, int reps) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / reps;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  std::string tmpl = (std::filesystem::temp_directory_path() / "vesk-bench-XXXXXX").string();
  std::string dir = ::mkdtemp(tmpl.data());
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);

  QueueStateFile doc;
  for (int i = 1; i <= 200; ++i) {
    AccountConfig a;
    a.queue = {"main_and_side", "bounty_only", "xcds_only"};
    a.goldPassword = i % 2 ? "mat-khau-" + std::to_string(i) : "";
    for (int p = 0; p < 50; ++p) a.autoclickPoints.push_back({p * 1.5, 100 - p * 1.25, 500 + p, p % 3 ? "left" : "right"});
    ensureAccountDefaults(std::to_string(i), a);
    doc.windows[a.id] = a;
  }
  std::string text = SerializeQueueState(doc);
  std::string path = dir + "/" + kQueueStateFileName;
  (void)WriteFileAtomic(path, text);

  if (only == "save" || only == "reference") {
    ConfigStore store(dir);
    store.Load();
    Json plain = Json::parse(text);
    for (int i = 0; i < 200; ++i) {
      if (only == "save") {
        (void)store.Save();
      } else {
        std::string out = plain.dump(1);
        (void)WriteFileAtomic(path + ".ref", out);
      }
    }
    std::filesystem::remove_all(dir);
    return 0;
  }

  const int reps = 20;
  ConfigStore store(dir);
  auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) store.Load();
  double loadMs = MsSince(t0, reps);

  t0 = Clock::now();
  for (int i = 0; i < reps; ++i) (void)store.Save();
  double saveMs = MsSince(t0, reps);

  // Reference: the same document already in JSON form, dumped plainly and written the same way.
  Json plain = Json::parse(text);
  t0 = Clock::now();
  for (int i = 0; i < reps; ++i) {
    std::string out = plain.dump(1);
    (void)WriteFileAtomic(path + ".ref", out);
  }
  double refMs = MsSince(t0, reps);

  t0 = Clock::now();
  for (int i = 0; i < reps; ++i) (void)WriteFileAtomic(path + ".ref", text);
  double writeOnlyMs = MsSince(t0, reps);

  std::printf("store: file %.1f KiB, 200 accounts x 111 settings x 50 points\n", text.size() / 1024.0);
  std::printf("store: Load %.2f ms/op\n", loadMs);
  std::printf("store: Save %.2f ms/op (reference dump+write %.2f ms/op, write alone %.2f ms/op)\n", saveMs,
              refMs, writeOnlyMs);
  const bool met = vesk_bench::Figure("store: Save of 200 accounts / plain dump and write", saveMs, refMs,
                                     vesk_bench::Bound::kAtMost, 1.5, "ms");
  std::filesystem::remove_all(dir);
  return met ? 0 : 1;
}
