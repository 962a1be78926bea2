// Notifications in a running launcher: the settings routes and their file member, the masked
// address in the state, the test button's route, the desktop switches, and events seen through
// the poll pass from a stand-in worker.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "launcher/api_fixture.h"
#include "launcher/notify_settings.h"
#include "support/webhook_receiver.h"

namespace vesk {
namespace {

using namespace vesk::testing;

const std::string MASK = "\u2022\u2022\u2022\u2022\u2022\u2022";

bool LogsHave(InProcessLauncher& l, const std::string& part) {
  for (const auto& e : l.s.store->GetLogs(0, ""))
    if (e.message.find(part) != std::string::npos) return true;
  return false;
}

TEST(NotifyApi, SaveKeepsTheFileAndShowsOnlyAMaskedAddress) {
  WebhookReceiver rx;
  InProcessLauncher l(/*pollLoop=*/false, {}, [](ConfigStore& store) {
    // Members this version does not know, in the file and inside its own member.
    ASSERT_TRUE(store.SetTopLevelJson("futureKey", Json{{"x", 1}}));
    ASSERT_TRUE(store.SetTopLevelJson("notify", Json{{"quietHours", "22-7"}}));
  });
  const std::string url = rx.Url("/hook?token=s3cret");

  struct Refused {
    const char* text;
    const char* error;
  };
  for (const Refused r : {Refused{"http://hooks.example.com/x", "chỉ được gửi tới chính máy này"},
                          Refused{"file:///etc/passwd", "không hợp lệ"}}) {
    SCOPED_TRACE(r.text);
    Json res = l.PostJson("/api/notify/save", {{"webhookUrl", r.text}});
    EXPECT_EQ(res["ok"], false);
    EXPECT_NE(JsonString(res, "error").find(r.error), std::string::npos) << DumpJson(res);
  }
  EXPECT_EQ(StoredWebhookAddress(*l.s.store), "");

  Json saved = l.PostJson("/api/notify/save", {{"webhookUrl", "  " + url + " "}});
  EXPECT_EQ(saved["ok"], true) << DumpJson(saved);
  EXPECT_EQ(saved["notify"]["webhookUrl"], rx.Url("/hook?") + MASK);
  EXPECT_EQ(saved["notify"]["enabled"], true);
  Json state = l.State();
  EXPECT_EQ(state["notify"]["webhookUrl"], rx.Url("/hook?") + MASK);
  EXPECT_EQ(DumpJson(state).find("s3cret"), std::string::npos);

  auto file = ParseJson(*ReadFile(l.s.store->QueuePath()));
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["notify"]["webhookUrl"], url);
  EXPECT_EQ((*file)["notify"]["quietHours"], "22-7");
  EXPECT_EQ((*file)["futureKey"]["x"], 1);
  // A new store (the next launcher) reads it back.
  EXPECT_EQ(StoredWebhookAddress(*NewConfigStore(l.dir.path())), url);

  // The interface sends back what it was shown: the stored address stays.
  EXPECT_EQ(l.PostJson("/api/notify/save", {{"webhookUrl", rx.Url("/hook?") + MASK}})["ok"], true);
  EXPECT_EQ(StoredWebhookAddress(*l.s.store), url);

  // The test button: one message to the stored address, answered at once.
  Json tested = l.PostJson("/api/notify/test", {{"webhookUrl", rx.Url("/hook?") + MASK}});
  EXPECT_EQ(tested["ok"], true) << DumpJson(tested);
  ASSERT_EQ(rx.Count(), 1u);
  EXPECT_EQ(rx.Got()[0].query, "token=s3cret");
  EXPECT_EQ(JsonString(*ParseJson(rx.Got()[0].body), "event"), "test");
  rx.Script({500});
  Json failed = l.PostJson("/api/notify/test", Json::object());
  EXPECT_EQ(failed["ok"], false);
  EXPECT_NE(JsonString(failed, "error").find("mã HTTP 500"), std::string::npos) << DumpJson(failed);

  for (const auto& e : l.s.store->GetLogs(0, "")) EXPECT_EQ(e.message.find("s3cret"), std::string::npos) << e.message;
  EXPECT_TRUE(LogsHave(l, "Đã lưu webhook " + rx.Url("/hook") + "."));
  auto logFile = ReadFile(l.s.store->LogPath());
  ASSERT_TRUE(logFile);
  EXPECT_NE(logFile->find("Đã lưu webhook"), std::string::npos);
  EXPECT_EQ(logFile->find("s3cret"), std::string::npos);

  // Empty turns it off.
  Json off = l.PostJson("/api/notify/save", {{"webhookUrl", ""}});
  EXPECT_EQ(off["notify"]["enabled"], false);
  EXPECT_EQ(StoredWebhookAddress(*l.s.store), "");
  EXPECT_TRUE(LogsHave(l, "Đã tắt thông báo webhook"));
}

// A receiver that keeps its key as the last path segment: the state and the log show it masked,
// and the masked form sent back by the save or the test button means the stored address.
TEST(NotifyApi, AKeyInTheLastPathSegmentIsMaskedAndTheMaskKeepsIt) {
  WebhookReceiver rx;
  InProcessLauncher l(/*pollLoop=*/false);
  const std::string key = "Zk3v9QpL0aWm7RtY2xUe";
  const std::string url = rx.Url("/api/webhooks/42/" + key);
  const std::string shown = rx.Url("/api/webhooks/42/") + MASK;
  Json saved = l.PostJson("/api/notify/save", {{"webhookUrl", url}});
  ASSERT_EQ(saved["ok"], true) << DumpJson(saved);
  EXPECT_EQ(saved["notify"]["webhookUrl"], shown);
  EXPECT_EQ(l.State()["notify"]["webhookUrl"], shown);

  EXPECT_EQ(l.PostJson("/api/notify/save", {{"webhookUrl", shown}})["ok"], true);
  EXPECT_EQ(StoredWebhookAddress(*l.s.store), url);
  Json tested = l.PostJson("/api/notify/test", {{"webhookUrl", shown}});
  EXPECT_EQ(tested["ok"], true) << DumpJson(tested);
  ASSERT_EQ(rx.Count(), 1u);
  EXPECT_EQ(rx.Got()[0].path, "/api/webhooks/42/" + key);

  EXPECT_EQ(DumpJson(l.State()).find(key), std::string::npos);
  EXPECT_EQ(DumpJson(tested).find(key), std::string::npos);
  for (const auto& e : l.s.store->GetLogs(0, "")) EXPECT_EQ(e.message.find(key), std::string::npos) << e.message;
  auto logFile = ReadFile(l.s.store->LogPath());
  ASSERT_TRUE(logFile);
  EXPECT_NE(logFile->find("Đã lưu webhook " + shown), std::string::npos);
  EXPECT_EQ(logFile->find(key), std::string::npos);
}

// A receiver that never answers holds one test, on the sender's thread: more presses meanwhile
// answer at once that one is under way, the state keeps answering, and the held test ends at its
// time-out, after which the button works again.
TEST(NotifyApi, ATestToASilentReceiverHoldsNothingElse) {
  WebhookReceiver rx;
  rx.Hold(true);
  NotifierOptions opt;
  opt.sender.testTimeout = std::chrono::seconds(3);
  InProcessLauncher l(/*pollLoop=*/false, opt);
  ASSERT_EQ(l.PostJson("/api/notify/save", {{"webhookUrl", rx.Url()}})["ok"], true);
  Json first;
  std::atomic<bool> firstDone{false};
  std::thread held([&] {
    first = l.PostJson("/api/notify/test", Json::object());
    firstDone = true;
  });
  ASSERT_TRUE(rx.WaitFor(1));

  std::vector<Json> presses(40);
  std::vector<std::thread> pressing;
  for (auto& answer : presses)
    pressing.emplace_back([&l, &answer] { answer = l.PostJson("/api/notify/test", Json::object()); });
  for (int i = 0; i < 5; ++i) {
    auto state = l.Post("/api/state", "{}");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
  }
  for (auto& t : pressing) t.join();
  EXPECT_FALSE(firstDone) << "the state and the presses waited for the held test";
  for (const auto& answer : presses) {
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "Đang gửi thử, vui lòng chờ...");
  }
  EXPECT_EQ(rx.Count(), 1u);

  held.join();
  EXPECT_EQ(first["ok"], false);
  EXPECT_NE(JsonString(first, "error").find("thất bại"), std::string::npos) << DumpJson(first);
  EXPECT_TRUE(LogsHave(l, "⚠️ [Thông báo] Gửi thử tới"));
  rx.Hold(false);
  Json again = l.PostJson("/api/notify/test", Json::object());
  EXPECT_EQ(again["ok"], true) << DumpJson(again);
  EXPECT_EQ(rx.Count(), 2u);
}

// The poll pass hands the notifier what a worker reports: log lines relayed after its first
// answer, and rises of its stuck count.
TEST(NotifyApi, WorkerEventsThroughThePollPass) {
  WebhookReceiver rx;
  InProcessLauncher l(/*pollLoop=*/true);
  ASSERT_EQ(l.PostJson("/api/notify/save", {{"webhookUrl", rx.Url()}})["ok"], true);
  Json status = WorkerStatusJson("1", "Đang chạy");
  l.SetStatus("1", status);
  // History from before this launcher: not news.
  Json logs = Json::array({Json{{"seq", 1}, {"time", "09:00:00"},
                                {"message", "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!"}}});
  l.SetLogs("1", logs);
  l.StartStandIn("1");
  ASSERT_TRUE(Eventually([&] { return LogsHave(l, "✅ [Hàng đợi]"); }, 30s));

  logs.push_back(Json{{"seq", 2}, {"time", "09:10:00"},
                      {"message", "⛔ [Vàng chung] Không gửi lệnh mua sách tốn 300 vàng: sổ chung profile đã đặt chỗ/chi 200/400 vàng."}});
  l.SetLogs("1", logs);
  ASSERT_TRUE(rx.WaitFor(1));
  status["stuck"] = Json{{"count", 1}, {"job", "Treo Thưởng"}, {"phase", "chờ hộp thoại NPC mở"}, {"at", 5}};
  l.SetStatus("1", status);
  ASSERT_TRUE(rx.WaitFor(2));
  // Later passes see the same count: nothing more.
  const auto seenAt = l.Requests("1", "/status").size();
  ASSERT_TRUE(Eventually([&] { return l.Requests("1", "/status").size() >= seenAt + 2; }, 30s));
  ASSERT_TRUE(l.s.notifier->Sender().WaitIdle(15s));
  auto got = rx.Got();
  ASSERT_EQ(got.size(), 2u);
  auto first = ParseJson(got[0].body), second = ParseJson(got[1].body);
  EXPECT_EQ((*first)["event"], "gold_limit");
  EXPECT_EQ((*first)["account"], "Acc 1");
  EXPECT_EQ((*second)["event"], "stuck");
  EXPECT_EQ((*second)["accountId"], "1");
  EXPECT_EQ((*second)["text"], "⛔ Việc \"Treo Thưởng\" đã bị dừng vì không tiến triển: chờ hộp thoại NPC mở");
}

// The desktop switches: off unless stored, one kind changed per request, every other key of the
// member (and kinds this version does not know) kept, malformed bodies refused.
TEST(NotifyApi, DesktopSwitchesAreStoredAndKept) {
  InProcessLauncher l(/*pollLoop=*/false, {}, [](ConfigStore& store) {
    ASSERT_TRUE(store.SetTopLevelJson(
        "notify", Json{{"quietHours", "22-7"}, {"desktop", {{"stuck", true}, {"someday_kind", true}}}}));
  });
  const Json initial = l.State()["notify"]["desktop"];
  EXPECT_EQ(initial, (Json{{"queue_done", false}, {"batch_done", false}, {"stuck", true}, {"login_failed", false},
                           {"gold_limit", false}}));

  Json changed = l.PostJson("/api/notify/desktop", {{"desktop", {{"queue_done", true}, {"stuck", false}, {"unknown", 1}}}});
  EXPECT_EQ(changed["ok"], true) << DumpJson(changed);
  EXPECT_EQ(changed["notify"]["desktop"]["queue_done"], true);
  EXPECT_EQ(changed["notify"]["desktop"]["stuck"], false);
  EXPECT_EQ(l.PostJson("/api/notify/desktop", {{"desktop", {{"gold_limit", true}}}})["ok"], true);
  EXPECT_EQ(l.State()["notify"]["desktop"]["queue_done"], true);
  EXPECT_EQ(l.s.notifier->DesktopEvents(), (std::set<NotifyEvent>{NotifyEvent::QueueDone, NotifyEvent::GoldLimit}));

  struct Bad {
    const char* name;
    const char* body;
  };
  for (const Bad b : {Bad{"not an object", R"({"desktop":"stuck"})"}, Bad{"not a switch", R"({"desktop":{"stuck":"yes"}})"},
                      Bad{"not JSON", "{desktop"}}) {
    SCOPED_TRACE(b.name);
    auto res = l.Post("/api/notify/desktop", b.body);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
  }
  EXPECT_EQ(l.s.notifier->DesktopEvents(), (std::set<NotifyEvent>{NotifyEvent::QueueDone, NotifyEvent::GoldLimit}));

  // A webhook saved afterwards keeps the switches; the next launcher starts with them.
  WebhookReceiver rx;
  ASSERT_EQ(l.PostJson("/api/notify/save", {{"webhookUrl", rx.Url()}})["ok"], true);
  auto file = ParseJson(*ReadFile(l.s.store->QueuePath()));
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["notify"]["quietHours"], "22-7");
  EXPECT_EQ((*file)["notify"]["desktop"],
            (Json{{"stuck", false}, {"someday_kind", true}, {"queue_done", true}, {"gold_limit", true}}));
  auto next = MakeLauncherNotifier(NewConfigStore(l.dir.path()), {});
  EXPECT_EQ(next->DesktopEvents(), (std::set<NotifyEvent>{NotifyEvent::QueueDone, NotifyEvent::GoldLimit}));
  EXPECT_EQ(next->Address(), rx.Url());
}

// A stuck job seen by the poll pass reaches the interface windows as one "notify" event and in
// the state's recent list; the next stop within the gap reaches neither.
TEST(NotifyApi, DesktopNotificationsThroughThePollPass) {
  InProcessLauncher l(/*pollLoop=*/true);
  ASSERT_EQ(l.PostJson("/api/notify/desktop", {{"desktop", {{"stuck", true}}}})["ok"], true);
  EventReader events(l.s.port, l.s.token);
  Json status = WorkerStatusJson("1", "Đang chạy");
  l.SetStatus("1", status);
  l.StartStandIn("1");
  ASSERT_TRUE(Eventually([&] { return l.HasWorker("1"); }, 30s));
  for (int64_t count : {1, 2}) {
    status["stuck"] = Json{{"count", count}, {"job", "Treo Thưởng"}, {"phase", "chờ hộp thoại NPC mở"}, {"at", 5}};
    l.SetStatus("1", status);
    if (count == 1) {
      ASSERT_TRUE(events.WaitFor("notify", 0, 30s));
    }
    const auto seenAt = l.Requests("1", "/status").size();
    ASSERT_TRUE(Eventually([&] { return l.Requests("1", "/status").size() >= seenAt + 2; }, 30s));
  }
  std::vector<Json> told;
  for (const auto& m : events.Messages())
    if (JsonString(m, "type") == "notify") told.push_back(m["notify"]);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0]["event"], "stuck");
  EXPECT_EQ(told[0]["account"], "Acc 1");
  EXPECT_EQ(told[0]["accountId"], "1");
  Json notify = l.State()["notify"];
  EXPECT_EQ(notify["recent"], Json::array({told[0]}));
  EXPECT_EQ(notify["run"], told[0]["run"]);
  EXPECT_EQ(notify["enabled"], false);  // no webhook: the desktop alone was told
}

}  // namespace
}  // namespace vesk
