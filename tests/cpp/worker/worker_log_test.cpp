// The log ring and the batched log file.
#include "worker/worker_log.h"

#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "worker/worker_support.h"

namespace vesk {
namespace {

TEST(LogRing, KeepsTheNewestAndAnswersSince) {
  LogRing ring;
  for (int i = 1; i <= 401; ++i) ring.Append("00:00:00", "line " + std::to_string(i));
  ASSERT_EQ(ring.Size(), 300u);
  auto all = ring.Since(0);
  EXPECT_EQ(all.front().seq, 102);
  EXPECT_EQ(all.back().seq, 401);
  EXPECT_EQ(all.front().message, "line 102");
  struct Case {
    int64_t since;
    size_t want;
    int64_t first;
  } cases[] = {{17, 300, 102}, {101, 300, 102}, {102, 299, 103}, {400, 1, 401}, {401, 0, 0}, {999, 0, 0}, {-5, 300, 102}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since);
    auto got = ring.Since(c.since);
    ASSERT_EQ(got.size(), c.want);
    if (c.want) {
      EXPECT_EQ(got.front().seq, c.first);
    }
  }
}

TEST(LogFileBuffer, RotatesALargeFileAndStartsANewOne) {
  TempDir dir;
  std::string path = dir / "bounty_auto.log";
  {
    std::ofstream big(path, std::ios::binary);
    big << std::string(9 * 1024 * 1024, 'x');
  }
  LogFileBuffer buf(path);
  buf.Flush();  // nothing waiting: nothing moves
  EXPECT_FALSE(FileExists(path + ".old"));
  EXPECT_EQ(buf.Add("a\n"), 1u);
  EXPECT_EQ(buf.Add("b\n"), 2u);
  buf.Flush();
  EXPECT_EQ(std::filesystem::file_size(path + ".old"), 9u * 1024 * 1024);
  EXPECT_EQ(*ReadFile(path), "a\nb\n");
  buf.Flush();
  EXPECT_EQ(*ReadFile(path), "a\nb\n");
}

// Flushes from the timer, a full buffer and shutdown may meet; if two of them both saw the large
// file, the second rename would move the first one's fresh file over ".old".
TEST(LogFileBuffer, ConcurrentFlushesRotateOnceAndLoseNoLine) {
  TempDir dir;
  std::string path = dir / "bounty_auto.log";
  constexpr uintmax_t big = 9 * 1024 * 1024;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::filesystem::remove(path + ".old");
    {
      std::ofstream f(path, std::ios::binary | std::ios::trunc);
    }
    std::filesystem::resize_file(path, big);  // sparse: a large file without writing it
    LogFileBuffer buf(path);
    constexpr int threads = 8;
    std::atomic<int> ready{0};
    std::vector<std::thread> flushers;
    for (int t = 0; t < threads; ++t) {
      flushers.emplace_back([&buf, &ready, t] {
        ++ready;
        while (ready < threads) std::this_thread::yield();  // all start together
        buf.Add("line " + std::to_string(t) + "\n");
        buf.Flush();
      });
    }
    for (auto& f : flushers) f.join();
    ASSERT_EQ(std::filesystem::file_size(path + ".old"), big);
    std::string text = *ReadFile(path);
    for (int t = 0; t < threads; ++t) EXPECT_NE(text.find("line " + std::to_string(t) + "\n"), std::string::npos);
  }
}

TEST(WorkerLog, FileLinesCarryTheCurrentNameAndFlushInBatches) {
  TempDir dir;
  GameWorker w(dir.path(), "a1", TestAccount());
  w.appendLog("một");
  EXPECT_FALSE(FileExists(w.LogPath()));  // buffered until a flush
  WorkerSyncRequest req;
  req.action = "switch_account";
  req.username = "alt2";
  w.HandleSync(req);
  w.flushLogFile();
  std::string text = *ReadFile(w.LogPath());
  EXPECT_NE(text.find("] [Acc One] một\n"), std::string::npos);
  EXPECT_NE(text.find("] [alt2] 🔄 [Xoay vòng]"), std::string::npos);
  EXPECT_EQ(text[0], '[');

  // A full buffer wakes the flusher before its period ends.
  std::thread flusher([&] { w.RunFlusher(); });
  for (int i = 0; i < 40; ++i) w.appendLog("dòng " + std::to_string(i));
  for (int i = 0; i < 500 && ReadFile(w.LogPath())->find("dòng 39") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_NE(ReadFile(w.LogPath())->find("dòng 39"), std::string::npos);
  w.appendLog("cuối");
  w.StopFlusher();
  flusher.join();  // the last flush runs on the way out
  EXPECT_NE(ReadFile(w.LogPath())->find("] [alt2] cuối\n"), std::string::npos);
}

}  // namespace
}  // namespace vesk
