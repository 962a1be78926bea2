// The memory cap: a window above its account's cap is reloaded once, at the first step report
// that says a reload is safe, and never without a cap.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/null_web_view.h"

#include <sys/wait.h>
#include <unistd.h>

#include "platform/process_memory.h"
#include "worker/worker_support.h"

namespace vesk {
namespace {

// Runs dispatched tasks at once and records the scripts evaluated in the page.
struct ScriptRecordingView : NullWebView {
  void Evaluate(const std::string& script) override { scripts.push_back(script); }
  void Dispatch(std::function<void()> task) override { task(); }
  std::vector<std::string> scripts;
};

// The phase text is the same in every report built here, so a difference in the outcome comes from
// the two flags.
std::string Report(bool reloadSafe, bool inWorld = true) {
  return DumpJson(Json{{"inWorld", inWorld}, {"phase", "Treo Thưởng: đang săn quái"}, {"reloadSafe", reloadSafe}});
}

// rfind with position 0 can match only at the very start, so a line that merely contains the
// prefix further on is not counted.
int CountLines(GameWorker& w, const std::string& prefix) {
  int n = 0;
  for (const auto& m : LogMessages(w)) n += m.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class MemoryCapTest : public ::testing::Test {
 protected:
  // The worker gets raw access to view and now, both owned by the fixture, so it must not outlive
  // the test body.
  std::unique_ptr<GameWorker> Make(int64_t capMb) {
    AccountConfig acc = TestAccount({"bounty_only"});
    acc.ramLimitMb = capMb;
    auto w = std::make_unique<GameWorker>(dir.path(), "a1", acc);
    // The lambda reads now at each call, so adding to now moves the worker's time on without
    // sleeping.
    w->SetClock([this] { return now; });
    w->SetWindow(&view);
    return w;
  }
  void TearDown() override {}
  TempDir dir;
  ScriptRecordingView view;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
};

TEST_F(MemoryCapTest, AboveTheCapWaitsForASafeReportThenReloadsOnce) {
  auto w = Make(250);
  // 312 is above the cap of 250, but the figure alone reloads nothing; it waits for a step report.
  w->NoteMemoryFigure(312);
  w->jsReportStep(Report(false));
  // A reloadSafe flag is not enough by itself: with inWorld false the reload still waits.
  w->jsReportStep(Report(true, /*inWorld=*/false));
  EXPECT_TRUE(view.scripts.empty()) << "a fight, a purchase or the login screen is no point to reload at";

  // This is the first report with both flags true, so it releases the waiting reload.
  w->jsReportStep(Report(true));
  EXPECT_EQ(view.scripts, std::vector<std::string>{"location.reload()"});
  auto logs = LogMessages(*w);
  EXPECT_NE(std::find(logs.begin(), logs.end(), "♻️ [RAM] Cửa sổ dùng 312 MB > giới hạn 250 MB, tải lại trang"), logs.end());

  // The fresh page is left to settle: neither its next reports nor a high figure soon after
  // reload it again.
  w->jsReportStep(Report(true));
  // 400 is above the cap and the report is safe, yet the count stays at 1 because only three
  // minutes have passed since the reload.
  now += std::chrono::minutes(3);
  w->NoteMemoryFigure(400);
  w->jsReportStep(Report(true));
  EXPECT_EQ(view.scripts.size(), 1u);
  EXPECT_EQ(CountLines(*w, "♻️ [RAM]"), 1);

  // The time since the first reload is now the minimum gap plus the earlier three minutes, so a
  // new high figure may reload again.
  now += MEMORY_RELOAD_MIN_GAP;
  w->NoteMemoryFigure(401);
  w->jsReportStep(Report(true));
  EXPECT_EQ(view.scripts.size(), 2u);
  EXPECT_EQ(CountLines(*w, "♻️ [RAM]"), 2);
  // Detaches the view before the worker is destroyed at the end of the test.
  w->SetWindow(nullptr);
}

TEST_F(MemoryCapTest, NoReloadWithoutCapOrUnderIt) {
  struct Case {
    const char* name;
    int64_t cap;
    std::vector<int64_t> figures;
  };
  // The cap must be exceeded, so 250 against 250 does nothing. In the last case 312 sets up a
  // reload and the later 240 cancels it before the safe report comes.
  for (const auto& c : {Case{"no cap", 0, {5000}}, Case{"at the cap", 250, {250}},
                        Case{"back under the cap before a safe point", 250, {312, 240}}}) {
    SCOPED_TRACE(c.name);
    // The cases share one view, so scripts left by an earlier case would be blamed on this one.
    view.scripts.clear();
    auto w = Make(c.cap);
    for (auto mb : c.figures) {
      w->NoteMemoryFigure(mb);
      // An unsafe report keeps 312 from reloading at once, which leaves room for the next figure
      // to withdraw it.
      w->jsReportStep(Report(false));
    }
    w->jsReportStep(Report(true));
    EXPECT_TRUE(view.scripts.empty());
    EXPECT_EQ(CountLines(*w, "♻️ [RAM]"), 0);
    w->SetWindow(nullptr);
  }
}

TEST_F(MemoryCapTest, ACapTakenAwayDropsAWaitingReload) {
  auto w = Make(250);
  w->NoteMemoryFigure(312);
  WorkerSyncRequest req;
  req.account = w->AccountCopy();
  // Only the cap differs from the worker's current account, so the sync can drop the reload for no
  // other reason.
  req.account->ramLimitMb = 0;
  w->HandleSync(req);
  w->jsReportStep(Report(true));
  EXPECT_TRUE(view.scripts.empty());
  w->SetWindow(nullptr);
}

// The page's gold ledger goes back to a reloaded page; a new job starts a new one.
TEST_F(MemoryCapTest, TheGoldLedgerOutlivesAReload) {
  auto w = Make(250);
  // The 1200 reported here comes back in the task's cfg as sharedGoldSpentCarry, which is how a
  // page that has lost its own state gets the sum again.
  w->jsReportStep(DumpJson(Json{{"inWorld", true}, {"phase", "x"}, {"sharedGoldSpent", 1200}}));
  EXPECT_EQ(w->jsGetWorkerTask().cfg["sharedGoldSpentCarry"], 1200);
  WorkerSyncRequest req;
  req.action = "start_queue";
  w->HandleSync(req);
  EXPECT_EQ(w->jsGetWorkerTask().cfg["sharedGoldSpentCarry"], 0);
  w->SetWindow(nullptr);
}

TEST(ProcessMemory, CountsTheChildrenOfAProcess) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must never return into the test runner, or the remaining tests would run twice. It
  // sleeps until the parent kills it.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  // The result is taken while the child lives, and the child is killed and reaped before the first
  // ASSERT on it, since a failing ASSERT leaves the function and would skip the cleanup.
  auto mem = DescendantsMemory(static_cast<int64_t>(::getpid()));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(mem.has_value()) << mem.error().message;
  EXPECT_GE(mem->processes, 1);
  EXPECT_GT(mem->pssKb, 0);

  // The child has been reaped, so its id has no descendants. That counts as a successful answer
  // with zero processes, not as an error.
  auto none = DescendantsMemory(static_cast<int64_t>(child));  // gone: nothing below it
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->processes, 0);
}

}  // namespace
}  // namespace vesk
