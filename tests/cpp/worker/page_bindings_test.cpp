// The page-side functions: auto-click points, replay switch, page log lines and export files.
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/file_util.h"
#include "launcher/config_store.h"
#include "worker/worker_support.h"

namespace vesk {
namespace {

class PageBindingsTest : public ::testing::Test {
 protected:
  // Runs before each test body, so the key home is in place before a store or worker is built.
  void SetUp() override { UseTestSecretKeyHome(); }
  TempDir dir;
};

TEST_F(PageBindingsTest, CapturedPointsGetTheClampedWaitAndReachTheFile) {
  // A wait that is too low becomes 1000 and not the nearest accepted value: 10 turns into 1000,
  // while 250 is kept. Above the top, 5000000 is cut to 3600000.
  struct Case {
    int64_t defaultWait;
    int64_t wantWait;
  } cases[] = {{10, 1000}, {5000000, 3600000}, {250, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaultWait);
    AccountConfig acc = TestAccount();
    // The id must match the one given to the worker, because the saved points are looked up under
    // "a1" at the end.
    acc.id = "a1";
    acc.autoclickDefaultWaitMs = c.defaultWait;
    {
      // The inner block ends this store's life before the worker starts, so the two do not
      // overlap.
      ConfigStore store(dir.path());
      store.Load();
      ASSERT_TRUE(store.UpsertAccount(acc));
    }
    auto w = std::make_unique<GameWorker>(dir.path(), "a1", acc);
    // The horizontal value is rounded to three decimals, 12.34567 to 12.346, and the vertical 150
    // is limited to 100.
    ASSERT_TRUE(w->jsCaptureF2(12.34567, 150));
    auto pts = w->AccountCopy().autoclickPoints;
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].waitMs, c.wantWait);
    EXPECT_DOUBLE_EQ(pts[0].xPct, 12.346);
    EXPECT_DOUBLE_EQ(pts[0].yPct, 100);
    // The log rounds further than the stored point does: 12.346 is shown as 12.3 and 100 as 100.0.
    EXPECT_EQ(LogMessages(*w).back(), "🖱 [Auto Click] Đã lưu điểm #1 (F2): ngang 12.3%, dọc 100.0%, chờ " +
                                          std::to_string(c.wantWait) + "ms.");
    // The worker is gone before a new store reads the folder, so the point found there came from
    // disk and not from memory.
    w.reset();
    ConfigStore store(dir.path());
    store.Load();
    EXPECT_EQ(store.GetAccount("a1")->autoclickPoints.size(), 1u);
  }
}

TEST_F(PageBindingsTest, ToggleAndClearReplay) {
  auto w = std::make_unique<GameWorker>(dir.path(), "a1", TestAccount());
  // With no points the switch refuses to start and answers with a hint; two captures later the
  // same call starts the replay.
  Json r = w->jsToggleAutoclick();
  EXPECT_EQ(r, (Json{{"running", false},
                     {"count", 0},
                     {"message", "⚠️ [Auto Click] Cửa sổ này chưa có điểm nào — di chuột vào nút cần bấm rồi nhấn F2 "
                                 "trước!"}}));
  w->jsCaptureF2(10, 10);
  w->jsCaptureF2(20, 20);
  r = w->jsToggleAutoclick();
  EXPECT_EQ(r["running"], true);
  EXPECT_EQ(r["message"], "▶ [Auto Click] Đã bật Auto Click (2 điểm) riêng cửa sổ này (F3)!");
  // Starting the replay also queues an action for the page, which it receives with its next task.
  EXPECT_EQ(w->jsGetWorkerTask().actions, std::vector<std::string>{"reset_autoclick"});
  r = w->jsToggleAutoclick();
  EXPECT_EQ(r["running"], false);
  EXPECT_EQ(r["message"], "■ [Auto Click] Đã dừng Auto Click riêng cửa sổ này (F3).");

  // The replay is switched on again so that clearing has something to stop: afterwards both the
  // points and the running flag must be gone.
  w->jsToggleAutoclick();
  EXPECT_EQ(w->jsClearAutoclick(), (Json{{"cleared", 2}}));
  EXPECT_EQ(LogMessages(*w).back(), "🗑 [Auto Click] Đã xóa hết 2 điểm của cửa sổ này (F1).");
  auto task = w->jsGetWorkerTask();
  EXPECT_FALSE(task.autoclickRunning);
  // A cleared list reaches the page as JSON null, not as an empty array.
  EXPECT_TRUE(WorkerTaskToJson(task)["autoclickPoints"].is_null());
}

TEST_F(PageBindingsTest, PageLogLine) {
  AccountConfig acc = TestAccount();
  // One point is needed here, since the switch does not start on an empty list.
  acc.autoclickPoints = {{1, 1, 100, "left"}};
  GameWorker w(dir.path(), "a1", acc);
  w.jsToggleAutoclick();
  size_t before = LogMessages(w).size();
  // The true flag stops the replay even though the text is blank; the blank text itself adds no
  // log line.
  w.jsAutoclickLog("   ", true);
  EXPECT_FALSE(w.jsGetWorkerTask().autoclickRunning);
  EXPECT_EQ(LogMessages(w).size(), before);
  // The leading space survives, so blank text is dropped but other text is logged untrimmed.
  w.jsAutoclickLog(" 🖱 bấm #1", false);
  EXPECT_EQ(LogMessages(w).back(), " 🖱 bấm #1");
}

TEST_F(PageBindingsTest, ExportKinds) {
  GameWorker w(dir.path(), "a1", TestAccount());
  // The kind becomes part of a file name. Underscore, hyphen and digit pass; a slash, dots and a
  // non-ASCII letter are refused.
  struct Case {
    const char* kind;
    bool ok;
  } cases[] = {{"item_templates", true}, {"all-gamedata2", true}, {"../escape", false},
               {"a/b", false},           {"..", false},          {"tên", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto r = w.jsSaveExport(c.kind, "{\"x\":1}");
    EXPECT_EQ(bool(r), c.ok);
    if (r) {
      std::filesystem::path p(*r);
      EXPECT_TRUE(p.is_absolute());
      // The comparison uses the normalised absolute folder, so a returned path that still held a
      // ".." would not match.
      EXPECT_EQ(p.parent_path(), std::filesystem::absolute(dir / "exports").lexically_normal());
      std::string name = p.filename().string();
      EXPECT_EQ(name.rfind(std::string("vesk_") + c.kind + "_", 0), 0u) << name;
      // For "item_templates" this is 5 + 14 + 1 + 15 + 5 = 40 characters; the length is checked
      // because the part after the kind varies.
      EXPECT_EQ(name.size(), std::string("vesk_").size() + strlen(c.kind) + 1 + 15 + 5) << name;
      EXPECT_EQ(*ReadFile(*r), "{\"x\":1}");
      EXPECT_EQ(LogMessages(w).back(), "📦 [Xuất dữ liệu] Đã lưu thành công tại: " + *r);
    }
  }
  // Only the two good kinds wrote anything, and nothing left the exports folder.
  int files = 0;
  // The walk starts one level above exports, which is where "../escape" would have landed.
  for (auto& e : std::filesystem::recursive_directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST_F(PageBindingsTest, ExportWriteErrorIsLoggedAndAnswered) {
  GameWorker w(dir.path(), "a1", TestAccount());
  // A plain file named exports makes it impossible to create the folder, so the write fails
  // whatever the user's permissions are.
  ASSERT_TRUE(WriteFileAtomic(dir / "exports", "a file where the folder should be"));
  auto r = w.jsSaveExport("item_templates", "{}");
  // The failure goes two ways: the caller gets an error and the log gets a line starting with the
  // same mark and wording.
  EXPECT_FALSE(r);
  EXPECT_EQ(LogMessages(w).back().rfind("❌ [Xuất dữ liệu] Lỗi ghi file: ", 0), 0u);
}

}  // namespace
}  // namespace vesk
