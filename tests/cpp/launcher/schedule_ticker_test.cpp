// The clock that runs timed entries, on a test clock with the real store and stand-in controls:
// what it starts and stops, what it leaves alone, what it logs, and what a restart remembers.
#include "launcher/schedule_ticker.h"

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "support/temp_dir.h"

namespace vesk {
namespace {

constexpr int MON = 4;

// Accounts' and the batch's stand-ins: they record what they are asked and run as told.
struct FakeControl {
  std::map<std::string, bool> accountRunning;
  bool batchRunning = false;
  std::optional<std::string> startError;
  // Whether a started window says at once that its queue runs.
  bool reportsAtOnce = true;
  std::vector<std::string> calls;

  ScheduleControl Control() {
    ScheduleControl c;
    c.accountRunning = [this](const std::string& id) { return accountRunning[id]; };
    c.startQueue = [this](const std::string& id) -> std::optional<std::string> {
      calls.push_back("start " + id);
      if (!startError && reportsAtOnce) accountRunning[id] = true;
      return startError;
    };
    c.stopAccount = [this](const std::string& id) {
      calls.push_back("stop " + id);
      accountRunning[id] = false;
    };
    c.batchRunning = [this] { return batchRunning; };
    c.startBatch = [this]() -> std::optional<std::string> {
      calls.push_back("start batch");
      if (!startError) batchRunning = true;
      return startError;
    };
    c.stopBatch = [this] {
      calls.push_back("stop batch");
      batchRunning = false;
    };
    return c;
  }
};

class ScheduleTickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseTestSecretKeyHome();
    ASSERT_TRUE(WriteFileAtomic(dir / kQueueStateFileName,
                                R"({"windows":{"1":{"name":"Acc A","queue":["bounty_only"]},"2":{"name":"Acc B"}}})"));
    store = std::make_shared<ConfigStore>(dir.path());
    ASSERT_TRUE(store->Load());
  }
  // Entries saved at 06:00 on Monday.
  void Save(const ScheduleOwner& owner, Json entries) {
    auto r = SaveOwnerEntries(*store, owner, entries, WallSeconds(WallTime{2026, 5, MON, 6, 0, 0}));
    ASSERT_TRUE(r) << r.error().message;
  }
  std::unique_ptr<ScheduleTicker> NewTicker(std::shared_ptr<ConfigStore> on = nullptr) {
    return std::make_unique<ScheduleTicker>(on ? on : store, fake.Control(), [this] { return now; });
  }
  void TickAt(ScheduleTicker& t, int day, int h, int m, int s) {
    now.wall = WallTime{2026, 5, day, h, m, s};
    now.sinceBoot += std::chrono::seconds(1);
    t.Tick();
  }
  // The clock's log lines, in order.
  std::vector<std::string> ClockLines() {
    std::vector<std::string> out;
    for (const auto& e : store->GetLogs(0, ""))
      if (e.message.rfind(SCHEDULE_LOG_PREFIX, 0) == 0) out.push_back(e.accountId + ": " + e.message);
    return out;
  }

  TempDir dir;
  std::shared_ptr<ConfigStore> store;
  FakeControl fake;
  ClockReading now;
};

TEST_F(ScheduleTickerTest, StopEntryEndsTheBatchItStarted) {
  Save(ScheduleOwner::Batch(), Json::array({Json{{"time", "20:00"}, {"days", {1}}, {"stop", "23:00"}}}));
  auto t = NewTicker();
  TickAt(*t, MON, 19, 59, 59);
  TickAt(*t, MON, 20, 0, 1);
  TickAt(*t, MON, 22, 59, 59);
  EXPECT_EQ(fake.calls, std::vector<std::string>{"start batch"});
  TickAt(*t, MON, 23, 0, 1);
  TickAt(*t, MON, 23, 30, 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"start batch", "stop batch"}));
  EXPECT_EQ(ClockLines(), (std::vector<std::string>{
                              "batch: ⏰ [Hẹn giờ] Bắt đầu xoay vòng nick phụ theo lịch 20:00 với cấu hình đã lưu. Sẽ dừng lúc 23:00.",
                              "batch: ⏰ [Hẹn giờ] Dừng xoay vòng nick phụ theo lịch (giờ dừng 23:00).",
                          }));
}

// The user edits the stop of a run the clock started: the running launcher keeps to the edit,
// an earlier stop and a stop taken away alike.
TEST_F(ScheduleTickerTest, AStopEditedWhileTheRunGoesOnStands) {
  struct Case {
    const char* name;
    Json edited;  // the entry saved again at 20:30, same id, time and days
    std::vector<std::string> callsBy2201;
  };
  const Case cases[] = {
      {"stop moved earlier", Json{{"id", "e1"}, {"time", "20:00"}, {"days", {1}}, {"stop", "22:00"}},
       {"start batch", "stop batch"}},
      {"stop taken away", Json{{"id", "e1"}, {"time", "20:00"}, {"days", {1}}}, {"start batch"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fake = FakeControl{};
    Save(ScheduleOwner::Batch(), Json::array({Json{{"id", "e1"}, {"time", "20:00"}, {"days", {1}}, {"stop", "23:00"}}}));
    auto t = NewTicker();
    TickAt(*t, MON, 19, 59, 59);
    TickAt(*t, MON, 20, 0, 1);
    TickAt(*t, MON, 20, 29, 0);
    Save(ScheduleOwner::Batch(), Json::array({c.edited}));
    TickAt(*t, MON, 22, 0, 1);
    EXPECT_EQ(fake.calls, c.callsBy2201);
    TickAt(*t, MON, 23, 0, 1);
    EXPECT_EQ(fake.calls, c.callsBy2201);
  }
}

TEST_F(ScheduleTickerTest, RunsTheUserStartedAreLeftAloneAndNotStopped) {
  Save(ScheduleOwner::Batch(), Json::array({Json{{"time", "20:00"}, {"days", {1}}, {"stop", "23:00"}}}));
  Save(ScheduleOwner::Account("1"), Json::array({Json{{"time", "20:00"}, {"days", {1}}, {"stop", "23:00"}}}));
  fake.batchRunning = true;
  fake.accountRunning["1"] = true;
  auto t = NewTicker();
  TickAt(*t, MON, 19, 59, 59);
  TickAt(*t, MON, 20, 0, 1);
  TickAt(*t, MON, 23, 0, 1);
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(ClockLines(), (std::vector<std::string>{
                              "1: ⏰ [Hẹn giờ] Bỏ qua lịch 20:00: tài khoản đang chạy, giữ nguyên.",
                              "batch: ⏰ [Hẹn giờ] Bỏ qua lịch 20:00: đang xoay vòng nick phụ, giữ nguyên.",
                          }));
}

TEST_F(ScheduleTickerTest, StartsThatCannotHappenAreLogged) {
  struct Case {
    const char* name;
    std::string account;
    std::optional<std::string> startError;
    std::vector<std::string> wantCalls;
    std::string wantLine;
  };
  const Case cases[] = {
      {"an empty queue is not started", "2", std::nullopt, {}, "2: ⏰ [Hẹn giờ] Bỏ qua lịch 08:00: hàng đợi của tài khoản đang trống."},
      {"a failed start says why", "1", "không mở được cửa sổ", {"start 1"},
       "1: ⏰ [Hẹn giờ] Không bắt đầu được hàng đợi theo lịch 08:00: không mở được cửa sổ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store->ClearLogs();
    fake = FakeControl{};
    fake.startError = c.startError;
    Save(ScheduleOwner::Account(c.account), Json::array({Json{{"time", "08:00"}, {"days", {1}}}}));
    auto t = NewTicker();
    TickAt(*t, MON, 7, 59, 59);
    TickAt(*t, MON, 8, 0, 1);
    TickAt(*t, MON, 8, 0, 5);
    EXPECT_EQ(fake.calls, c.wantCalls);
    EXPECT_EQ(ClockLines(), std::vector<std::string>{c.wantLine});
    Save(ScheduleOwner::Account(c.account), Json::array());
  }
}

TEST_F(ScheduleTickerTest, TwoEntriesAtTheSameMinuteStartTheQueueOnce) {
  // The window reports its queue only a moment later: the second entry must not start it again.
  Save(ScheduleOwner::Account("1"),
       Json::array({Json{{"time", "08:00"}, {"days", {1}}}, Json{{"time", "08:00"}, {"days", {1}}, {"stop", "09:00"}}}));
  fake.reportsAtOnce = false;
  auto t = NewTicker();
  TickAt(*t, MON, 7, 59, 59);
  TickAt(*t, MON, 8, 0, 0);
  EXPECT_EQ(fake.calls, std::vector<std::string>{"start 1"});
  EXPECT_EQ(ClockLines(), (std::vector<std::string>{
                              "1: ⏰ [Hẹn giờ] Bắt đầu hàng đợi theo lịch 08:00.",
                              "1: ⏰ [Hẹn giờ] Bỏ qua lịch 08:00: tài khoản đang chạy, giữ nguyên.",
                          }));
}

TEST_F(ScheduleTickerTest, ARestartNeitherRepeatsNorForgets) {
  Save(ScheduleOwner::Account("1"), Json::array({Json{{"time", "08:00"}, {"days", {1}}, {"stop", "10:00"}},
                                                 Json{{"time", "07:00"}, {"days", {1}}}}));
  {
    auto t = NewTicker();
    TickAt(*t, MON, 7, 59, 59);
    TickAt(*t, MON, 8, 0, 1);
  }
  EXPECT_EQ(fake.calls, std::vector<std::string>{"start 1"});
  // The launcher closes and opens again at 08:10 with the account still running; it reads the
  // file afresh and its first look has no earlier one.
  auto reopened = std::make_shared<ConfigStore>(dir.path());
  ASSERT_TRUE(reopened->Load());
  auto t = NewTicker(reopened);
  now.sinceBoot = std::chrono::seconds(0);
  TickAt(*t, MON, 8, 10, 0);
  TickAt(*t, MON, 10, 0, 1);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"start 1", "stop 1"}));
  std::vector<std::string> lines;
  for (const auto& e : reopened->GetLogs(0, "")) lines.push_back(e.message);
  // The 07:00 entry was an hour late at the first start: missed once, never again.
  EXPECT_EQ(lines, (std::vector<std::string>{"⏰ [Hẹn giờ] Dừng hàng đợi theo lịch (giờ dừng 10:00)."}));
  EXPECT_EQ(ClockLines(), (std::vector<std::string>{
                              "1: ⏰ [Hẹn giờ] Lỡ lịch 07:00 (muộn 1 giờ, quá 30 phút cho phép): không chạy bù.",
                              "1: ⏰ [Hẹn giờ] Bắt đầu hàng đợi theo lịch 08:00. Sẽ dừng lúc 10:00.",
                          }));
}

}  // namespace
}  // namespace vesk
