// Step reports: phase and statistics, the phase log, failed logins, job ends and queue advance
// with its write-back to the queue-state file.
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "launcher/config_store.h"
#include "worker/text_case.h"
#include "worker/worker_support.h"

namespace vesk {
namespace {

// Starts from a report that says the page is in the world, then copies every key of `extra` over
// it. An extra key with the same name therefore wins, so a caller could replace even `inWorld` or
// `phase`. Tests that need a report without `inWorld` build their JSON themselves.
std::string Report(const std::string& phase, Json extra = Json::object()) {
  Json r = {{"inWorld", true}, {"phase", phase}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return DumpJson(r);
}

class StepReportTest : public ::testing::Test {
 protected:
  // gtest runs this before each test body, so the key home is set before a store or a worker is
  // created on the temporary folder.
  void SetUp() override { UseTestSecretKeyHome(); }

  // Stores `acc` in the base folder's queue-state file and starts a worker on a copy.
  std::unique_ptr<GameWorker> Stored(AccountConfig acc) {
    ConfigStore store(dir.path());
    store.Load();
    // The id is forced to the one that OnDisk and the worker use, whatever id the caller's record
    // carried.
    acc.id = "a1";
    EXPECT_TRUE(store.UpsertAccount(acc));
    // The worker gets the record as the store gives it back, not `acc` itself, so it starts from
    // what a real launch would read. The store is local and gone when this returns; later changes
    // reach the file only through the worker's own write-back.
    return std::make_unique<GameWorker>(dir.path(), "a1", *store.GetAccount("a1"));
  }
  // Loads the file through a new store, so it shows what was really written and not what the
  // worker holds in memory. Destroy the worker first: its write-backs may still be under way until
  // then.
  AccountConfig OnDisk() {
    ConfigStore store(dir.path());
    store.Load();
    return *store.GetAccount("a1");
  }
  // Sends one action and leaves all other request fields at their defaults, so no account record
  // or login travels with it. Tests that need those build the request by hand.
  void Sync(GameWorker& w, const std::string& action, const std::string& mode = "") {
    WorkerSyncRequest req;
    req.action = action;
    req.mode = mode;
    w.HandleSync(req);
  }
  TempDir dir;
};

// The soul job sits in the middle of the queue on purpose: it runs in the background beside the
// main jobs, so it never takes a turn and is not counted as one.
TEST_F(StepReportTest, QueueAdvancesPastTheBackgroundJobAndEnds) {
  auto w = Stored(TestAccount({"bounty_only", "soul_vip_only", "xcds_only"}));
  Sync(*w, "start_queue");
  // The task is taken and dropped so that anything the start left pending is gone before the exact
  // action list is compared after the advance.
  w->jsGetWorkerTask();

  w->jsReportStep(Report("Bảng: hết lượt làm mới bảng"));
  RunState s = StateOf(*w);
  EXPECT_TRUE(s.foreground && s.soul && s.queueActive);
  // Entry 0 ended and entry 1 is the soul job, which is already running, so the advance steps over
  // it to index 2. The log shows that index counted from one, as 3/3.
  EXPECT_EQ(s.queueIndex, 2);
  EXPECT_EQ(w->jsGetWorkerTask().actions, std::vector<std::string>{"reset_all_flags"});
  auto logs = LogMessages(*w);
  // An ASSERT, because with fewer than two lines the `logs.size() - 2` below would wrap round and
  // read outside the vector.
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs.back(),
            "⏭ [Hàng đợi] Đã xong \"Nhiệm vụ treo thưởng\" → Tự động chuyển sang việc 3/3: \"Đại Tiêu Trừ (Đua Top "
            "BXH)\"");
  // The phase line comes before the advance line and names the job that sent the report, not the
  // one the queue has just moved to.
  EXPECT_EQ(logs[logs.size() - 2], "🧭 [Trạng thái] (Nhiệm vụ treo thưởng): Bảng: hết lượt làm mới bảng");

  w->jsReportStep(Report("Hoàn tất Đại Tiêu Trừ"));
  s = StateOf(*w);
  // With no entry left the main job and the queue both end, while the index stays on the last
  // entry instead of moving past it or back to 0.
  EXPECT_FALSE(s.foreground || s.queueActive);
  EXPECT_TRUE(s.running && s.soul);  // the background job goes on
  auto st = w->Status(0);
  EXPECT_EQ(st.finishedReason, "Hoàn tất Đại Tiêu Trừ");
  // The tally says two jobs for a queue of three entries, because only jobs that took a turn have
  // ended; the soul job is still running.
  EXPECT_EQ(st.recentLogs->back().message,
            "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc! (2 việc: 2 xong)");

  w.reset();  // waits for the write-backs
  AccountConfig disk = OnDisk();
  EXPECT_EQ(disk.queueIndex, 2);
  EXPECT_FALSE(disk.queueActive);
}

TEST_F(StepReportTest, SingleJobEndsAndNothingElseChanges) {
  auto w = Stored(TestAccount({"bounty_only"}));
  Sync(*w, "run_single", "merchant_only");
  // The phase has no word of an ending, so the job ends on the merchant statistics' `stopReason`
  // alone. The finished reason and the log line still quote the phase, not that reason. The report
  // also has no `inWorld`, which is why the status reads false at the end.
  w->jsReportStep(DumpJson(Json{{"phase", "đang mua"}, {"stats", {{"merchant", {{"stopReason", "hết vàng"}}}}}}));
  auto st = w->Status(0);
  EXPECT_FALSE(st.running);
  EXPECT_EQ(st.finishedReason, "đang mua");
  EXPECT_EQ(st.recentLogs->back().message, "✅ [Hoàn thành] Đã xong \"Thương Nhân Thần Bí\" (đang mua)!");
  EXPECT_FALSE(st.inWorld);
}

// The phase of a job the bot lacks. It begins with the stop mark and even contains the words "đã
// xong", so the worker must recognise it before it looks for ordinary signs of a stop or a finish;
// otherwise the job would be told as stopped or done.
std::string StandIn(const std::string& label) {
  return "⛔ [" + label +
         "] Việc này chưa có trong bản bot hiện tại -> bỏ qua việc này, không tính là đã xong; hàng đợi chạy "
         "tiếp việc sau.";
}

// A job the bot does not have yet is passed over: the queue goes on to the bounty board, and
// nothing says it was done.
TEST_F(StepReportTest, QueuePassesOverAJobTheBotLacks) {
  for (const char* missing : {"pet_fusion_only", "combo", "tru_ma_only", "xcds_only"}) {
    SCOPED_TRACE(missing);
    auto w = Stored(TestAccount({missing, "bounty_only"}));
    Sync(*w, "start_queue");
    w->jsGetWorkerTask();
    w->jsReportStep(Report(StandIn(JobLabel(missing))));
    RunState s = StateOf(*w);
    EXPECT_TRUE(s.foreground && s.queueActive);
    EXPECT_EQ(s.queueIndex, 1);
    auto st = w->Status(0);
    EXPECT_EQ(st.activeMode, "bounty_only");
    // A finished reason is set when the whole run ends. Here the queue goes on, so it must stay
    // empty, or a reader would take the run as over.
    EXPECT_EQ(st.finishedReason, "");
    EXPECT_EQ(st.recentLogs->back().message, "⏭ [Hàng đợi] Bỏ qua " + Quoted(JobLabel(missing)) +
                                                 " (chưa có trong bản bot hiện tại) → Tự động chuyển sang việc "
                                                 "2/2: \"Nhiệm vụ treo thưởng\"");
    // The page gets its job from this config, so it has to follow the index; otherwise the page
    // would go on stepping the job that was passed over.
    EXPECT_EQ(w->jsGetWorkerTask().cfg["runMode"], "bounty_only");

    // An earlier skip must not disturb a normal end: the last entry finishes, the queue closes,
    // and now the finished reason is set.
    w->jsReportStep(Report("Bảng: hết lượt làm mới bảng"));
    st = w->Status(0);
    EXPECT_FALSE(st.foregroundRunning || st.queueActive);
    EXPECT_EQ(st.finishedReason, "Bảng: hết lượt làm mới bảng");
  }
}

TEST_F(StepReportTest, AJobTheBotLacksEndsWithoutCountingAsDone) {
  {  // a single job: stopped, no finished reason, the phase kept as not available
    auto w = Stored(TestAccount({"bounty_only"}));
    Sync(*w, "run_single", "herb_only");
    w->jsReportStep(Report(StandIn("Hái Thuốc")));
    auto st = w->Status(0);
    EXPECT_FALSE(st.running || st.foregroundRunning);
    EXPECT_EQ(st.finishedReason, "");
    // The phase is kept whole, separate from the finished reason, so a reader can tell "not
    // available" from "ended".
    EXPECT_EQ(st.jobUnavailable, StandIn("Hái Thuốc"));
    EXPECT_EQ(WorkerStatusToJson(st)["jobUnavailable"], StandIn("Hái Thuốc"));
    for (const auto& m : LogMessages(*w)) EXPECT_EQ(m.find("✅"), std::string::npos) << m;
    EXPECT_EQ(st.recentLogs->back().message,
              "⏭ [Chưa có] Việc \"Hái Thuốc\" chưa có trong bản bot hiện tại -> đã dừng việc này, không tính là "
              "đã xong.");
    Sync(*w, "run_single", "bounty_only");  // a new run forgets it
    st = w->Status(0);
    EXPECT_EQ(st.jobUnavailable, "");
    // The key is left out altogether when there is nothing to tell, rather than sent as an empty
    // string.
    EXPECT_FALSE(WorkerStatusToJson(st).contains("jobUnavailable"));
  }
  {  // the last entry of a queue: the queue ends, nothing counted as done
    // The second argument is the saved queue index, so the run starts at the last entry. The
    // closing line therefore counts one job, not two: the tally covers jobs that ended in this
    // run, not the length of the queue.
    auto w = Stored(TestAccount({"bounty_only", "star_war_only"}, 1));
    Sync(*w, "start_queue");
    w->jsReportStep(Report(StandIn("Đánh 12 Tinh Cung")));
    auto st = w->Status(0);
    EXPECT_FALSE(st.foregroundRunning || st.queueActive);
    EXPECT_EQ(st.finishedReason, "");
    EXPECT_EQ(st.recentLogs->back().message,
              "⏭ [Hàng đợi] Bỏ qua " + Quoted(JobLabel("star_war_only")) +
                  " (chưa có trong bản bot hiện tại), hàng đợi đã hết việc (1 việc: 0 xong, 1 bỏ qua).");
  }
}

// The page steps a soul job every 110 ms while it runs; once it stopped by itself it must end.
TEST_F(StepReportTest, ASoulJobThatStoppedEnds) {
  struct Case {
    const char* name;
    std::string phase;
    bool ends;
  };
  const Case cases[] = {
      {"not available", StandIn("Xủ Quẻ VIP"), true},
      {"stopped", "[Xủ Quẻ VIP] ⛔ Đã dừng: hết pha lê", true},
      {"drawing", "[Xủ Quẻ VIP] Đang xủ lượt 3/50", false},
  };
  {  // a step without its own phase: the background loop's "đã dừng" does not end the job
    auto w = Stored(TestAccount({"bounty_only"}));
    Sync(*w, "run_single", "soul_vip_only");
    // An empty `foregroundPhase` says that no main step of its own stands behind this report. The
    // text speaks of the main job having stopped, so reading it as the soul job's own would end
    // the wrong job.
    w->jsReportStep(Report("[Xủ Quẻ VIP] Việc chính đã dừng, Xủ Quẻ chạy tiếp như việc duy nhất",
                           {{"foregroundPhase", ""}}));
    EXPECT_TRUE(StateOf(*w).soul);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Stored(TestAccount({"bounty_only"}));
    Sync(*w, "run_single", "soul_vip_only");
    EXPECT_EQ(w->jsGetWorkerTask().cfg["runMode"], "soul_vip_only");
    // Sending the same text as `foregroundPhase` marks it as the step of the job in front, which
    // here is the soul job running alone. Compare the block above, where that field is empty and
    // the soul job goes on.
    w->jsReportStep(Report(c.phase, {{"foregroundPhase", c.phase}}));
    auto st = w->Status(0);
    EXPECT_EQ(st.soulRunning, !c.ends);
    EXPECT_EQ(st.running, !c.ends);
    // A stop of its own is a finished job; a job the bot lacks is not.
    EXPECT_EQ(st.finishedReason, c.ends && c.phase.find("⛔ Đã dừng") != std::string::npos ? c.phase : "");
  }
  {  // an empty main phase beside the soul loop: the loop's stop never ends the main job
    auto w = Stored(TestAccount({"merchant_only", "soul_vip_only"}));
    Sync(*w, "start_queue");
    w->jsReportStep(Report("[Xủ Quẻ VIP] ⛔ đã xủ đủ giới hạn 5 lượt", {{"foregroundPhase", ""}}));
    EXPECT_TRUE(StateOf(*w).foreground);
  }
  // Beside a main job the report's phase is the main job's: its stop never ends the soul job.
  auto w = Stored(TestAccount({"merchant_only", "soul_vip_only"}));
  Sync(*w, "start_queue");
  // No `foregroundPhase` is sent, so the phase itself is read as the main job's. The merchant ends
  // and the only other entry is the soul job, so no main job follows, yet the worker keeps running
  // for the background one.
  w->jsReportStep(Report("⛔ [Thương Nhân] Đã dừng: hết vàng"));
  RunState s = StateOf(*w);
  EXPECT_FALSE(s.foreground);
  EXPECT_TRUE(s.soul && s.running);
}

// Each start of the soul job has its own token. A late stop from an earlier run must not end the
// run that replaced it, whether the soul job is in the background or alone in the queue.
TEST_F(StepReportTest, ASoulStopEndsTheSoulJobOnlyForItsOwnRun) {
  struct Case {
    const char* name;
    std::vector<std::string> queue;
    bool stale;
    bool wantSoul;
  } cases[] = {
      {"background, current run", {"bounty_only", "soul_vip_only"}, false, false},
      {"background, older run", {"bounty_only", "soul_vip_only"}, true, true},
      {"solo, current run", {"soul_vip_only"}, false, false},
      {"solo, older run", {"soul_vip_only"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Stored(TestAccount(c.queue));
    Sync(*w, "start_queue");
    // Read from the same config the page receives, so the test sends back the token just as the
    // page would know it.
    const auto token = w->jsGetWorkerTask().cfg["soulStartToken"].get<int64_t>();
    const std::string stop = "[Xủ Quẻ VIP] ⛔ đã xủ đủ giới hạn 20 lượt trong phiên";
    // With the soul job alone there is no main job: its step phase then stands in
    // `foregroundPhase`, worded as still drawing, so that only the stop fields can end it.
    const bool solo = c.queue.size() == 1;
    // A step that is not skipped: the stop arrives with the token of the run that stopped.
    w->jsReportStep(Report(solo ? stop : "chính ∥ " + stop,
                           {{"foregroundPhase", solo ? "[Xủ Quẻ VIP] Đang xủ quẻ lượt 20/20" : "chính"},
                            {"soulPhase", stop},
                            {"soulStopped", true},
                            {"soulStopToken", std::to_string(c.stale ? token - 1 : token)}}));
    RunState s = StateOf(*w);
    EXPECT_EQ(s.soul, c.wantSoul);
    EXPECT_EQ(s.foreground, !solo);
    // The worker runs while either job does. Only the solo queue with a current token leaves
    // nothing: soul false and no main job. Solo with an older token keeps the soul job, and both
    // background cases keep the bounty job.
    EXPECT_EQ(s.running, c.wantSoul || !solo);
  }
}

TEST_F(StepReportTest, StatisticsDoneTestsReadOnlyTheReportsOwnStatistics) {
  auto w = Stored(TestAccount({"bounty_only"}));
  Sync(*w, "run_single", "pet_fusion_only");
  // Leaves a stop reason behind from the first run. The worker keeps the last statistics when a
  // report has none, so the restart below is where that old reason could be mistaken for a new
  // one.
  w->jsReportStep(Report("[Dung Hợp Pet] ⛔ thiếu pet", {{"stats", {{"petFusion", {{"stopReason", "thiếu pet"}}}}}}));
  EXPECT_FALSE(StateOf(*w).foreground);
  // Started again: reports without statistics (not in the world, a page error) do not end it
  // on the old run's stop.
  Sync(*w, "run_single", "pet_fusion_only");
  w->jsReportStep(DumpJson(Json{{"inWorld", false}, {"phase", "Chưa vào game"}}));
  w->jsReportStep(DumpJson(Json{{"inWorld", true}, {"phase", "Lỗi thực thi JS: x"}}));
  EXPECT_TRUE(StateOf(*w).foreground);
  // Once the report carries statistics of its own, `done` is enough to end the job, without a stop
  // reason.
  w->jsReportStep(Report("[Dung Hợp Pet] xong", {{"stats", {{"petFusion", {{"done", true}}}}}}));
  EXPECT_FALSE(StateOf(*w).foreground);
}

// An index outside the queue is clamped to choose the job that runs. With two entries, 7 picks
// entry 1, the last, so its end closes the queue; -4 picks entry 0, so the advance goes to 1.
// Adding one to the raw index would give 8 or -3 instead.
TEST_F(StepReportTest, QueueIndexOutsideTheQueueAdvancesFromTheClampedEntry) {
  struct Case {
    const char* name;
    std::vector<std::string> savedQueue;
    int64_t savedIndex;
    const char* runs;
    const char* donePhase;
    bool wantActive;
    // When the queue ends, the saved index is left as it came: 7 stays 7. Only an advance writes a
    // new one.
    int64_t wantIndex;
  } cases[] = {
      {"past the end: the last entry ran, the queue ends", {"bounty_only", "xcds_only"}, 7, "xcds_only",
       "Hoàn tất Đại Tiêu Trừ", false, 7},
      {"negative: the first entry ran, the second is next", {"xcds_only", "bounty_only"}, -4, "xcds_only",
       "Hoàn tất Đại Tiêu Trừ", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = std::make_unique<GameWorker>(dir.path(), "a1", TestAccount({"bounty_only", "combo", "xcds_only"}, 2));
    Sync(*w, "start_queue");
    // A record saved while the queue runs, with a shorter queue, brings its own index.
    WorkerSyncRequest saved;
    // The request has a record but no action, so the queue keeps running while its entries and
    // index change under it.
    saved.account = TestAccount(c.savedQueue, c.savedIndex);
    w->HandleSync(saved);
    // The rest of the case means something only if the clamped entry is the one running, so a
    // mismatch stops the test here.
    ASSERT_EQ(w->Status(0).activeMode, c.runs);
    w->jsReportStep(Report(c.donePhase));
    RunState s = StateOf(*w);
    EXPECT_EQ(s.queueActive, c.wantActive);
    EXPECT_EQ(s.foreground, c.wantActive);
    EXPECT_EQ(s.queueIndex, c.wantIndex);
  }
}

// A failed login counts against the account only when the worker was given a user to log in, the
// main job runs, and the phase does not name the per-address limit. That limit is no fault of the
// account, so the job goes on. The capital cases need case folding that also covers Vietnamese
// letters, not just ASCII.
TEST_F(StepReportTest, FailedAutomaticLogin) {
  struct Case {
    const char* name;
    const char* user;
    const char* phase;
    bool mainRuns;
    bool wantFailed;
  } cases[] = {
      {"failure words", "alt1", "Đăng nhập thất bại: sai mật khẩu", true, true},
      {"capital letters", "alt1", "ĐĂNG NHẬP THẤT BẠI", true, true},
      {"per-address limit in capitals", "alt1", "ĐĂNG NHẬP THẤT BẠI (IP_LIMIT)", true, false},
      {"per-address limit in words", "alt1", "đăng nhập thất bại - giới hạn IP", true, false},
      {"no automatic login user", "", "Đăng nhập thất bại", true, false},
      {"main job stopped", "alt1", "Đăng nhập thất bại", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = std::make_unique<GameWorker>(dir.path(), "a1", TestAccount());
    WorkerSyncRequest req;
    req.action = "switch_account";
    req.username = c.user;
    req.password = "pw";
    req.mode = "bounty_only";
    // The switch carries both the login and the mode, so the main job is running when the report
    // arrives; `stop_single` below takes that away for the last case.
    w->HandleSync(req);
    if (!c.mainRuns) Sync(*w, "stop_single", "bounty_only");
    w->jsReportStep(Report(c.phase));
    auto st = w->Status(0);
    EXPECT_EQ(st.loginFailed, c.wantFailed);
    // A counted failure also stops the main job. In the other cases the report leaves it as it
    // was: running, or already stopped by hand.
    EXPECT_EQ(st.foregroundRunning, c.mainRuns && !c.wantFailed);
    if (c.wantFailed) {
      EXPECT_EQ(st.finishedReason, c.phase);
      EXPECT_EQ(st.recentLogs->back().message,
                std::string("⚠️ [Xoay vòng] Tài khoản \"alt1\" đăng nhập thất bại (") + c.phase + ").");
    }
  }
}

TEST_F(StepReportTest, PhaseLogSkipsCountdownsAndRepeatsAnUnchangedPhaseRarely) {
  auto w = std::make_unique<GameWorker>(dir.path(), "a1", TestAccount({"plant_only"}));
  auto now = std::chrono::steady_clock::now();
  // The worker reads `now` by reference, so adding to the variable moves its time on at once and
  // the test never sleeps.
  w->SetClock([&now] { return now; });
  auto phaseLines = [&] {
    int n = 0;
    // `rfind` with position 0 matches only at the start, so this counts lines that open with the
    // phase mark and not lines that merely contain it.
    for (const auto& m : LogMessages(*w)) n += m.rfind("🧭", 0) == 0;
    return n;
  };
  w->jsReportStep(Report("đang săn"));
  EXPECT_EQ(phaseLines(), 0);  // nothing runs: no phase line
  Sync(*w, "start_queue");
  // The texts differ only in their digits, and the comparison must not see those. The reports come
  // at 0, 10 and 20 seconds, and the clock stands at 30 when the loop ends.
  for (const char* left : {"3p25s", "3p24s", "3p23s"}) {
    w->jsReportStep(Report(std::string("[Trồng Trọt chờ chín (") + left + " · K2 · Lúa Mạch)"));
    now += std::chrono::seconds(10);
  }
  EXPECT_EQ(phaseLines(), 1) << "a countdown is one phase";
  w->jsReportStep(Report("[Trồng Trọt chờ chín (0p01s · K2 · Lúa Mạch)"));
  EXPECT_EQ(phaseLines(), 1) << "a minute on, the same wait";
  // Measured from the one line logged at 0 seconds: 30 have passed, and 270 more make exactly 300.
  // The repeat is therefore due at five minutes sharp, not only after it.
  now += std::chrono::minutes(5) - std::chrono::seconds(30);
  w->jsReportStep(Report("[Trồng Trọt chờ chín (0p00s · K2 · Lúa Mạch)"));
  EXPECT_EQ(phaseLines(), 2) << "the same phase again after five minutes";
  // The clock has not moved since the last line, so a changed text is logged without waiting.
  w->jsReportStep(Report("[Trồng Trọt] Đang thu hoạch"));
  EXPECT_EQ(phaseLines(), 3) << "a new phase at once";
  w->jsReportStep(Report("[Trồng Trọt] Trận không có thỏ (32 trận)"));
  w->jsReportStep(Report("[Trồng Trọt] Trận không có thỏ (33 trận)"));
  EXPECT_EQ(phaseLines(), 4) << "a counter is one phase";
}

// How a job's end is told: the line, the finished reason a batch reads, and the queue state.
TEST_F(StepReportTest, EveryEndIsToldForWhatItIs) {
  struct Case {
    const char* name;
    std::string action;  // "start_queue", or "run_single" of `mode`
    std::string mode;
    std::vector<std::string> queue;
    std::vector<std::string> phases;  // reported in turn; the last one ends the job under test
    // Null means the report has no `stats` key at all, which is not the same as sending empty
    // statistics.
    Json stats;
    std::string line;            // the last log line, whole
    std::string finishedReason;  // "=" stands for the last phase
    bool queueActive;
    std::vector<std::string> outcomes;
  };
  const std::string lockStop = "⛔ [Thương Nhân] Dừng vòng: vàng đang khóa và chưa mở khóa được";
  const std::string mapStop = "⛔ [Train Map] Đã dừng: không dịch chuyển tới [Mật Đạo 1] (map 61) được.";
  // The mark stands inside the text here, not at its start. Log lines drop it in both places, so
  // this is quoted as "[Xủ Quẻ VIP] Dừng: ...", while the finished reason keeps the phase with its
  // mark.
  const std::string soulStop = "[Xủ Quẻ VIP] ⛔ Dừng: chưa có VIP (pmLevel=0)";
  // The closing line with the check mark is for queues where every ended job was done; one stop or
  // skip gives the tally form instead, such as "2 việc: 1 xong, 1 dừng". Statistics outrank the
  // phase's marks: a `finished` loop is done even under a stop mark. When a single job's stop is
  // known only from statistics, the finished reason is built from their reason with the mark put
  // in front.
  const Case cases[] = {
      {"a stop mid-queue", "start_queue", "", {"merchant_only", "bounty_only"}, {lockStop}, nullptr,
       "⏭ [Hàng đợi] Dừng \"Thương Nhân Thần Bí\" ([Thương Nhân] Dừng vòng: vàng đang khóa và chưa mở khóa được) → "
       "Tự động chuyển sang việc 2/2: \"Nhiệm vụ treo thưởng\"",
       "", true, {"stopped"}},
      {"a goal reached mid-queue", "start_queue", "", {"hmt_tower_only", "bounty_only"},
       {"[Ảo Ma Tháp] ✅ Đã xong: đã đạt tầng mục tiêu 10/10"}, nullptr,
       "⏭ [Hàng đợi] Đã xong \"Khiêu Chiến Ảo Ma Tháp\" → Tự động chuyển sang việc 2/2: \"Nhiệm vụ treo thưởng\"", "",
       true, {"done"}},
      {"a stop at the end of the queue", "start_queue", "", {"hmt_tower_only", "train_map_only"},
       {"[Ảo Ma Tháp] ✅ Đã xong: tầng 10", mapStop}, nullptr,
       "⏭ [Hàng đợi] Dừng \"Train Map (Cày Quái Cố Định)\" ([Train Map] Đã dừng: không dịch chuyển tới [Mật Đạo 1] "
       "(map 61) được.), hàng đợi đã hết việc (2 việc: 1 xong, 1 dừng).",
       "=", false, {"done", "stopped"}},
      {"a finish at the end after a stop", "start_queue", "", {"merchant_only", "hmt_tower_only"},
       {lockStop, "[Ảo Ma Tháp] ✅ Đã xong: tầng 10"}, nullptr,
       "⏭ [Hàng đợi] Đã xong \"Khiêu Chiến Ảo Ma Tháp\", hàng đợi đã hết việc (2 việc: 1 xong, 1 dừng).", "=", false,
       {"stopped", "done"}},
      {"a loop's day done, marked as a stop", "start_queue", "", {"tru_ma_only"},
       {"⛔ [Trừ Ma] Đã hoàn thành vòng hôm nay 10/10"}, Json{{"otherQuests", {{"truMa", {{"finished", true}}}}}},
       "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc! (1 việc: 1 xong)", "=", false, {"done"}},
      {"a stop only the statistics tell", "start_queue", "", {"pet_fusion_only", "bounty_only"},
       {"[Dung Hợp Pet] Đã dừng: chưa nhập tên pet mục tiêu"},
       Json{{"petFusion", {{"done", false}, {"stopReason", "chưa nhập tên pet mục tiêu"}}}},
       "⏭ [Hàng đợi] Dừng \"Dung Hợp Pet\" (chưa nhập tên pet mục tiêu) → Tự động chuyển sang việc 2/2: \"Nhiệm vụ treo "
       "thưởng\"",
       "", true, {"stopped"}},
      {"a finish the statistics tell, at the end", "start_queue", "", {"pet_fusion_only"},
       {"[Dung Hợp Pet] Đã dừng: đủ 1 con"}, Json{{"petFusion", {{"done", true}, {"stopReason", "đủ 1 con"}}}},
       "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc! (1 việc: 1 xong)", "=", false, {"done"}},
      {"a single job stopped by its statistics", "run_single", "pet_fusion_only", {"bounty_only"},
       {"[Dung Hợp Pet] Đã dừng: thiếu vàng"}, Json{{"petFusion", {{"stopReason", "thiếu vàng"}}}},
       "⛔ [Dừng] \"Dung Hợp Pet\" đã dừng (thiếu vàng).", "⛔ thiếu vàng", false, {"stopped"}},
      {"a job the bot lacks", "start_queue", "", {"herb_only", "bounty_only"}, {StandIn("Hái Thuốc")}, nullptr,
       "⏭ [Hàng đợi] Bỏ qua \"Hái Thuốc\" (chưa có trong bản bot hiện tại) → Tự động chuyển sang việc 2/2: \"Nhiệm vụ "
       "treo thưởng\"",
       "", true, {"skipped"}},
      {"a single job's stop", "run_single", "merchant_only", {"bounty_only"}, {lockStop}, nullptr,
       "⛔ [Dừng] \"Thương Nhân Thần Bí\" đã dừng ([Thương Nhân] Dừng vòng: vàng đang khóa và chưa mở khóa được).", "=",
       false, {"stopped"}},
      {"a queue of only the soul job", "start_queue", "", {"soul_vip_only"}, {soulStop}, nullptr,
       "⏭ [Hàng đợi] Dừng \"Xủ Quẻ VIP (Chạy nền)\" ([Xủ Quẻ VIP] Dừng: chưa có VIP (pmLevel=0)), hàng đợi đã hết việc "
       "(1 việc: 0 xong, 1 dừng).",
       "=", false, {"stopped"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Stored(TestAccount(c.queue));
    Sync(*w, c.action, c.mode);
    w->jsGetWorkerTask();
    for (const auto& p : c.phases) {
      // Sent with every phase so that the soul-only queue reads the text as that job's own step;
      // for main jobs it equals the phase anyway.
      Json extra = {{"foregroundPhase", p}};
      if (!c.stats.is_null()) extra["stats"] = c.stats;
      w->jsReportStep(Report(p, extra));
    }
    auto st = w->Status(0);
    EXPECT_EQ(st.recentLogs->back().message, c.line);
    EXPECT_EQ(st.finishedReason, c.finishedReason == "=" ? c.phases.back() : c.finishedReason);
    EXPECT_EQ(st.queueActive, c.queueActive);
    EXPECT_EQ(st.foregroundRunning || st.soulRunning, c.queueActive) << "a job runs exactly while the queue goes on";
    std::vector<std::string> outcomes;
    for (const auto& o : st.jobOutcomes) outcomes.push_back(o.outcome);
    // Outcomes are compared in the order the jobs ended, so a first job that stopped must still
    // come first after a later one is done.
    EXPECT_EQ(outcomes, c.outcomes);
    int closing = 0;
    for (const auto& m : LogMessages(*w)) {
      // When no job was done, the check mark may not appear in any line of the log, not just the
      // last one.
      if (std::find(c.outcomes.begin(), c.outcomes.end(), "done") == c.outcomes.end()) {
        EXPECT_EQ(m.find("✅"), std::string::npos) << m;
      }
      closing += m.find("hàng đợi đã hết việc") != std::string::npos ||
                 m.rfind("✅ [Hàng đợi] Đã hoàn thành toàn bộ", 0) == 0;
    }
    // A started queue that ends is closed by exactly one line of either form. A queue still going
    // on, or a single job, has none.
    EXPECT_EQ(closing, c.queueActive || c.action != "start_queue" ? 0 : 1);
  }
}

// The bot may say how its job ended in so many words; that is taken over the phase's marks.
TEST_F(StepReportTest, AnEndToldInWordsComesFirst) {
  struct Case {
    const char* name;
    std::string action, mode;
    // Either a bare word or an object with the word and a reason; both forms must be understood.
    Json outcome;
    std::string phase;
    std::string line;  // empty: the job goes on
    std::string finishedReason;
  };
  // A known word decides even against the phase: "done" beats the stop mark, and "stopped" ends a
  // job whose phase still says scanning. An unknown word is ignored and the phase is judged as
  // usual, so the job goes on. A skipped single job still gets a finished reason, with the stop
  // mark in front, so it cannot be read as a success.
  const Case cases[] = {
      {"stopped, with a reason, on a plain phase", "start_queue", "", Json{{"outcome", "stopped"}, {"reason", "hết vàng"}},
       "[Thương Nhân] Đang quét kênh", "⏭ [Hàng đợi] Dừng \"Thương Nhân Thần Bí\" (hết vàng) → Tự động chuyển sang việc "
       "2/2: \"Nhiệm vụ treo thưởng\"", ""},
      {"done, on a phase with the stop mark", "start_queue", "", "done", "⛔ [Thương Nhân] đủ sách",
       "⏭ [Hàng đợi] Đã xong \"Thương Nhân Thần Bí\" → Tự động chuyển sang việc 2/2: \"Nhiệm vụ treo thưởng\"", ""},
      {"skipped, a single job", "run_single", "merchant_only", Json{{"outcome", "skipped"}, {"reason", "chưa mở khóa"}},
       "[Thương Nhân] Đang quét", "⏭ [Bỏ qua] Đã bỏ qua \"Thương Nhân Thần Bí\" (chưa mở khóa), không tính là đã xong.",
       "⛔ chưa mở khóa"},
      {"a word it does not know", "start_queue", "", "maybe", "[Thương Nhân] Đang quét", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Stored(TestAccount({"merchant_only", "bounty_only"}));
    Sync(*w, c.action, c.mode);
    w->jsReportStep(Report(c.phase, {{"outcome", c.outcome}}));
    auto st = w->Status(0);
    // True in the queue cases as well, because the next entry has already started; only the single
    // job leaves nothing running.
    EXPECT_EQ(st.foregroundRunning, c.line.empty() || c.action == "start_queue");
    if (!c.line.empty()) {
      EXPECT_EQ(st.recentLogs->back().message, c.line);
    } else {
      EXPECT_TRUE(st.jobOutcomes.empty());
    }
    EXPECT_EQ(st.finishedReason, c.finishedReason);
  }
}

// The card shows each job's last end of the current run, and nothing of an earlier run.
TEST_F(StepReportTest, OutcomesBelongToTheCurrentRun) {
  auto w = Stored(TestAccount({"merchant_only", "hmt_tower_only", "bounty_only"}));
  Sync(*w, "start_queue");
  w->jsReportStep(Report("⛔ [Thương Nhân] vàng đang khóa"));
  w->jsReportStep(Report("[Ảo Ma Tháp] ✅ Đã xong: tầng 10"));
  auto st = w->Status(0);
  // Guards the two indexed reads that follow.
  ASSERT_EQ(st.jobOutcomes.size(), 2u);
  EXPECT_EQ(st.jobOutcomes[0].job, "merchant_only");
  EXPECT_EQ(st.jobOutcomes[0].label, "Thương Nhân Thần Bí");
  // A stop's reason is stored without its mark, while the reason of a finished job, checked below,
  // is the phase unchanged.
  EXPECT_EQ(st.jobOutcomes[0].reason, "[Thương Nhân] vàng đang khóa");
  EXPECT_EQ(st.jobOutcomes[1].outcome, "done");
  EXPECT_EQ(st.jobOutcomes[1].reason, "[Ảo Ma Tháp] ✅ Đã xong: tầng 10");
  EXPECT_GT(st.jobOutcomes[1].at, 1'700'000'000'000);
  // New keys come after the ones every reader knows.
  const Json j = WorkerStatusToJson(st);
  EXPECT_EQ(j.items().begin().key(), "accountId");
  EXPECT_EQ((--j.end()).key(), "jobOutcomes");
  EXPECT_EQ(j["jobOutcomes"][0]["outcome"], "stopped");

  // A stop by hand keeps them on show; a new run starts with none.
  Sync(*w, "stop_all");
  EXPECT_EQ(w->Status(0).jobOutcomes.size(), 2u);
  Sync(*w, "start_queue");
  st = w->Status(0);
  EXPECT_TRUE(st.jobOutcomes.empty());
  // As with other optional keys, an empty list is left out of the JSON.
  EXPECT_FALSE(WorkerStatusToJson(st).contains("jobOutcomes"));
}

// A queue that holds only the background job has nothing to advance it: it closes, on disk too,
// however the soul job's stop arrives.
TEST_F(StepReportTest, AQueueOfOnlyTheSoulJobClosesWhenItStops) {
  const std::string stop = "[Xủ Quẻ VIP] ⛔ Dừng: hết pha lê";
  const std::string plain = "[Xủ Quẻ VIP] Đang xủ quẻ";
  struct Case {
    const char* name;
    // The same stop can come as the phase of the job's own step, as a flag on a report that is
    // otherwise skipped, or as the bot's own word while the phase still says drawing. Each must
    // close the queue.
    Json report;
    std::string finishedReason;  // empty: the stop phase
  } cases[] = {
      {"its own step's phase", {{"inWorld", true}, {"phase", stop}, {"foregroundPhase", stop}}, ""},
      {"a skipped report that says it stopped", {{"skipped", true}, {"soulStopped", true}, {"foregroundPhase", stop}}, ""},
      {"the bot's word on a plain phase",
       {{"inWorld", true}, {"phase", plain}, {"foregroundPhase", plain},
        {"outcome", {{"outcome", "stopped"}, {"reason", "hết pha lê"}}}},
       "⛔ hết pha lê"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Stored(TestAccount({"soul_vip_only"}));
    Sync(*w, "start_queue");
    // Without a queue that is really active, the checks for its closing would pass without proving
    // anything.
    ASSERT_TRUE(StateOf(*w).queueActive);
    w->jsReportStep(DumpJson(c.report));
    // The second report finds the queue closed already, so it must neither log another closing
    // line nor change the finished reason.
    w->jsReportStep(DumpJson(c.report));  // the page may say it twice
    auto st = w->Status(0);
    EXPECT_FALSE(st.queueActive || st.running || st.soulRunning);
    EXPECT_EQ(st.finishedReason, c.finishedReason.empty() ? stop : c.finishedReason);
    auto logs = LogMessages(*w);
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const std::string& m) { return m.find("hàng đợi đã hết việc") != std::string::npos; }),
              1);
    w.reset();
    EXPECT_FALSE(OnDisk().queueActive);
  }
}

TEST_F(StepReportTest, ReportFieldsAndSkippedReports) {
  auto w = std::make_unique<GameWorker>(dir.path(), "a1", TestAccount({"bounty_only", "soul_vip_only"}));
  Sync(*w, "start_queue");
  // The log list mixes a blank string and a number with two real lines, and the two real lines
  // must still come through. The combined phase and the main job's own phase differ, so the status
  // shows which of them is used.
  w->jsReportStep(DumpJson(Json{{"inWorld", true},
                                {"phase", "chính ∥ nền"},
                                {"foregroundPhase", "chính"},
                                {"logs", {"  ", "dòng một", 5, "dòng hai"}},
                                {"stats", {{"playerName", "Hero"}, {"level", 41.9}, {"gold", 1200}}}}));
  auto st = w->Status(0);
  EXPECT_EQ(st.phase, "chính");
  EXPECT_TRUE(st.inWorld);
  EXPECT_EQ(st.charName, "Hero");
  // The level is cut to a whole number, not rounded: 41.9 gives 41.
  EXPECT_EQ(st.charLevel, 41);
  EXPECT_EQ(st.charGold, 1200);
  auto logs = LogMessages(*w);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "dòng một"), logs.end());
  EXPECT_NE(std::find(logs.begin(), logs.end(), "dòng hai"), logs.end());

  // The runner's own time-out result changes nothing; a skipped report may stop the background job.
  w->jsReportStep(DumpJson(Json{{"skipped", true}, {"busyForMs", 25000}, {"phase", "⛔ x"}}));
  EXPECT_EQ(w->Status(0).phase, "chính");
  EXPECT_TRUE(StateOf(*w).soul);
  // This report is neither skipped nor does it carry a run token, so nothing ties the stop to the
  // current soul run and it is ignored.
  w->jsReportStep(DumpJson(Json{{"phase", "p"}, {"soulStopped", true}}));
  EXPECT_TRUE(StateOf(*w).soul);
  // On a skipped report the flag is enough without a token, and it touches the soul job only; the
  // main job keeps the worker running.
  w->jsReportStep(DumpJson(Json{{"skipped", true}, {"soulStopped", true}}));
  EXPECT_FALSE(StateOf(*w).soul);
  EXPECT_TRUE(StateOf(*w).running);

  // No statistics keeps the last ones; not an object is ignored whole.
  w->jsReportStep(DumpJson(Json{{"phase", "q"}}));
  // Valid JSON that is not an object, then text that is not JSON at all: both must leave the phase
  // "q" and the earlier statistics in place.
  w->jsReportStep("[1,2]");
  w->jsReportStep("not json");
  EXPECT_EQ(w->Status(0).charName, "Hero");
  EXPECT_EQ(w->Status(0).phase, "q");
}

TEST_F(StepReportTest, GoldFallsBackToTheMatchBoardGold) {
  auto w = std::make_unique<GameWorker>(dir.path(), "a1", TestAccount());
  // There is no player name and the gold is 0, so that 0 is taken as not read yet and the match
  // board's 77 is shown instead.
  w->jsReportStep(DumpJson(Json{{"stats", {{"gold", 0}, {"xcds", {{"gold", 77}}}}}}));
  EXPECT_EQ(w->Status(0).charGold, 77);
  // With a player name the statistics count as really read, so a gold of 0 is the character's true
  // amount and the 77 is not used.
  w->jsReportStep(DumpJson(Json{{"stats", {{"playerName", "A"}, {"gold", 0}, {"xcds", {{"gold", 77}}}}}}));
  EXPECT_EQ(w->Status(0).charGold, 0);
}

TEST_F(StepReportTest, WriteBackSkipsAFileThatCannotBeRead) {
  auto w = Stored(TestAccount({"bounty_only"}));
  std::string path = dir / kQueueStateFileName;
  // Breaks the file after the worker has its copy of the record, so the worker itself runs
  // normally and only the write-back meets the bad content.
  ASSERT_TRUE(WriteFileAtomic(path, "{ broken"));
  Sync(*w, "start_queue");
  w->persistQueueProgress();
  w->persistQueueProgress();
  // The content must stay byte for byte. Writing a new file over one that cannot be read would
  // lose whatever else it held.
  EXPECT_EQ(*ReadFile(path), "{ broken");
  auto logs = LogMessages(*w);
  // Several write-backs fail in a row, yet the log tells it once, so a lasting problem does not
  // fill the log.
  EXPECT_EQ(std::count(logs.begin(), logs.end(), PERSIST_SKIPPED_MESSAGE), 1);
}

}  // namespace
}  // namespace vesk
