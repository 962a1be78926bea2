// Commands from the launcher and the batch runner, and the task the page fetches.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/null_web_view.h"

#include "launcher/config_store.h"
#include "worker/control_server.h"
#include "worker/worker_support.h"

namespace vesk {
namespace {

// Drives a GameWorker without a window or a page. Sync plays the launcher, and jsGetWorkerTask
// plays the page that comes to fetch its work.
class WorkerActionsTest : public ::testing::Test {
 protected:
  std::unique_ptr<GameWorker> Make(AccountConfig acc) {
    return std::make_unique<GameWorker>(dir.path(), "a1", std::move(acc));
  }
  // Returns the worker's answer text. An empty answer is a result of its own here: the command did
  // nothing, or has nothing to say.
  std::string Sync(GameWorker& w, const std::string& action, const std::string& mode = "") {
    WorkerSyncRequest req;
    req.action = action;
    req.mode = mode;
    return w.HandleSync(req);
  }
  TempDir dir;
};

// Covers where a queue starts. A queue holding just the background job is active with no
// foreground job. Index 1 points at the background entry, so the start moves to entry 0; index 5
// in a queue of two falls back to 0 as well.
TEST_F(WorkerActionsTest, StartQueueCases) {
  struct Case {
    const char* name;
    std::vector<std::string> queue;
    int64_t index;
    std::string mode;
    std::string wantMessage;
    RunState want;
    std::vector<std::string> wantActions;
  } cases[] = {
      {"only the background job", {"soul_vip_only"}, 0, "", "▶ Bắt đầu chạy hàng đợi (1 mục)!",
       {true, false, true, true, 0}, {"reset_all_flags"}},
      {"empty queue takes the mode", {}, 0, "bounty_only", "▶ Bắt đầu chạy hàng đợi (1 mục)!",
       {true, true, false, true, 0}, {"reset_all_flags"}},
      {"empty queue without mode", {}, 0, "", "⚠️ Chưa tick chọn công việc nào trong tab Trợ thủ!",
       {false, false, false, false, 0}, {}},
      {"index on the soul entry moves to the first other", {"xcds_only", "soul_vip_only", "bounty_only"}, 1, "",
       "▶ Bắt đầu chạy hàng đợi (3 mục)!", {true, true, true, true, 0}, {"reset_all_flags"}},
      {"index past the end restarts", {"xcds_only", "bounty_only"}, 5, "", "▶ Bắt đầu chạy hàng đợi (2 mục)!",
       {true, true, false, true, 0}, {"reset_all_flags"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own worker, since a started queue or an unfetched action would leak into
    // the next one.
    auto w = Make(TestAccount(c.queue, c.index));
    EXPECT_EQ(Sync(*w, "start_queue", c.mode), c.wantMessage);
    RunState s = StateOf(*w);
    EXPECT_EQ(s.running, c.want.running);
    EXPECT_EQ(s.foreground, c.want.foreground);
    EXPECT_EQ(s.soul, c.want.soul);
    EXPECT_EQ(s.queueActive, c.want.queueActive);
    EXPECT_EQ(s.queueIndex, c.want.queueIndex);
    // A refused start must leave no action behind, or the page would reset itself for a queue that
    // is not running.
    EXPECT_EQ(w->jsGetWorkerTask().actions, c.wantActions);
  }
}

TEST_F(WorkerActionsTest, StartQueueOnEmptyQueueRunsTheGivenModeInCfg) {
  auto w = Make(TestAccount());
  Sync(*w, "start_queue", "bounty_only");
  auto cfg = w->jsGetWorkerTask().cfg;
  EXPECT_EQ(cfg["runMode"], "bounty_only");
  EXPECT_EQ(cfg["running"], true);
  // The mode given with the command becomes the account's queue, so the run goes on as an ordinary
  // queue with one entry.
  EXPECT_EQ(w->AccountCopy().queue, std::vector<std::string>{"bounty_only"});
}

TEST_F(WorkerActionsTest, NextJobWrapsAndNeedsTwoEntries) {
  auto w = Make(TestAccount({"bounty_only", "xcds_only"}, 1));
  // Index 1 is the last of two, so the step wraps to 0. Messages count from 1, which makes it 1/2.
  EXPECT_EQ(Sync(*w, "next_job"), "⏭ Chuyển sang mục 1/2: Nhiệm vụ treo thưởng");
  EXPECT_EQ(StateOf(*w).queueIndex, 0);
  EXPECT_EQ(w->jsGetWorkerTask().actions, std::vector<std::string>{"reset_all_flags"});

  auto negative = Make(TestAccount({"bounty_only", "xcds_only", "combo"}, -5));
  // An index below zero must still land inside the queue: -5 + 1 = -4, and wrapped into 0..2 that
  // is 2, shown as 3/3. The plain % of C++ would leave -1.
  EXPECT_EQ(Sync(*negative, "next_job"), "⏭ Chuyển sang mục 3/3: Kết hợp Đại Tiêu Trừ → Treo Thưởng");

  auto single = Make(TestAccount({"bounty_only"}, 0));
  // With one entry there is nowhere to go, so the command gives no message and queues no reset
  // that would interrupt the job.
  EXPECT_EQ(Sync(*single, "next_job"), "");
  EXPECT_TRUE(single->jsGetWorkerTask().actions.empty());
}

TEST_F(WorkerActionsTest, RunSingleAndStops) {
  auto w = Make(TestAccount({"bounty_only", "xcds_only"}));
  // An unknown mode is refused before anything starts. switch_account, tested further down, treats
  // the same word differently.
  EXPECT_EQ(Sync(*w, "run_single", "dance"), "⚠️ Chế độ chạy không hợp lệ.");
  EXPECT_FALSE(StateOf(*w).running);

  Sync(*w, "start_queue");
  // The background job joins the running queue instead of replacing it: the foreground mode stays
  // bounty_only and parallelSoul tells the page to do both.
  EXPECT_EQ(Sync(*w, "run_single", "soul_vip_only"), "▶ Đã bật Xủ Quẻ VIP chạy nền song song!");
  RunState s = StateOf(*w);
  EXPECT_TRUE(s.queueActive && s.foreground && s.soul);
  auto task = w->jsGetWorkerTask();
  EXPECT_EQ(task.cfg["parallelSoul"], true);
  EXPECT_EQ(task.cfg["runMode"], "bounty_only");
  EXPECT_EQ(task.cfg["soulStartToken"], 1);
  // The queue's start was not fetched in between, so both resets are waiting and come out in the
  // order the commands were given.
  EXPECT_EQ(task.actions, (std::vector<std::string>{"reset_all_flags", "reset_soul"}));

  // Stopping the foreground job by its mode ends the queue too, since nothing would be left to
  // move it on. The background job is not touched.
  EXPECT_EQ(Sync(*w, "stop_single", "bounty_only"), "■ Đã dừng công việc chính.");
  s = StateOf(*w);
  EXPECT_TRUE(s.running && s.soul && !s.foreground && !s.queueActive);
  // With only the background job on, the bot is told to run it.
  EXPECT_EQ(w->jsGetWorkerTask().cfg["runMode"], "soul_vip_only");

  EXPECT_EQ(Sync(*w, "run_single", "merchant_only"), "▶ Bắt đầu chạy riêng: Thương Nhân Thần Bí");
  EXPECT_EQ(w->jsGetWorkerTask().cfg["sharedGoldResetToken"], 2);
  // The mirror case: the background job goes and the foreground one stays, so running remains true
  // until stop_all.
  EXPECT_EQ(Sync(*w, "stop_single", "soul_vip_only"), "■ Đã dừng Xủ Quẻ VIP chạy nền.");
  s = StateOf(*w);
  EXPECT_TRUE(s.running && s.foreground && !s.soul);
  EXPECT_EQ(Sync(*w, "stop_all"), "■ Đã tạm dừng toàn bộ Trợ thủ trên tài khoản này.");
  s = StateOf(*w);
  EXPECT_FALSE(s.running || s.foreground || s.soul || s.queueActive);
}

TEST_F(WorkerActionsTest, WindowCommandsDoNothingWithoutAWindow) {
  auto w = Make(TestAccount());
  // Three commands that need a window and one unknown word get the same quiet answer. The address
  // in the request must not be stored either, as the check on gameUrl shows.
  for (const char* action : {"reload", "navigate", "focus_window", "no_such_word"}) {
    SCOPED_TRACE(action);
    WorkerSyncRequest req;
    req.action = action;
    req.url = "http://other.example/";
    EXPECT_EQ(w->HandleSync(req), "");
  }
  EXPECT_EQ(w->AccountCopy().gameUrl, DefaultGameURL());
  EXPECT_TRUE(LogMessages(*w).empty());
}

// Counts Terminate; every other window operation does nothing.
struct TerminateCountingView : NullWebView {
  void Terminate() override { ++terminated; }
  // Atomic because the worker may call Terminate from a thread of its own while the test is
  // polling the value.
  std::atomic<int> terminated{0};
};

// The registry file is out before the window is made, so a launcher may close a worker whose
// window does not exist yet: the close must hold once the window comes.
TEST_F(WorkerActionsTest, ACloseBeforeTheWindowClosesItWhenItComes) {
  auto w = Make(TestAccount());
  EXPECT_EQ(Sync(*w, "close_window"), "Đang đóng cửa sổ game...");
  // The wish to close is remembered at once, with no window there to carry it out.
  EXPECT_TRUE(w->Closing());
  TerminateCountingView view;
  w->SetWindow(&view);
  // Waits up to 200 × 10 ms = 2 s and leaves as soon as the call arrives, so a quick machine does
  // not pay for a slow one.
  for (int i = 0; i < 200 && view.terminated == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(view.terminated, 1);
  // The view is declared after the worker and so is destroyed before it. Detaching it and then
  // ending the worker here means that no task can reach a view that is gone.
  w->SetWindow(nullptr);
  w.reset();  // waits for its tasks
}

TEST_F(WorkerActionsTest, PageWordsAreDeliveredOnce) {
  auto w = Make(TestAccount());
  EXPECT_EQ(Sync(*w, "export_items"), "📦 Đang trích xuất bảng Item & Trang bị từ bộ nhớ game...");
  EXPECT_EQ(Sync(*w, "capture_mouse"), "");
  // Both words wait for one fetch and keep their order. That fetch empties the list, so an export
  // does not run again at the page's next poll.
  EXPECT_EQ(w->jsGetWorkerTask().actions, (std::vector<std::string>{"export_items", "capture_mouse_now"}));
  auto second = w->jsGetWorkerTask();
  EXPECT_TRUE(second.actions.empty());
  // An empty list goes to the page as JSON null, not as [], so page code has to accept null here.
  EXPECT_TRUE(WorkerTaskToJson(second)["actions"].is_null());
}

TEST_F(WorkerActionsTest, AutoclickCommands) {
  auto w = Make(TestAccount());
  // Without points the start is refused and the running flag stays off.
  EXPECT_EQ(Sync(*w, "start_autoclick"),
            "⚠️ Chưa có điểm Auto Click nào (đưa chuột vào game rồi bấm F2 để thêm điểm).");
  EXPECT_FALSE(w->jsGetWorkerTask().autoclickRunning);
  AccountConfig acc = TestAccount();
  acc.autoclickPoints = {{10, 20, 500, "left"}, {30, 40, 500, "right"}};
  // A second worker, because the points arrive with the account it is made from.
  auto p = Make(acc);
  EXPECT_EQ(Sync(*p, "start_autoclick"), "🖱 Đã bật Auto Click (2 điểm).");
  auto task = p->jsGetWorkerTask();
  EXPECT_TRUE(task.autoclickRunning);
  EXPECT_EQ(task.actions, std::vector<std::string>{"reset_autoclick"});
  EXPECT_EQ(Sync(*p, "stop_autoclick"), "■ Đã dừng Auto Click.");
  EXPECT_FALSE(p->jsGetWorkerTask().autoclickRunning);
}

TEST_F(WorkerActionsTest, CfgLayersDefaultsSettingsAndRunKeys) {
  AccountConfig acc = TestAccount({"main_and_side"});
  // Turns the queue entry main_and_side into the run mode side_only: the page gets the narrower
  // mode, not the name in the queue.
  acc.settings["questMainSideMode"] = "side_only";
  // A key unknown to the defaults must come through unchanged, so that settings a page understands
  // are not lost on the way.
  acc.settings["customKey"] = 7;
  acc.goldLimit = 5000;
  auto w = Make(acc);
  WorkerSyncRequest req;
  req.action = "start_queue";
  // The password travels with the command here, not in the account record, and still has to reach
  // the page.
  req.goldPassword = "1234";
  w->HandleSync(req);
  auto cfg = w->jsGetWorkerTask().cfg;
  const SortedJson defaults = DefaultAccountSettings();
  // Account settings are laid over the defaults and do not replace them, so the page can read any
  // default key without checking for it.
  for (auto it = defaults.begin(); it != defaults.end(); ++it) EXPECT_TRUE(cfg.contains(it.key())) << it.key();
  EXPECT_EQ(cfg["customKey"], 7);
  EXPECT_EQ(cfg["runMode"], "side_only");
  EXPECT_EQ(cfg["sharedGoldLimit"], 5000);
  EXPECT_EQ(cfg["soulMaxGold"], 5000);
  EXPECT_EQ(cfg["fusionGodMaxGold"], 5000);
  EXPECT_EQ(cfg["goldPassword"], "1234");
  EXPECT_FALSE(cfg.contains("autoLoginUsername"));

  // A mode limit below the profile's stays; one above it, or none, is capped by it.
  AccountConfig own = TestAccount();
  own.goldLimit = 100000;
  own.settings["soulMaxGold"] = 2000;
  own.settings["fusionMaxGold"] = 250000;
  // Zero means no limit of its own, so it takes the profile's 100000 and not the smaller number.
  // Of the others, 2000 is below the cap and stays, while 250000 is cut to 100000.
  own.settings["fusionGodMaxGold"] = 0;
  auto capped = Make(own)->jsGetWorkerTask().cfg;
  EXPECT_EQ(capped["soulMaxGold"], 2000);
  EXPECT_EQ(capped["fusionMaxGold"], 100000);
  EXPECT_EQ(capped["fusionGodMaxGold"], 100000);

  auto noLimit = Make(TestAccount());
  auto plain = noLimit->jsGetWorkerTask().cfg;
  // Without a profile limit the default is passed on as it is. The conversion brings both sides to
  // the same JSON type for the comparison.
  EXPECT_EQ(plain["soulMaxGold"], SortedToOrdered(DefaultAccountSettings())["soulMaxGold"]);
  // The key is left out when no password is known, rather than sent empty.
  EXPECT_FALSE(plain.contains("goldPassword"));
}

// Saving the account in the launcher must not disturb a running queue. With the same length the
// running index 2 wins over the saved 0; with one entry left, 2 would be past the end, so the
// saved index is taken.
TEST_F(WorkerActionsTest, SavedAccountWhileQueueRunsKeepsRunning) {
  auto w = Make(TestAccount({"bounty_only", "xcds_only", "combo"}, 2));
  Sync(*w, "start_queue");
  struct Case {
    const char* name;
    std::vector<std::string> queue;
    int64_t newIndex;
    int64_t wantIndex;
  } cases[] = {
      {"same length keeps the running index", {"bounty_only", "xcds_only", "combo"}, 0, 2},
      {"shorter queue takes the new index", {"bounty_only"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerSyncRequest req;
    AccountConfig saved = TestAccount(c.queue, c.newIndex);
    saved.queueActive = false;
    saved.goldPassword = "pw";
    // Has no action, so this is a plain save: the record's queueActive of false must not end the
    // queue.
    req.account = saved;
    w->HandleSync(req);
    EXPECT_TRUE(StateOf(*w).queueActive);
    EXPECT_EQ(StateOf(*w).queueIndex, c.wantIndex);
    // Shows that the record was taken in and not simply ignored; only its queue state gave way to
    // the running one.
    EXPECT_EQ(w->GoldPassword(), "pw");
    // Put the old position back for the next case.
    WorkerSyncRequest restore;
    // The rows share one worker. After the short queue the length changes again, so the index 2
    // given here is taken and the next row would start from the same place.
    AccountConfig back = TestAccount({"bounty_only", "xcds_only", "combo"}, 2);
    back.queueActive = true;
    restore.account = back;
    w->HandleSync(restore);
  }
}

// Launcher commands carry the launcher's stored record, whose queueActive is usually a stale
// false; only commands that decide the queue state themselves may end a running queue.
TEST_F(WorkerActionsTest, StaleRecordWithACommandKeepsTheRunningQueue) {
  const std::vector<std::string> queue = {"bounty_only", "xcds_only", "combo"};
  struct Case {
    const char* name;
    const char* action;
    const char* mode;
    bool wantActive;
    int64_t wantIndex;
    // The mode the page is told afterwards. It shows which queue entry is in force, which the
    // index alone would not when the queue has been replaced by a single mode.
    std::string wantRunMode;
  } cases[] = {
      {"capture", "capture_mouse", "", true, 1, "xcds_only"},
      {"focus", "focus_window", "", true, 1, "xcds_only"},
      {"navigate", "navigate", "", true, 1, "xcds_only"},
      {"export", "export_gamedata", "", true, 1, "xcds_only"},
      {"auto-click stop", "stop_autoclick", "", true, 1, "xcds_only"},
      {"background job start", "run_single", "soul_vip_only", true, 1, "xcds_only"},
      {"background job stop", "stop_single", "soul_vip_only", true, 1, "xcds_only"},
      {"next job steps from the running index", "next_job", "", true, 2, "combo"},
      {"single mode replaces the queue", "run_single", "merchant_only", false, 0, "merchant_only"},
      {"stop all", "stop_all", "", false, 0, "bounty_only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at index 1, so xcds_only is running. The stale record says index 0, which makes any
    // wrong use of it show up as bounty_only.
    auto w = Make(TestAccount(queue, 1));
    Sync(*w, "start_queue");
    WorkerSyncRequest req;
    req.action = c.action;
    req.mode = c.mode;
    req.url = "http://other.example/";
    AccountConfig stale = TestAccount(queue, 0);
    stale.queueActive = false;
    req.account = stale;
    // For next_job the step must count from the running index: 1 + 1 = 2 gives combo, while the
    // record's 0 would give 1 and repeat the current job. The commands that end the queue leave
    // index 0 in place, so stop_all reports bounty_only although nothing runs.
    w->HandleSync(req);
    RunState s = StateOf(*w);
    EXPECT_EQ(s.queueActive, c.wantActive);
    EXPECT_EQ(s.queueIndex, c.wantIndex);
    EXPECT_EQ(w->jsGetWorkerTask().cfg["runMode"], c.wantRunMode);
  }
}

TEST_F(WorkerActionsTest, NextJobWritesItsIndexBack) {
  UseTestSecretKeyHome();
  AccountConfig acc = TestAccount({"bounty_only", "xcds_only"}, 0);
  {
    // The block closes this store before the worker starts. The account is saved first so that the
    // worker's write-back finds a record under its id.
    ConfigStore store(dir.path());
    store.Load();
    ASSERT_TRUE(store.UpsertAccount(acc));
  }
  auto w = Make(acc);
  Sync(*w, "start_queue");
  Sync(*w, "next_job");
  w.reset();  // waits for the write-back
  // A new store reads the file again, so the checks see what reached the disk and not what an
  // earlier object still holds.
  ConfigStore store(dir.path());
  store.Load();
  EXPECT_EQ(store.GetAccount("a1")->queueIndex, 1);
  EXPECT_TRUE(store.GetAccount("a1")->queueActive);
}

TEST_F(WorkerActionsTest, SwitchAccount) {
  auto w = Make(TestAccount({"xcds_only"}));
  Sync(*w, "start_queue");
  // Takes the queue start's reset away, so the switch has to account for the whole action list
  // checked later.
  w->jsGetWorkerTask();
  WorkerSyncRequest req;
  req.action = "switch_account";
  // Not a valid mode. Where run_single refuses it, the switch goes on with bounty_only, so a bad
  // word does not leave the next account idle.
  req.mode = "dance";
  // The spaces around the login and the character name must be gone in the status and in the task.
  req.username = "  alt7 ";
  req.password = "secret";
  req.characterName = " Hero ";
  req.url = "practice.vesk-vip.invalid/?scenario=quick";
  req.settings = Json{{"muteAudio", false}};
  EXPECT_EQ(w->HandleSync(req), "🔄 [Xoay vòng] Chuyển luồng sang tài khoản \"alt7\" (Nhiệm vụ treo thưởng)...");
  auto st = w->Status(0);
  EXPECT_EQ(st.accountName, "alt7");
  EXPECT_EQ(st.phase, "Đang chuyển đăng nhập sang alt7...");
  EXPECT_EQ(st.autoLoginUser, "alt7");
  // The old account's queue does not carry over, but a foreground job is on at once for the new
  // one.
  EXPECT_FALSE(st.queueActive);
  EXPECT_TRUE(st.foregroundRunning);
  EXPECT_EQ(st.activeMode, "bounty_only");
  auto task = w->jsGetWorkerTask();
  // A single action replaces the usual reset: the page is to log in afresh, using the login
  // details that come in the same cfg.
  EXPECT_EQ(task.actions, std::vector<std::string>{"switch_account_reload"});
  EXPECT_EQ(task.cfg["autoLoginUsername"], "alt7");
  EXPECT_EQ(task.cfg["autoLoginPassword"], "secret");
  EXPECT_EQ(task.cfg["preferredCharacterName"], "Hero");
  // Settings sent with the command apply to the new account's cfg.
  EXPECT_EQ(task.cfg["muteAudio"], false);
  EXPECT_FALSE(task.cfg.contains("goldPassword"));
  EXPECT_EQ(w->AccountCopy().gameUrl, NormalizeGameURL("practice.vesk-vip.invalid/?scenario=quick"));
  // The password never reaches the log.
  for (const auto& m : LogMessages(*w)) EXPECT_EQ(m.find("secret"), std::string::npos);
}

TEST(WorkerSyncHttp, AnswersByMethodAndBody) {
  TempDir dir;
  // One worker serves all the rows. The check after the loop relies on this: the last row's
  // command must have reached the worker, not merely been answered.
  GameWorker w(dir.path(), "a1", TestAccount({"bounty_only"}));
  struct Case {
    const char* name;
    const char* method;
    const char* body;
    int wantStatus;
    // Left empty where the wording is not fixed. For those 400 answers the test asks only that
    // some explanation is given.
    std::string wantBody;
  } cases[] = {
      {"GET refused", "GET", "", 405, "POST only"},
      {"not JSON", "POST", "{", 400, ""},
      {"wrong type", "POST", R"({"action":5})", 400, ""},
      {"unknown command is fine", "POST", R"({"action":"dance"})", 200, "{\"message\":\"\",\"ok\":true}\n"},
      {"command", "POST", R"({"action":"start_queue"})", 200,
       "{\"message\":\"▶ Bắt đầu chạy hàng đợi (1 mục)!\",\"ok\":true}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An unknown command is still a well-formed request, so it gets 200 with an empty message; 400
    // is for a body that cannot be read into a request. The expected text pins the key order and
    // the final newline.
    auto a = handleHTTPSync(w, c.method, c.body);
    EXPECT_EQ(a.status, c.wantStatus);
    if (!c.wantBody.empty()) {
      EXPECT_EQ(a.body, c.wantBody);
    }
    if (c.wantStatus == 400) {
      EXPECT_FALSE(a.body.empty());
    }
  }
  EXPECT_TRUE(StateOf(w).foreground);
}

}  // namespace
}  // namespace vesk
