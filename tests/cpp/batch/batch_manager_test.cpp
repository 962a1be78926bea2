// The batch scheduler against stand-in slot workers over loopback HTTP, on a clock the test moves:
// launch spacing, switches, outcomes, the done-today record, give-ups and take-over.
#include "batch/batch_manager.h"

#include <atomic>
#include <mutex>
#include <optional>

#include "batch/batch_config.h"
#include "core/local_time.h"
#include "launcher/api_fixture.h"
#include "launcher/supervisor.h"

namespace vesk {
namespace {

using namespace vesk::testing;

// A launcher whose batch runs on a clock the test moves; passes are run by the test.
struct BatchRig {
  BatchRig() : l(/*pollLoop=*/false) {
    BatchClock clock;
    clock.steady = [this] { return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + offset.load(); };
    clock.wall = [this] { return wallBase + offset.load(); };
    auto manager = std::make_shared<BatchManager>(clock);
    manager->SetSpawner([this](LauncherServer& s, const std::string& id) {
      ++spawns;
      spawned.push_back(id);
      auto pid = SpawnProcess(s.exePath, WorkerArguments(s.baseDir, id, "", ""), s.baseDir);
      if (!pid) return Result<void>(Fail(pid.error().message));
      pids.push_back(*pid);
      return Result<void>(Ok());
    });
    l.s.batch = manager;
  }
  ~BatchRig() {
    for (int64_t pid : pids) KillNow(pid);
  }
  void Advance(std::chrono::seconds s) { offset = offset.load() + s; }
  void Pass() { pollWorkersOnce(l.s); }
  Json Start(const std::string& list, Json config = Json::object()) {
    if (!config.contains("maxConcurrent")) config["maxConcurrent"] = 2;
    return l.PostJson("/api/batch/start", {{"config", config}, {"fileContent", list}});
  }
  Json Snap() { return l.s.batch->Snapshot(*l.s.store); }
  // Passes until the slot's window has registered and its status is in.
  void WaitForSlot(int n) {
    ASSERT_TRUE(Eventually([&] {
      Pass();
      return l.HasWorker(BatchSlotId(n));
    }, 10s)) << "slot " << n << " never registered";
  }
  std::vector<Json> Switches(int n) {
    std::vector<Json> out;
    for (const auto& r : l.Requests(BatchSlotId(n), "/sync")) {
      auto body = ParseJson(JsonString(r, "body"));
      if (body && JsonString(*body, "action") == "switch_account") out.push_back(*body);
    }
    return out;
  }
  std::vector<std::string> Actions(int n) {
    std::vector<std::string> out;
    for (const auto& r : l.Requests(BatchSlotId(n), "/sync"))
      if (auto body = ParseJson(JsonString(r, "body"))) out.push_back(JsonString(*body, "action"));
    return out;
  }
  // Scripts what slot n's window reports about `user`; its game session is logged in as that user
  // unless `fields` gives other statistics.
  void Report(int n, const std::string& user, Json fields) {
    Json st = WorkerStatusJson(BatchSlotId(n), "");
    st["autoLoginUser"] = user;
    st["foregroundRunning"] = true;
    st["running"] = true;
    st["stats"] = Json{{"loginUser", user}};
    for (auto it = fields.begin(); it != fields.end(); ++it) st[it.key()] = it.value();
    l.SetStatus(BatchSlotId(n), st);
  }
  std::vector<std::string> LogMessages() {
    std::vector<std::string> out;
    for (const auto& e : l.s.store->GetLogs(0, "all")) out.push_back(e.message);
    return out;
  }
  bool Logged(const std::string& text) {
    for (const auto& m : LogMessages())
      if (m == text) return true;
    return false;
  }
  std::string Today() { return LocalDayKey(wallBase + offset.load()); }

  InProcessLauncher l;
  std::atomic<std::chrono::seconds> offset{std::chrono::seconds(0)};
  std::chrono::system_clock::time_point wallBase = std::chrono::system_clock::now();
  std::atomic<int> spawns{0};
  std::vector<std::string> spawned;
  std::vector<int64_t> pids;
};

const char* kFive = "a1|p1\na2|p2\na3|p3\na4|p4\na5|p5\n";

TEST(BatchScheduler, LaunchesApartSwitchesFinishedSlotsAndEndsWithTotals) {
  BatchRig r;
  Json started = r.Start(kFive, {{"maxConcurrent", 3}});
  ASSERT_EQ(started["ok"], true) << DumpJson(started);
  EXPECT_TRUE(r.Logged("🔄 [Xoay vòng .txt] Bắt đầu chạy 5 nick phụ với tối đa 3 luồng dùng chung profile (chế độ: "
                       "Nhiệm vụ treo thưởng)."))
      << DumpJson(Json(r.LogMessages()));

  r.Pass();
  EXPECT_EQ(r.spawns, 1);
  r.Advance(std::chrono::seconds(6));
  r.Pass();
  EXPECT_EQ(r.spawns, 1) << "a second launch within 7 s";
  r.Advance(std::chrono::seconds(1));
  r.Pass();
  EXPECT_EQ(r.spawns, 2);
  r.Advance(std::chrono::seconds(7));
  r.Pass();
  EXPECT_EQ(r.spawns, 3);
  EXPECT_EQ(r.spawned, (std::vector<std::string>{"batch_slot_1", "batch_slot_2", "batch_slot_3"}));
  for (int n = 1; n <= 3; ++n) r.WaitForSlot(n);
  r.Pass();
  for (int n = 1; n <= 3; ++n) {
    auto sw = r.Switches(n);
    ASSERT_EQ(sw.size(), 1u) << "slot " << n;
    EXPECT_EQ(sw[0]["username"], "a" + std::to_string(n));
    EXPECT_EQ(sw[0]["displayName"], "Luồng #" + std::to_string(n) + " · a" + std::to_string(n));
    EXPECT_EQ(sw[0]["mode"], "bounty_only");
    EXPECT_EQ(sw[0]["settings"]["autoReconnect"], true);
  }

  // Slot 2 runs its alt to the end: it takes alt 4 without a new process.
  r.Report(2, "a2", {{"phase", "Đang làm"}, {"switchSeq", 1}});
  r.Pass();
  r.Report(2, "a2", {{"foregroundRunning", false}, {"finishedReason", "Hết Lệnh Kỳ làm mới!"}, {"switchSeq", 1}});
  r.Pass();
  EXPECT_EQ(r.spawns, 3);
  auto sw2 = r.Switches(2);
  ASSERT_EQ(sw2.size(), 2u);
  EXPECT_EQ(sw2[1]["username"], "a4");
  EXPECT_TRUE(r.Logged("✅ [Xoay vòng] Luồng #2 xong \"a2\" (Hết Lệnh Kỳ làm mới!)."));
  EXPECT_TRUE(r.Logged("🔄 [Xoay vòng] Luồng #2 chuyển sang nick tiếp theo: \"a4\" (còn 1 nick chờ)."));
  EXPECT_EQ(GetBatchDoneTodayUsers(*r.l.s.store, r.Today()), (std::vector<std::string>{"a2"}));

  // The status still names a2's finished run: the new alt a4 is not done by it.
  r.Pass();
  EXPECT_EQ(r.Snap()["doneCount"], 1);

  // Everyone else finishes; slots with nothing left close.
  auto finish = [&](int n, const std::string& user, int seq) {
    r.Report(n, user, {{"switchSeq", seq}});
    r.Pass();
    r.Report(n, user, {{"foregroundRunning", false}, {"finishedReason", "Xong"}, {"switchSeq", seq}});
    r.Pass();
  };
  finish(1, "a1", 1);  // takes a5
  finish(3, "a3", 1);
  finish(2, "a4", 2);
  finish(1, "a5", 2);
  Json snap = r.Snap();
  EXPECT_EQ(snap["active"], false) << DumpJson(snap);
  EXPECT_EQ(snap["doneCount"], 5);
  EXPECT_EQ(snap["doneTodayCount"], 5);
  EXPECT_TRUE(r.Logged("🏁 [Xoay vòng .txt] Đã hoàn thành toàn bộ 5 nick phụ (5 xong, 0 bỏ qua)!"));
  for (int n = 1; n <= 3; ++n) {
    auto actions = r.Actions(n);
    EXPECT_EQ(actions.back(), "close_window") << "slot " << n;
  }
  EXPECT_EQ(r.Switches(1).size() + r.Switches(2).size() + r.Switches(3).size(), 5u) << "one switch per alt";

  // The same day, every alt is remembered.
  Json again = r.Start(kFive);
  EXPECT_EQ(again["ok"], false);
  EXPECT_EQ(again["error"], "tất cả 5 nick trong danh sách đều đã chạy xong hôm nay! Bấm '🧹 Reset đã nhớ' nếu "
                            "muốn chạy lại từ đầu");
  // The next day the record reads empty.
  r.Advance(std::chrono::hours(24));
  EXPECT_TRUE(GetBatchDoneTodayUsers(*r.l.s.store, r.Today()).empty());
  EXPECT_EQ(r.Snap()["doneTodayCount"], 0);
}

// Outcomes that are not "done": each is skipped with its reason, never remembered for the day,
// and the slot's next alt comes in the same pass.
TEST(BatchScheduler, FailuresAreSkippedWithTheirReasonAndNotRemembered) {
  struct Case {
    const char* name;
    Json report;
    std::string reason;
  } cases[] = {
      {"wrong password", {{"foregroundRunning", false}, {"loginFailed", true},
                          {"finishedReason", "Đăng nhập thất bại (ERR_LOGIN_FAILED): Sai tài khoản hoặc mật khẩu."}},
       "Đăng nhập thất bại (ERR_LOGIN_FAILED): Sai tài khoản hoặc mật khẩu."},
      {"login failed without text", {{"foregroundRunning", false}, {"loginFailed", true}},
       "Đăng nhập thất bại (sai mật khẩu/tài khoản)"},
      {"error stop", {{"foregroundRunning", false}, {"finishedReason", "⛔ Không đủ vàng, đã dừng."}},
       "⛔ Không đủ vàng, đã dừng."},
      {"job the bot lacks", {{"foregroundRunning", false}, {"jobUnavailable", "⛔ Đánh 12 Tinh Cung chưa có trong bản bot hiện tại"}},
       "⛔ Đánh 12 Tinh Cung chưa có trong bản bot hiện tại"},
      {"stopped for want of progress",
       {{"foregroundRunning", false},
        {"finishedReason", "⛔ [Kẹt] Không tiến triển 15 phút: Đang tìm quái"},
        {"stuck", {{"count", 1}, {"job", "bounty_only"}, {"phase", "⛔ [Kẹt] Không tiến triển 15 phút: Đang tìm quái"},
                   {"at", 1766400000000}}}},
       "⛔ [Kẹt] Không tiến triển 15 phút: Đang tìm quái"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatchRig r;
    ASSERT_EQ(r.Start("x1|p\nx2|p\n", {{"maxConcurrent", 1}})["ok"], true);
    r.Pass();
    r.WaitForSlot(1);
    r.Pass();
    r.Report(1, "x1", {{"switchSeq", 1}, {"inWorld", false}});
    r.Pass();
    Json rep = c.report;
    rep["switchSeq"] = 1;
    r.Report(1, "x1", rep);
    r.Pass();
    Json snap = r.Snap();
    ASSERT_EQ(snap["results"].size(), 1u) << DumpJson(snap);
    EXPECT_EQ(snap["results"][0]["status"], "skipped");
    EXPECT_EQ(snap["results"][0]["reason"], c.reason);
    EXPECT_EQ(snap["activeSlots"][0]["username"], "x2");
    EXPECT_TRUE(r.Logged("⚠️ [Xoay vòng] Luồng #1 xong \"x1\" (" + c.reason + ")."));
    EXPECT_TRUE(GetBatchDoneTodayUsers(*r.l.s.store, r.Today()).empty());
    EXPECT_EQ(r.Switches(1).size(), 2u);
  }
}

// An alt counts as done only when its window was logged in as that alt: a job played in another
// account's session (one the window's profile remembered) is skipped with who played and never
// remembered for the day, and a window that does not say who is logged in is not trusted either.
TEST(BatchScheduler, DoneOnlyWhenTheWindowWasLoggedInAsTheAlt) {
  const Json finished = {{"foregroundRunning", false}, {"finishedReason", "Hết Lệnh Kỳ làm mới!"}};
  auto as = [](const char* user) { return Json{{"stats", {{"loginUser", user}}}}; };
  const std::string demoPlayed =
      "Cửa sổ đã chơi bằng tài khoản \"demo\" chứ không phải \"x1\" nên không tính là xong (Hết Lệnh Kỳ làm mới!)";
  const struct Case {
    const char* name;
    std::vector<Json> reports;  // what the window says, pass after pass, before the finish
    Json finish;
    std::string status;
    std::string reason;
  } cases[] = {
      {"logged in as the alt, told apart by case and spaces only", {as(" X1 ")}, as("X1"), "done",
       "Hết Lệnh Kỳ làm mới!"},
      {"another account played", {as("demo")}, as("demo"), "skipped", demoPlayed},
      {"the remembered account was logged out and the alt played", {as("demo"), as("x1")}, as("x1"), "done",
       "Hết Lệnh Kỳ làm mới!"},
      {"the alt got in, then the window fell back to another account", {as("x1")}, as("demo"), "skipped", demoPlayed},
      {"no login user reported", {Json{{"stats", Json::object()}}}, Json{{"stats", {{"playerName", "Demo"}}}}, "skipped",
       "Không xác nhận được cửa sổ đã đăng nhập đúng \"x1\" (bot không báo tài khoản đăng nhập) nên không tính là "
       "xong (Hết Lệnh Kỳ làm mới!)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BatchRig r;
    ASSERT_EQ(r.Start("x1|p\nx2|p\n", {{"maxConcurrent", 1}})["ok"], true);
    r.Pass();
    r.WaitForSlot(1);
    r.Pass();
    for (Json rep : c.reports) {
      rep["switchSeq"] = 1;
      rep["inWorld"] = true;
      r.Report(1, "x1", rep);
      r.Pass();
    }
    Json rep = c.finish;
    rep.update(finished);
    rep["switchSeq"] = 1;
    r.Report(1, "x1", rep);
    r.Pass();
    Json snap = r.Snap();
    ASSERT_EQ(snap["results"].size(), 1u) << DumpJson(snap);
    EXPECT_EQ(snap["results"][0]["status"], c.status);
    EXPECT_EQ(snap["results"][0]["reason"], c.reason);
    EXPECT_EQ(snap["activeSlots"][0]["username"], "x2") << "the next alt takes the slot at once";
    const auto remembered = GetBatchDoneTodayUsers(*r.l.s.store, r.Today());
    if (c.status == "done") {
      EXPECT_EQ(remembered, (std::vector<std::string>{"x1"}));
    } else {
      EXPECT_TRUE(remembered.empty()) << DumpJson(Json(remembered));
      EXPECT_TRUE(r.Logged("⚠️ [Xoay vòng] Luồng #1 xong \"x1\" (" + c.reason + ")."));
    }
  }
}

// A window in the world as another account has not got its alt in: the login deadline still runs.
TEST(BatchScheduler, InTheWorldAsAnotherAccountIsNotInTheWorld) {
  BatchRig r;
  ASSERT_EQ(r.Start("h1|p\n", {{"maxConcurrent", 1}})["ok"], true);
  r.Pass();
  r.WaitForSlot(1);
  r.Pass();
  r.Report(1, "h1", {{"switchSeq", 1}, {"inWorld", true}, {"stats", {{"loginUser", "demo"}}}, {"phase", "Đang làm"}});
  r.Pass();
  r.Advance(std::chrono::minutes(11));
  r.Pass();
  Json snap = r.Snap();
  ASSERT_EQ(snap["results"].size(), 1u) << DumpJson(snap);
  EXPECT_EQ(snap["results"][0]["status"], "skipped");
  EXPECT_EQ(snap["results"][0]["reason"], "Không vào được game sau 10 phút");
}

// A slot is given up only after 18 s without any status: a status missing for one pass of a
// long-running alt (a slow answer) does not cost it its alt.
TEST(BatchScheduler, GivesUpASlotOnlyAfterEighteenSecondsWithoutStatus) {
  BatchRig r;
  ASSERT_EQ(r.Start("s1|p\ns2|p\n", {{"maxConcurrent", 1}})["ok"], true);
  r.Pass();
  r.WaitForSlot(1);
  r.Pass();
  r.Report(1, "s1", {{"switchSeq", 1}});
  for (int i = 0; i < 5; ++i) {
    r.Advance(std::chrono::seconds(10));
    r.Pass();
  }
  // The status drops out (the way a pass drops a worker that answered late).
  auto dropAndTick = [&] {
    {
      std::unique_lock lock(r.l.s.mu);
      r.l.s.workerStatus.erase("batch_slot_1");
    }
    r.l.s.batch->Tick(r.l.s);
  };
  dropAndTick();
  r.Advance(std::chrono::seconds(10));
  dropAndTick();
  EXPECT_TRUE(r.Snap()["results"].empty()) << "given up 10 s after its last status";
  r.Advance(std::chrono::seconds(9));
  dropAndTick();
  Json snap = r.Snap();
  ASSERT_EQ(snap["results"].size(), 1u);
  EXPECT_EQ(snap["results"][0]["reason"], "Cửa sổ luồng đã bị đóng");
  EXPECT_TRUE(r.Logged("⚠️ [Xoay vòng] Luồng #1 (s1) đã đóng -> bỏ qua và chuyển nick tiếp."));
}

// A slot whose worker never registers is skipped after 18 s, and the number is launched again.
TEST(BatchScheduler, SlotThatNeverRegistersIsSkippedAndRelaunched) {
  BatchRig r;
  r.l.s.batch->SetSpawner([&](LauncherServer&, const std::string&) {
    ++r.spawns;
    return Fail("không chạy được");
  });
  ASSERT_EQ(r.Start("n1|p\nn2|p\n", {{"maxConcurrent", 1}})["ok"], true);
  r.Pass();
  EXPECT_TRUE(r.Logged("❌ [Xoay vòng] Không mở được batch_slot_1: không chạy được"));
  r.Advance(std::chrono::seconds(18));
  r.Pass();
  EXPECT_TRUE(r.Snap()["results"].empty());
  r.Advance(std::chrono::seconds(1));
  r.Pass();
  Json snap = r.Snap();
  ASSERT_EQ(snap["results"].size(), 1u);
  EXPECT_EQ(snap["results"][0]["username"], "n1");
  EXPECT_EQ(r.spawns, 2) << "slot 1 launched again for n2";
  EXPECT_EQ(snap["activeSlots"][0]["username"], "n2");
}

// The batch asks for its own passes where a wait ends between the poll's passes: at the end of the
// launch spacing, and shortly while a window just started has not announced itself (for a while).
TEST(BatchScheduler, AsksForAPassWhenALaunchIsDueAndWhileAFreshWindowIsAwaited) {
  BatchRig r;
  std::mutex mu;
  std::vector<std::chrono::milliseconds> asks;
  r.l.s.batch->SetPassRequester([&](LauncherServer&, std::chrono::milliseconds d) {
    std::lock_guard lock(mu);
    asks.push_back(d);
  });
  auto lastAsk = [&]() -> std::optional<std::chrono::milliseconds> {
    std::lock_guard lock(mu);
    if (asks.empty()) return std::nullopt;
    auto d = asks.back();
    asks.clear();
    return d;
  };
  r.l.s.batch->SetSpawner([&](LauncherServer&, const std::string&) {
    ++r.spawns;
    return Result<void>(Ok());  // a window that never announces itself
  });
  ASSERT_EQ(r.Start("f1|p\nf2|p\nf3|p\n", {{"maxConcurrent", 2}})["ok"], true);
  r.Pass();
  ASSERT_EQ(r.spawns, 1);
  EXPECT_EQ(lastAsk(), BATCH_FRESH_WINDOW_PASS_GAP);
  r.Advance(std::chrono::seconds(2));
  r.Pass();
  EXPECT_EQ(lastAsk(), BATCH_FRESH_WINDOW_PASS_GAP);
  // Past the watch, only the launch is awaited: 7 s after the first, 2 s from now.
  r.Advance(std::chrono::seconds(3));
  r.Pass();
  EXPECT_EQ(lastAsk(), std::chrono::milliseconds(2000));
  r.Advance(std::chrono::seconds(2));
  r.Pass();
  EXPECT_EQ(r.spawns, 2);
  EXPECT_EQ(lastAsk(), BATCH_FRESH_WINDOW_PASS_GAP);
  // Every slot number in use and no window fresh: nothing to ask for.
  r.Advance(BATCH_FRESH_WINDOW_WATCH);
  r.Pass();
  EXPECT_EQ(lastAsk(), std::nullopt);
}

// Once a fresh window has announced itself and taken its switch, it is no longer hurried.
TEST(BatchScheduler, AnAnnouncedWindowIsNoLongerHurried) {
  BatchRig r;
  std::atomic<int> asks{0};
  r.l.s.batch->SetPassRequester([&](LauncherServer&, std::chrono::milliseconds) { ++asks; });
  ASSERT_EQ(r.Start("g1|p\ng2|p\n", {{"maxConcurrent", 1}})["ok"], true);
  r.Pass();
  EXPECT_GT(asks.load(), 0);
  r.WaitForSlot(1);
  r.Pass();
  ASSERT_EQ(r.Switches(1).size(), 1u);
  asks = 0;
  r.Pass();
  EXPECT_EQ(asks.load(), 0);
}

// An alt that never gets into the game is skipped after its login deadline.
TEST(BatchScheduler, AltThatNeverReachesTheWorldHasADeadline) {
  BatchRig r;
  ASSERT_EQ(r.Start("h1|p\n", {{"maxConcurrent", 1}})["ok"], true);
  r.Pass();
  r.WaitForSlot(1);
  r.Pass();
  r.Report(1, "h1", {{"switchSeq", 1}, {"inWorld", false}, {"phase", "Máy chủ đang bảo trì"}});
  r.Advance(std::chrono::minutes(9));
  r.Pass();
  EXPECT_TRUE(r.Snap()["active"].get<bool>());
  r.Advance(std::chrono::minutes(2));
  r.Pass();
  Json snap = r.Snap();
  ASSERT_EQ(snap["results"].size(), 1u);
  EXPECT_EQ(snap["results"][0]["reason"], "Không vào được game sau 10 phút");
  EXPECT_EQ(snap["active"], false);
}

// Stop without closing sends stop_all and keeps the windows; the next Start takes them over by
// number, without new processes. A status of the earlier run does not finish the new one.
TEST(BatchScheduler, StopKeepsWindowsAndStartTakesThemOver) {
  BatchRig r;
  ASSERT_EQ(r.Start("t1|p\nt2|p\nt3|p\n", {{"maxConcurrent", 1}})["ok"], true);
  EXPECT_EQ(r.Start("t1|p\n")["error"], BATCH_ALREADY_RUNNING_ERROR);
  r.Pass();
  r.WaitForSlot(1);
  r.Pass();
  r.Report(1, "t1", {{"switchSeq", 1}});
  r.Pass();
  r.l.PostJson("/api/batch/stop", {{"closeWindows", false}});
  EXPECT_EQ(r.Actions(1).back(), "stop_all");
  EXPECT_TRUE(r.Logged("■ [Xoay vòng .txt] Đã dừng chạy xoay vòng nick phụ."));
  EXPECT_EQ(r.Snap()["active"], false);
  // The window now reports t1 stopped, with a finished reason of its own.
  r.Report(1, "t1", {{"switchSeq", 1}, {"foregroundRunning", false}, {"finishedReason", "Xong cũ"}});
  r.Pass();

  ASSERT_EQ(r.Start("t1|p\nt2|p\n", {{"maxConcurrent", 1}})["ok"], true);
  r.Pass();
  EXPECT_EQ(r.spawns, 1) << "the open window is taken over";
  EXPECT_EQ(r.Switches(1).size(), 2u);
  r.Pass();
  r.Pass();
  EXPECT_TRUE(r.Snap()["results"].empty()) << "the old run's status finished the new switch: " << DumpJson(r.Snap());
}

// The list file edited while a batch runs: the batch goes on with the accounts it started with,
// its snapshot names that list apart from the edited file, and the next start reads the new one.
TEST(BatchScheduler, AListEditedWhileRunningReachesOnlyTheNextBatch) {
  BatchRig r;
  Json started = r.Start("e1|p\ne2|p\n", {{"maxConcurrent", 1}});
  ASSERT_EQ(started["ok"], true) << DumpJson(started);
  const Json inUse = started["batch"]["list"];
  EXPECT_EQ(inUse["path"], r.l.dir / "nick_phu.txt");
  EXPECT_EQ(inUse["count"], 2);
  EXPECT_FALSE(JsonString(inUse, "startedAt").empty());
  // The text of the list it started from, as the config route reads it, gives the same digest.
  EXPECT_EQ(r.l.PostJson("/api/batch/config", {{"config", Json::object()}})["fileDigest"], inUse["digest"]);

  r.Pass();
  r.WaitForSlot(1);
  r.Pass();
  ASSERT_EQ(r.Switches(1).size(), 1u);
  EXPECT_EQ(r.Switches(1)[0]["username"], "e1");

  Json edited = r.l.PostJson("/api/batch/config", {{"config", Json::object()}, {"fileContent", "n1|p\nn2|p\nn3|p\n"}});
  EXPECT_EQ(edited["parsedCount"], 3);
  EXPECT_NE(edited["fileDigest"], edited["batch"]["list"]["digest"]) << "the edited file is not the list in use";
  EXPECT_EQ(edited["batch"]["list"], inUse);
  EXPECT_EQ(edited["batch"]["pendingUsers"], Json::array({"e2"}));

  // e1 finishes: the slot takes e2 from the list it started with, not n1 from the file.
  r.Report(1, "e1", {{"switchSeq", 1}});
  r.Pass();
  r.Report(1, "e1", {{"foregroundRunning", false}, {"finishedReason", "Xong"}, {"switchSeq", 1}});
  r.Pass();
  ASSERT_EQ(r.Switches(1).size(), 2u);
  EXPECT_EQ(r.Switches(1)[1]["username"], "e2");
  EXPECT_EQ(r.Snap()["total"], 2);

  r.l.PostJson("/api/batch/stop", {{"closeWindows", false}});
  EXPECT_TRUE(r.Snap()["list"].is_null()) << "no list is in use between batches";
  // The next start, without a text of its own, reads the edited file.
  Json next = r.l.PostJson("/api/batch/start", {{"config", {{"maxConcurrent", 1}}}});
  ASSERT_EQ(next["ok"], true) << DumpJson(next);
  EXPECT_EQ(next["batch"]["pendingUsers"], Json::array({"n1", "n2", "n3"}));
  EXPECT_EQ(next["batch"]["list"]["digest"], edited["fileDigest"]);
  EXPECT_EQ(next["batch"]["list"]["count"], 3);
}

// A Stop that closes windows, pressed while a slot's window is still starting, closes that window
// once it registers instead of leaving it open with nobody using it.
TEST(BatchScheduler, StopClosesAWindowThatRegistersAfterIt) {
  BatchRig r;
  ASSERT_EQ(r.Start("s1|p\ns2|p\n", {{"maxConcurrent", 1}})["ok"], true);
  r.Pass();
  ASSERT_EQ(r.spawns, 1);
  r.l.PostJson("/api/batch/stop", {{"closeWindows", true}});
  EXPECT_EQ(r.Snap()["active"], false);
  // Slow to start on a loaded machine: well past the status wait, still closed when it comes.
  r.Advance(BATCH_WINDOW_WAIT * 3);
  r.Pass();
  r.WaitForSlot(1);
  r.Pass();
  ASSERT_TRUE(Eventually([&] { return !r.Actions(1).empty(); }, 5s));
  EXPECT_EQ(r.Actions(1), (std::vector<std::string>{"close_window"})) << "no switch, only the close";
  EXPECT_TRUE(Eventually([&] {
    r.Pass();
    return !r.l.HasWorker(BatchSlotId(1));
  }, 30s)) << "the closed slot window is still registered";
}

}  // namespace
}  // namespace vesk
