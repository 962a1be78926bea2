// A running job whose phase and statistics stand still for the account's stuckMinutes is
// stopped once, with a phase naming what it waited for; the queue moves on past it.
#include "worker/stuck_watch.h"

#include <algorithm>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "worker/worker_support.h"

namespace vesk {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

// Builds the JSON text that jsReportStep takes. With null stats the "stats" key is left out
// altogether, so a test can send a step without statistics rather than one with an empty object.
std::string Step(const std::string& phase, Json stats = nullptr) {
  Json r = {{"inWorld", true}, {"phase", phase}};
  if (!stats.is_null()) r["stats"] = std::move(stats);
  return DumpJson(r);
}

// Statistics of a hunt: what counts, and the figures that tick or wander meanwhile.
Json HuntStats(int done, int64_t tick) {
  // Two calls with the same done differ in everything else that depends on tick. Tick 0 gives map
  // 100, no battle and 30 s left; tick 1 gives map 101, a battle and 29 s. A watch comparing the
  // raw JSON would see progress at each report.
  return {{"playerName", "Hero"},
          {"cbDoneCount", done},
          {"mapId", 100 + tick % 2},
          {"inBattle", tick % 2 == 1},
          {"merchant", {{"nextRecheckAt", 1000 + tick}, {"spinWaitRemainingSec", 30 - tick}}},
          {"parallelSoul", {{"soulRuns", tick}}}};
}

// Runs a whole GameWorker on a hand-moved clock. Time passes for it when a test adds to now, so
// limits of minutes are checked to the second without sleeping.
class StuckTest : public ::testing::Test {
 protected:
  // A stuckMinutes of 0 turns the watch off. Workers made in one test share the fixture's clock,
  // so moving now ages all of them.
  std::unique_ptr<GameWorker> Worker(std::vector<std::string> queue, int64_t stuckMinutes) {
    AccountConfig a = TestAccount(std::move(queue));
    a.stuckMinutes = stuckMinutes;
    auto w = std::make_unique<GameWorker>(dir.path(), "a1", a);
    // The lambda holds this and reads now at each call, so the worker must not outlive the
    // fixture. The workers here are locals of the test bodies and are gone before it.
    w->SetClock([this] { return now; });
    return w;
  }
  void Sync(GameWorker& w, const std::string& action, const std::string& mode = "") {
    WorkerSyncRequest req;
    req.action = action;
    req.mode = mode;
    w.HandleSync(req);
  }
  static int StuckLines(GameWorker& w) {
    auto logs = LogMessages(w);
    // rfind with position 0 matches at the very start of the text, so this counts stop lines
    // alone. The queue's own line about skipping a stuck job starts with another sign and stays
    // out of the count.
    return static_cast<int>(std::count_if(logs.begin(), logs.end(), [](const std::string& m) {
      return m.rfind("⛔ [Kẹt]", 0) == 0;
    }));
  }
  TempDir dir;
  // Read from the real clock once, so the start is a plausible time point; after that it changes
  // by the tests' additions.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(StuckTest, SingleJobWithoutProgressStopsOnceAtTheLimit) {
  auto w = Worker({}, 15);
  Sync(*w, "run_single", "bounty_only");
  w->jsReportStep(Step("Đang tìm quái Sói Xám...", HuntStats(1, 0)));
  // The first report came at 0 s and this loop sends the ones at 1 to 899 s. Phase and done count
  // stay put while the ticking figures change each second, so the wait must run from the first
  // report.
  for (int i = 1; i < 15 * 60; ++i) {
    now += seconds(1);
    w->jsReportStep(Step("Đang tìm quái Sói Xám...", HuntStats(1, i)));
  }
  ASSERT_TRUE(w->Status(0).foregroundRunning) << "a second short of the limit";
  EXPECT_FALSE(w->Status(0).stuck);

  now += seconds(1);
  // This report comes at exactly 900 s: reaching the limit is enough, it need not be passed.
  w->jsReportStep(Step("Đang tìm quái Sói Xám...", HuntStats(1, 900)));
  const std::string stop = "⛔ [Kẹt] Không tiến triển 15 phút: Đang tìm quái Sói Xám...";
  auto st = w->Status(0);
  EXPECT_FALSE(st.foregroundRunning);
  EXPECT_FALSE(st.running);
  // The stop text serves as phase, as finishedReason and as the stuck mark's phase. The log line
  // further down adds the job's display name to the same text.
  EXPECT_EQ(st.phase, stop);
  EXPECT_EQ(st.finishedReason, stop);
  ASSERT_TRUE(st.stuck);
  EXPECT_EQ(st.stuck->count, 1);
  EXPECT_EQ(st.stuck->job, "bounty_only");
  EXPECT_EQ(st.stuck->phase, stop);
  EXPECT_GT(st.stuck->at, 1'700'000'000'000);
  EXPECT_EQ(WorkerStatusToJson(st)["stuck"]["job"], "bounty_only");
  EXPECT_EQ(LogMessages(*w).back(), stop + " → đã dừng \"Nhiệm vụ treo thưởng\".");

  // The page goes on reporting its paused bot: nothing more is stopped or logged.
  for (int i = 0; i < 40; ++i) {
    // Forty more minutes are well over two limits, so a watch still armed would stop the job
    // again. Both ways in are tried: a report, and the check that runs without one.
    now += minutes(1);
    w->jsReportStep(Step("Đang tạm dừng"));
    w->CheckProgress();
  }
  EXPECT_EQ(StuckLines(*w), 1);
  EXPECT_EQ(w->Status(0).stuck->count, 1);
}

// Each row changes one thing ten minutes in. The first changes the phase and keeps the done count
// at 1; the second keeps the phase and raises the count from 1 to 2.
TEST_F(StuckTest, PhaseOrStatisticsMovingRestartTheWait) {
  struct Case {
    const char* name;
    std::string phaseAt10;
    Json statsAt10;
  } cases[] = {
      {"a new phase", "Đã giết 1/3 Sói Xám", HuntStats(1, 10)},
      {"a figure that counts", "Đang tìm quái", HuntStats(2, 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Worker({}, 15);
    Sync(*w, "run_single", "bounty_only");
    w->jsReportStep(Step("Đang tìm quái", HuntStats(1, 0)));
    now += minutes(10);
    w->jsReportStep(Step(c.phaseAt10, c.statsAt10));
    // Minute 24 is past 15 minutes from the start but 14 from the change at minute 10, so the job
    // goes on. One minute later, at 10 + 15 = 25, it is stopped with the phase reported last.
    now += minutes(14);
    w->jsReportStep(Step(c.phaseAt10, c.statsAt10));
    EXPECT_TRUE(w->Status(0).foregroundRunning) << "24 minutes in, 14 since the last progress";
    now += minutes(1);
    w->jsReportStep(Step(c.phaseAt10, c.statsAt10));
    EXPECT_FALSE(w->Status(0).foregroundRunning);
    EXPECT_EQ(w->Status(0).phase, "⛔ [Kẹt] Không tiến triển 15 phút: " + c.phaseAt10);
  }
}

TEST_F(StuckTest, ARetryLoopSwingingBetweenTheSamePhasesIsNoProgress) {
  auto w = Worker({}, 15);
  Sync(*w, "run_single", "plant_only");
  const std::string phases[] = {"🌱 [Trồng Trọt] Đang mở ô đất trồng Ô Đất Trống...",
                                "🌱 [Trồng Trọt] Đang chờ phản hồi tại Ô Đất Trống..."};
  // 300 steps 3 s apart: the last one goes out at 897 s and the clock stands at 900 s afterwards.
  // Each text differs from the one just before it, so a comparison with the previous report alone
  // would restart the wait every time.
  for (int i = 0; i < 15 * 20; ++i) {
    ASSERT_TRUE(w->Status(0).foregroundRunning) << i;
    w->jsReportStep(Step(phases[i % 2], HuntStats(0, i)));
    now += seconds(3);
  }
  now += seconds(3);  // the second text first showed 3 s in
  // The limit falls at 3 + 900 = 903 s, now reached. The first text counts as seen although the
  // second was the latest, so its return does not restart the wait.
  w->jsReportStep(Step(phases[0], HuntStats(0, 0)));
  EXPECT_FALSE(w->Status(0).foregroundRunning);
  EXPECT_EQ(w->Status(0).phase, "⛔ [Kẹt] Không tiến triển 15 phút: " + phases[0]);
}

TEST_F(StuckTest, OffNeverStopsAndANewRunWaitsAfresh) {
  auto off = Worker({}, 0);
  Sync(*off, "run_single", "bounty_only");
  // 48 steps of 30 minutes make a whole day with no progress, and limit 0 still lets the job run.
  for (int i = 0; i < 48; ++i) {
    now += minutes(30);
    off->jsReportStep(Step("Đang tìm quái", HuntStats(1, i)));
  }
  EXPECT_TRUE(off->Status(0).foregroundRunning);
  EXPECT_FALSE(off->Status(0).stuck);

  auto w = Worker({}, 5);
  Sync(*w, "run_single", "bounty_only");
  w->jsReportStep(Step("Đang tìm quái"));
  now += minutes(4);
  Sync(*w, "run_single", "bounty_only");  // the user starts it again
  // Eight minutes after the first start but four after the second. With a limit of 5, a wait
  // carried over from the first run would end the job here.
  now += minutes(4);
  w->jsReportStep(Step("Đang tìm quái"));
  EXPECT_TRUE(w->Status(0).foregroundRunning);
}

TEST_F(StuckTest, QueueMovesOnAndTheCountRises) {
  auto w = Worker({"bounty_only", "xcds_only"}, 1);
  Sync(*w, "start_queue");
  // Fetching the task takes the start's own reset off the list, so the reset found after the skip
  // can come from the skip alone.
  w->jsGetWorkerTask();
  w->jsReportStep(Step("Đang chờ hội thoại NPC...", HuntStats(0, 0)));
  now += minutes(1);
  w->jsReportStep(Step("Đang chờ hội thoại NPC...", HuntStats(0, 1)));
  auto st = w->Status(0);
  EXPECT_TRUE(st.foregroundRunning && st.queueActive);
  EXPECT_EQ(st.queueIndex, 1);
  // The reason stays empty while the queue has work left; it is filled in when the last job is
  // over.
  EXPECT_EQ(st.finishedReason, "");
  EXPECT_EQ(w->jsGetWorkerTask().actions, std::vector<std::string>{"reset_all_flags"});
  auto logs = LogMessages(*w);
  // Guards the size() - 2 below, which would wrap round on a shorter log. The order matters too:
  // first the stop, then the move to the next job.
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[logs.size() - 2], "⛔ [Kẹt] Không tiến triển 1 phút: Đang chờ hội thoại NPC... → đã dừng \"Nhiệm vụ treo thưởng\".");
  EXPECT_EQ(logs.back(),
            "⏭ [Hàng đợi] Bỏ qua \"Nhiệm vụ treo thưởng\" (kẹt) → Tự động chuyển sang việc 2/2: \"Đại Tiêu Trừ (Đua Top BXH)\"");

  // The next job starts its own wait; a page that stops reporting is caught on the beat.
  w->jsReportStep(Step("Đang chờ dữ liệu Đại Tiêu Trừ..."));
  now += seconds(59);
  // No report has come since the job's first one, so this check alone has to find the standstill:
  // not at 59 s, but at 60 s.
  w->CheckProgress();
  EXPECT_TRUE(w->Status(0).foregroundRunning);
  now += seconds(1);
  w->CheckProgress();
  st = w->Status(0);
  EXPECT_FALSE(st.foregroundRunning || st.queueActive);
  ASSERT_TRUE(st.stuck);
  // The count runs on across the jobs of one queue, while job and phase describe the latest stop.
  EXPECT_EQ(st.stuck->count, 2);
  EXPECT_EQ(st.stuck->job, "xcds_only");
  // The queue's end keeps the stop as the reason: a batch reads the mark as not finished.
  EXPECT_EQ(st.finishedReason, "⛔ [Kẹt] Không tiến triển 1 phút: Đang chờ dữ liệu Đại Tiêu Trừ...");
  EXPECT_EQ(LogMessages(*w).back(),
            "⏭ [Hàng đợi] Bỏ qua \"Đại Tiêu Trừ (Đua Top BXH)\" (kẹt), hàng đợi đã hết việc (2 việc: 0 xong, 2 kẹt).");
  // Both stuck jobs are kept in queue order, so the first stop can still be read after the second
  // has taken over the stuck mark.
  ASSERT_EQ(st.jobOutcomes.size(), 2u);
  EXPECT_EQ(st.jobOutcomes[0].job, "bounty_only");
  EXPECT_EQ(st.jobOutcomes[0].outcome, "stuck");
  EXPECT_EQ(st.jobOutcomes[1].reason, st.finishedReason);
}

TEST_F(StuckTest, StepsThatNeverEndAndTheBackgroundJob) {
  // The busy lock held by a step that hangs: only skipped reports come.
  auto w = Worker({}, 2);
  Sync(*w, "run_single", "bounty_only");
  w->jsReportStep(Step("Đang mở bảng treo thưởng..."));
  for (int i = 0; i < 3; ++i) {
    now += seconds(30);
    // A skipped report carries neither phase nor statistics. Three of them bring the clock to 90
    // s, short of the 2 minutes; the fourth makes it 120 s. The stop text must still name the last
    // real phase, so a skipped report may not blank it.
    w->jsReportStep(DumpJson(Json{{"skipped", true}, {"busyForMs", 30000 * (i + 1)}}));
  }
  EXPECT_TRUE(w->Status(0).foregroundRunning);
  now += seconds(30);
  w->jsReportStep(DumpJson(Json{{"skipped", true}, {"busyForMs", 120000}}));
  EXPECT_EQ(w->Status(0).phase, "⛔ [Kẹt] Không tiến triển 2 phút: Đang mở bảng treo thưởng...");

  // The background soul job alone is not watched: its draws are its progress.
  auto soul = Worker({}, 1);
  Sync(*soul, "run_single", "soul_vip_only");
  // Ten minutes on one unchanged phase, against a limit of 1, leave the job running and the stuck
  // mark unset.
  for (int i = 0; i < 10; ++i) {
    now += minutes(1);
    soul->jsReportStep(Step("[Xủ Quẻ VIP] Đang xủ"));
  }
  EXPECT_TRUE(soul->Status(0).soulRunning);
  EXPECT_FALSE(soul->Status(0).stuck);
}

// The watch alone on a test clock, over a 15-minute limit: each row is a run of steps, and the
// time at which the job first counts as overdue (checked every 10 s, like the worker's beat).
TEST(StuckWatchLoops, ComingBackIsNoProgress) {
  using Clock = std::chrono::steady_clock;
  // Hides the file's Step function inside this test. The rows feed StuckWatch directly, so phase
  // and statistics stay separate and no JSON text is made.
  struct Step {
    std::string phase;
    Json stats;  // null: a step without statistics
  };
  // The quest state and the kill count are the parts a row may vary. Name, map and questsDone stay
  // fixed, so nothing else can pass for progress.
  const auto stats = [](Json otherQuests, int kills = 0) {
    return Json{{"playerName", "Hero"}, {"mapId", 20}, {"otherQuests", std::move(otherQuests)},
                {"tally", {{"kills", kills}, {"questsDone", 0}}}};
  };
  const Json sideStop = {{"lastLabel", "Nhiệm Vụ Phụ: Dâng Bảo Kiếm"}, {"stopReason", "đồ quý"}};
  const Json mainRetry = {{"lastLabel", "Nhiệm Vụ Chính: Nước Mắt Hồi Ức"}, {"stopReason", ""}};
  struct Case {
    const char* name;
    seconds every;
    // Gives the step for index i, counted from 0; step i is due at i times every.
    std::function<Step(int)> step;
    std::optional<seconds> overdueAt;  // none: never within two hours
  };
  // In the first row B is new at 10 minutes and everything after is a return, hence 10 + 15. In
  // the row with 300 states the last new one is i = 299, at 2990 s, and the 15 minutes count from
  // there. Rows that need distinct states grow a run of letters instead of a number.
  const Case cases[] = {
      {"A, B, A, B every 10 minutes", minutes(10),
       [&](int i) { return Step{"Nhiệm vụ phụ đang chờ bạn", stats(i % 2 ? mainRetry : sideStop)}; },
       minutes(10 + 15)},
      {"something new every 10 minutes", minutes(10),
       [&](int i) { return Step{"Nhiệm vụ phụ đang chờ bạn", stats({{"lastLabel", "quest " + std::string(i + 1, 'x')}})}; },
       std::nullopt},
      {"a distance that goes back and forth", seconds(20),
       [&](int i) {
         // Gives 806, 567, 804, 569 and so on: a different distance at each step, yet one and the
         // same phase once the digits are folded. The wait therefore runs from the first step.
         return Step{"Đang bay tới Rừng Trúc (cách " + std::to_string(i % 2 ? 566 + i : 806 - i) + ")", stats(sideStop)};
       },
       minutes(15)},
      {"a battle counter with nothing gained", seconds(25),
       [&](int i) {
         return Step{"Trận không có Thỏ Ngọc (" + std::to_string(32 + i) + " trận), HP " + std::to_string(300 - i % 7) + "/300",
                     stats(sideStop)};
       },
       minutes(15)},
      {"a cycle of 300 states", seconds(10),
       [&](int i) { return Step{"Đang chờ", stats({{"step", "s" + std::string(1 + i % 300, 'x')}})}; },
       seconds(299 * 10) + minutes(15)},
      {"a hunt whose kills rise", seconds(30),
       [&](int i) {
         // The battle number in the text folds away and the two phases alternate, so the kills, i
         // / 2, are what keeps this row going: they rise every second step, which is once a
         // minute.
         return Step{i % 2 ? "Trận với Sói Xám (" + std::to_string(i) + " trận)" : "Đang tìm quái Sói Xám (cách 120)",
                     stats(sideStop, i / 2)};
       },
       std::nullopt},
      {"steps without statistics, the phase unchanged", seconds(30), [](int) { return Step{"Đang chờ NPC", nullptr}; },
       minutes(15)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StuckWatch watch;
    const auto t0 = Clock::now();
    watch.Start("main_and_side", t0);
    std::optional<seconds> overdueAt;
    int next = 0;
    for (seconds t{0}; t <= std::chrono::hours(2) && !overdueAt; t += seconds(10)) {
      // Hands over each step that has fallen due by this beat, before the check. With a step every
      // 25 s the second one is due at 25 s and is observed at 30 s, under the beat's time.
      while (c.every * next <= t) {
        const Step s = c.step(next++);
        // Absent statistics go in as a null pointer, not as a pointer to a JSON null.
        watch.Observe(s.phase, s.stats.is_null() ? nullptr : &s.stats, SoulBeside::No, t0 + t);
      }
      if (watch.Overdue(t0 + t, minutes(15))) overdueAt = t;
    }
    // An empty optional equals only another empty one, so a row expecting no stop fails if one
    // comes at any beat within the two hours.
    EXPECT_EQ(overdueAt, c.overdueAt);
  }
}

// A run of digits becomes one #, whatever its length, so 806 and 32 give the same key. A # already
// in the text stays, which is why (#401) turns into (##).
TEST(PhaseSeenKey, EveryDigitRunFolds) {
  const std::pair<std::string, std::string> cases[] = {
      {"Đang bay tới Rừng Trúc (cách 806)", "Đang bay tới Rừng Trúc (cách #)"},
      {"Trận không có Thỏ Ngọc (#401) (32 trận)", "Trận không có Thỏ Ngọc (##) (# trận)"},
      {"chờ chín (3p25s · K2)", "chờ chín (#p#s · K#)"},
      {"HP 120/300 tại (12,40)", "HP #/# tại (#,#)"},
      {"Trừ Ma: chưa thấy nhiệm vụ", "Trừ Ma: chưa thấy nhiệm vụ"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PhaseSeenKey(in), want) << in;
}

// A number folds when a unit of time follows it. The s has to stand alone: 21s folds, while the 3
// in "3 sói" and the 5 in "5 sao" stay. Kill counts such as 2/5 stay as well, so a further kill
// still changes the shape.
TEST(PhaseShape, CountdownsFoldAndOtherNumbersStay) {
  const std::pair<std::string, std::string> cases[] = {
      {"Đang chờ đọc lại Bảng Treo Thưởng (21s)...", "Đang chờ đọc lại Bảng Treo Thưởng (#s)..."},
      {"Chờ 5 giây rồi thử lại", "Chờ # giây rồi thử lại"},
      {"Còn 3 phút 20s", "Còn # phút #s"},
      {"Nghỉ 850ms", "Nghỉ #ms"},
      {"Đã giết 2/5 Sói Xám", "Đã giết 2/5 Sói Xám"},
      {"Bắt 3 sói con, 5 sao", "Bắt 3 sói con, 5 sao"},
      {"Trừ Ma 3/10 ở K2", "Trừ Ma 3/10 ở K2"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PhaseShape(in), want) << in;
}

TEST_F(StuckTest, ABackOffCountingDownIsNoProgress) {
  auto w = Worker({}, 15);
  Sync(*w, "run_single", "bounty_only");
  // A read back-off of 60 s, counted down every step, again and again.
  for (int i = 0; i <= 15 * 60; ++i) {
    // The text runs from 60s down to 1s and starts over. Unfolded, it would still be new at 59 s,
    // which would put the stop at 959 s, beyond this loop's last report at 900 s.
    w->jsReportStep(Step("Đang chờ đọc lại Bảng Treo Thưởng (" + std::to_string(60 - i % 60) + "s)...", HuntStats(1, i)));
    if (!w->Status(0).foregroundRunning) break;
    now += seconds(1);
  }
  EXPECT_FALSE(w->Status(0).foregroundRunning);
  ASSERT_TRUE(w->Status(0).stuck);
  EXPECT_EQ(StuckLines(*w), 1);
}

TEST(ProgressMark, TickingFiguresAreLeftOut) {
  const Json a = HuntStats(3, 0), b = HuntStats(3, 7);
  // Shows first that the two inputs really differ, so the equal marks below come from leaving
  // figures out and not from equal data.
  EXPECT_NE(a, b);
  EXPECT_EQ(ProgressMark(a, SoulBeside::No), ProgressMark(b, SoulBeside::No));
  EXPECT_NE(ProgressMark(HuntStats(3, 0), SoulBeside::No), ProgressMark(HuntStats(4, 0), SoulBeside::No));

  // Gold moves with the background draws only while they run beside the job.
  const Json rich = {{"gold", 900}, {"xcds", {{"gold", 900}}}}, poor = {{"gold", 500}, {"xcds", {{"gold", 500}}}};
  // Gold is placed both at the top and inside a mode's own block. Beside the background draws it
  // has to be ignored at both depths, otherwise the equality on the next line fails.
  EXPECT_NE(ProgressMark(rich, SoulBeside::No), ProgressMark(poor, SoulBeside::No));
  EXPECT_EQ(ProgressMark(rich, SoulBeside::Yes), ProgressMark(poor, SoulBeside::Yes));
  // Lists are compared entry by entry: a quest's progress inside the board counts.
  const Json q1 = {{"quests", {{{"id", 1}, {"done", false}}}}}, q2 = {{"quests", {{{"id", 1}, {"done", true}}}}};
  // The id is the same in both lists and only the flag inside the entry differs, so comparing
  // lengths or ids would miss it.
  EXPECT_NE(ProgressMark(q1, SoulBeside::No), ProgressMark(q2, SoulBeside::No));
}

}  // namespace
}  // namespace vesk
