// Webhook notifications against a real loopback receiver: which addresses are accepted and how
// they are shown, which log lines are events, delivery, retries on a test clock, the queue
// bound, HTTPS certificate checks, stuck jobs from worker statuses, and the desktop
// notifications that share the webhook's gap.
#include "launcher/notifier.h"

#include <regex>

#include <gtest/gtest.h>

#include "core/json.h"
#include "launcher/webhook_address.h"
#include "support/temp_dir.h"
#include "support/update_site.h"
#include "support/webhook_receiver.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using namespace vesk::testing;

TEST(WebhookAddress, AcceptsHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // empty: accepted; else a part of the message
  };
  const Case cases[] = {
      {"https anywhere", "https://hooks.example.com/x/y?token=abc", ""},
      {"https with port", "HTTPS://hooks.example.com:8443/x", ""},
      {"http to 127.0.0.1", "http://127.0.0.1:9000/hook", ""},
      {"http to localhost", "http://localhost/hook", ""},
      {"http to ::1", "http://[::1]:9000/hook", ""},
      {"http elsewhere", "http://hooks.example.com/hook", "chỉ được gửi tới chính máy này"},
      {"http to a private address", "http://192.168.1.5/hook", "chỉ được gửi tới chính máy này"},
      {"other scheme", "ftp://example.com/x", "không hợp lệ"},
      {"no scheme", "hooks.example.com/x", "không hợp lệ"},
      {"credentials in the address", "https://user:pw@example.com/x", "không hợp lệ"},
      {"spaces", "https://example.com/a b", "khoảng trắng"},
      {"bad port", "https://example.com:99999/x", "không hợp lệ"},
      {"empty", "", "Chưa nhập"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ParseWebhookAddress(c.text);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(r) << (r ? "" : r.error().message);
    } else {
      // Fatal, because an accepted address has no error to read below.
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message.find(c.error), std::string::npos) << r.error().message;
    }
  }
}

TEST(WebhookAddress, LogsAndAnswersNeverShowTheQueryOrAKeyInThePath) {
  struct Case {
    const char* text;
    const char* logForm;
    const char* masked;
  };
  const Case cases[] = {
      {"https://hooks.example.com/api/x?token=s3cret&a=1", "https://hooks.example.com/api/x",
       "https://hooks.example.com/api/x?\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"https://hooks.example.com:8443/p", "https://hooks.example.com:8443/p", "https://hooks.example.com:8443/p"},
      {"http://127.0.0.1:9000?key=k#frag", "http://127.0.0.1:9000/", "http://127.0.0.1:9000?\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"https://discord.example/api/webhooks/1234567/AbCdEfGhIjKlMnOpQrStUvWxYz_-0123",
       "https://discord.example/api/webhooks/1234567/\u2022\u2022\u2022\u2022\u2022\u2022",
       "https://discord.example/api/webhooks/1234567/\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"https://h.example/hooks/0123456789abcdef?x=1", "https://h.example/hooks/\u2022\u2022\u2022\u2022\u2022\u2022",
       "https://h.example/hooks/\u2022\u2022\u2022\u2022\u2022\u2022?\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"https://h.example/0123456789abcdef#top", "https://h.example/\u2022\u2022\u2022\u2022\u2022\u2022",
       "https://h.example/\u2022\u2022\u2022\u2022\u2022\u2022#top"},
      // Short segments are words of the address, not keys; a long host is no path at all.
      {"https://h.example/0123456789abcde", "https://h.example/0123456789abcde", "https://h.example/0123456789abcde"},
      {"https://a-rather-long-host-name.example", "https://a-rather-long-host-name.example/",
       "https://a-rather-long-host-name.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WebhookLogForm(c.text), c.logForm);
    EXPECT_EQ(MaskedWebhookAddress(c.text), c.masked);
  }
}

TEST(NotifyEvents, LogLinesThatAreEvents) {
  struct Case {
    const char* line;
    std::optional<NotifyEvent> want;
  };
  // Neither the symbol nor the tag decides alone. Under the queue tag, moving on to job 2/2 is no
  // event, but skipping the last job is, because the queue has ended. Likewise a stop for the
  // shared gold limit counts and a failed gold unlock does not, though both begin with the same
  // symbol.
  const Case cases[] = {
      {"✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!", NotifyEvent::QueueDone},
      {"⏭ [Hàng đợi] Đã xong \"Treo Thưởng\" → Tự động chuyển sang việc 2/2: \"Thương Nhân\"", std::nullopt},
      {"⏭ [Hàng đợi] Bỏ qua \"Dung Hợp Pet\" (chưa có trong bản bot hiện tại), hàng đợi đã hết việc.", NotifyEvent::QueueDone},
      {"🏁 [Xoay vòng .txt] Đã hoàn thành toàn bộ 3 nick phụ (2 xong, 1 bỏ qua)!", NotifyEvent::BatchDone},
      {"🏁 [Thương Nhân] Xong việc thương nhân: hết rada.", std::nullopt},
      {"⛔ [Auto-Login] Đăng nhập thường thất bại nhiều lần (ERR_PASSWORD), tạm dừng 5 phút.", NotifyEvent::LoginFailed},
      {"⛔ [Auto-Login] Đã forceLogin 3 lần vẫn kẹt phiên, tạm dừng 5 phút.", NotifyEvent::LoginFailed},
      {"⚠️ [Xoay vòng] Tài khoản \"alt1\" đăng nhập thất bại (Đăng nhập thất bại (ERR_PASSWORD)).", NotifyEvent::LoginFailed},
      {"🔐 [Auto-Login] Đang đăng nhập tự động tài khoản \"a\"...", std::nullopt},
      {"⛔ [Vàng chung] Không gửi lệnh mua sách tốn 300 vàng: sổ chung profile đã đặt chỗ/chi 200/400 vàng.", NotifyEvent::GoldLimit},
      {"⛔ [Xủ Quẻ] Dừng: chạm giới hạn vàng chung của profile (sổ chung 400/400 vàng).", NotifyEvent::GoldLimit},
      {"⛔ [Vàng] Mở khóa vàng thất bại, kiểm tra lại mật khẩu đã nhập trên giao diện tool.", std::nullopt},
      {"💰 [Vàng] Tự xác nhận tiêu vàng (mua sách): \"...\" (sổ vàng chung 100/400)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ClassifyLogLine(c.line), c.want);
  }
}

struct Harness {
  explicit Harness(bool virtualTime, size_t capacity = 32) {
    NotifierOptions opt;
    if (virtualTime) opt.sender.now = clock.Fn();
    opt.sender.capacity = capacity;
    opt.sender.timeout = 10s;
    opt.sender.log = [this](const std::string& line) {
      std::lock_guard lock(mu);
      logs.push_back(line);
    };
    opt.onDesktop = [this](const Json& entry) {
      std::lock_guard lock(mu);
      desktop.push_back(entry);
    };
    opt.wallNow = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'798'000'000)); };
    notifier = std::make_unique<Notifier>(std::move(opt));
  }
  std::vector<std::string> Logs() {
    std::lock_guard lock(mu);
    return logs;
  }
  std::vector<Json> Desktop() {
    std::lock_guard lock(mu);
    return desktop;
  }
  void Advance(std::chrono::milliseconds d) {
    clock.Advance(d);
    notifier->Sender().Poke();
    ASSERT_TRUE(notifier->Sender().WaitIdle(15s));
  }
  FakeSteadyClock clock;
  std::mutex mu;
  std::vector<std::string> logs;
  std::vector<Json> desktop;
  std::unique_ptr<Notifier> notifier;
};

TEST(Notifier, EachEventReachesTheReceiverAsOneJsonMessage) {
  WebhookReceiver rx;
  Harness h(/*virtualTime=*/false);
  ASSERT_TRUE(h.notifier->SetAddress(rx.Url("/hook?token=s3cret")));
  h.notifier->OnLog("1", "Nick chính", "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!");
  h.notifier->OnLog("1", "Nick chính", "🧭 [Trạng thái] (Treo Thưởng): đang đánh quái");  // not an event
  h.notifier->OnLog("batch", "Xoay vòng", "🏁 [Xoay vòng .txt] Đã hoàn thành toàn bộ 2 nick phụ (2 xong, 0 bỏ qua)!");
  h.notifier->OnLog("2", "Phụ", "⛔ [Auto-Login] Đăng nhập thường thất bại nhiều lần (failed), tạm dừng 5 phút.");
  h.notifier->OnLog("2", "Phụ", "⛔ [Vàng chung] Không gửi lệnh quay tốn 50 vàng: sổ chung profile đã đặt chỗ/chi 80/100 vàng.");
  // A status without "stuck" sets the starting point, so the count of 1 in the next one is an
  // increase. Had that been the first sight of the worker, it would count as old.
  h.notifier->OnWorkerStatus("3", Json{{"pid", 7}, {"accountName", "Ba"}});
  h.notifier->OnWorkerStatus("3", Json{{"pid", 7}, {"accountName", "Ba"},
                                       {"stuck", {{"count", 1}, {"job", "Treo Thưởng"}, {"phase", "chờ quái xuất hiện"}, {"at", 1}}}});
  ASSERT_TRUE(rx.WaitFor(5));
  // Five messages have arrived; waiting for idle gives a surplus sixth the chance to show up
  // before the exact count is checked.
  ASSERT_TRUE(h.notifier->Sender().WaitIdle(15s));
  auto got = rx.Got();
  ASSERT_EQ(got.size(), 5u);
  // Looked up by event name, so the order of arrival does not matter.
  std::map<std::string, Json> byEvent;
  for (const auto& g : got) {
    EXPECT_EQ(g.path, "/hook");
    EXPECT_EQ(g.query, "token=s3cret");  // the receiver gets its secret; only logs leave it out
    EXPECT_EQ(g.contentType, "application/json; charset=utf-8");
    auto j = ParseJson(g.body);
    ASSERT_TRUE(j) << g.body;
    byEvent[JsonString(*j, "event")] = *j;
    EXPECT_EQ(JsonString(*j, "at"), "2026-12-23T04:26:40Z");
  }
  EXPECT_EQ(byEvent["queue_done"]["account"], "Nick chính");
  EXPECT_EQ(byEvent["queue_done"]["accountId"], "1");
  EXPECT_EQ(byEvent["queue_done"]["text"], "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!");
  EXPECT_EQ(byEvent["batch_done"]["account"], "Xoay vòng");
  EXPECT_EQ(byEvent["login_failed"]["accountId"], "2");
  EXPECT_EQ(byEvent["gold_limit"]["accountId"], "2");
  EXPECT_EQ(byEvent["stuck"]["account"], "Ba");
  // Put together from the job and phase of the status, whereas the queue_done text above is the
  // log line itself.
  EXPECT_EQ(byEvent["stuck"]["text"], "⛔ Việc \"Treo Thưởng\" đã bị dừng vì không tiến triển: chờ quái xuất hiện");
  EXPECT_TRUE(h.Logs().empty());
}

TEST(Notifier, StuckCountsFromBeforeAndRepeatsAreNotNews) {
  WebhookReceiver rx;
  Harness h(/*virtualTime=*/false);
  ASSERT_TRUE(h.notifier->SetAddress(rx.Url()));
  auto status = [](int64_t pid, int64_t count) {
    return Json{{"pid", pid}, {"accountName", "A"}, {"stuck", {{"count", count}, {"job", "j"}, {"phase", "p"}}}};
  };
  h.notifier->OnWorkerStatus("1", status(5, 2));  // first sight: a count from before this launcher
  h.notifier->OnWorkerStatus("1", status(5, 2));
  // Without this wait a count of 0 could just mean that a message had not arrived yet.
  ASSERT_TRUE(h.notifier->Sender().WaitIdle(15s));
  EXPECT_EQ(rx.Count(), 0u);
  // 3 is above the remembered 2, so this is one new stop; the same status again below adds
  // nothing.
  h.notifier->OnWorkerStatus("1", status(5, 3));
  ASSERT_TRUE(rx.WaitFor(1));
  h.notifier->OnWorkerStatus("1", status(5, 3));
  // A new process of the same account counts from zero: its first stop is news.
  h.notifier->OnWorkerStatus("1", status(6, 1));
  ASSERT_TRUE(rx.WaitFor(2));
  // Lets a wrongly sent repeat arrive before the total is compared.
  ASSERT_TRUE(h.notifier->Sender().WaitIdle(15s));
  EXPECT_EQ(rx.Count(), 2u);
}

TEST(Notifier, RepeatingCausesAreSentOncePerGap) {
  WebhookReceiver rx;
  Harness h(/*virtualTime=*/true);
  ASSERT_TRUE(h.notifier->SetAddress(rx.Url()));
  const std::string line = "⛔ [Auto-Login] Đăng nhập thường thất bại nhiều lần (failed), tạm dừng 5 phút.";
  h.notifier->OnLog("1", "A", line);
  ASSERT_TRUE(rx.WaitFor(1));
  // Five minutes after the first send the same cause is still held back for account 1. Ten more
  // minutes make 15, and it is sent again, so the gap lies between the two.
  h.Advance(5min);
  h.notifier->OnLog("1", "A", line);
  h.notifier->OnLog("2", "B", line);  // another account is its own cause
  ASSERT_TRUE(rx.WaitFor(2));
  h.Advance(10min);
  h.notifier->OnLog("1", "A", line);
  ASSERT_TRUE(rx.WaitFor(3));
  // Lets anything still on its way arrive, so that 3 is the final count.
  h.Advance(0ms);
  EXPECT_EQ(rx.Count(), 3u);
}

// One decision for both ways of telling: the desktop waits out the gap for every kind, the
// webhook only for the kinds that repeat while their cause lasts, and a kind whose desktop switch
// is off still goes to the webhook.
TEST(Notifier, DesktopGapPerAccountAndKindBesideTheWebhook) {
  WebhookReceiver rx;
  Harness h(/*virtualTime=*/true);
  ASSERT_TRUE(h.notifier->SetAddress(rx.Url()));
  h.notifier->SetDesktopEvent(NotifyEvent::QueueDone, true);
  h.notifier->SetDesktopEvent(NotifyEvent::Stuck, true);
  const std::string done = "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!";
  const std::string gold = "⛔ [Vàng chung] Không gửi lệnh quay tốn 50 vàng: sổ chung profile đã đặt chỗ/chi 80/100 vàng.";
  auto stuck = [](int64_t count) {
    return Json{{"pid", 3}, {"accountName", "Ba"}, {"stuck", {{"count", count}, {"job", "Treo Thưởng"}, {"phase", "p"}}}};
  };
  struct Step {
    const char* name;
    std::chrono::minutes before;  // virtual time that passes first
    std::function<void(Notifier&)> event;
    size_t webhooks;  // messages the receiver has had after the step
    std::vector<std::string> desktop;  // "event|account" of the desktop entries so far
  };
  const Step steps[] = {
      {"a queue ends", 0min, [&](Notifier& n) { n.OnLog("1", "Nick chính", done); }, 1, {"queue_done|Nick chính"}},
      {"it ends again within the gap", 5min, [&](Notifier& n) { n.OnLog("1", "Nick chính", done); }, 2,
       {"queue_done|Nick chính"}},
      {"another account ends", 0min, [&](Notifier& n) { n.OnLog("2", "Phụ", done); }, 3,
       {"queue_done|Nick chính", "queue_done|Phụ"}},
      {"a kind whose desktop switch is off", 0min, [&](Notifier& n) { n.OnLog("1", "Nick chính", gold); }, 4,
       {"queue_done|Nick chính", "queue_done|Phụ"}},
      {"the gold limit again within the gap", 1min, [&](Notifier& n) { n.OnLog("1", "Nick chính", gold); }, 4,
       {"queue_done|Nick chính", "queue_done|Phụ"}},
      {"a stuck job", 0min,
       [&](Notifier& n) {
         n.OnWorkerStatus("3", stuck(0));
         n.OnWorkerStatus("3", stuck(1));
       },
       5, {"queue_done|Nick chính", "queue_done|Phụ", "stuck|Ba"}},
      {"stuck again within the gap", 1min, [&](Notifier& n) { n.OnWorkerStatus("3", stuck(2)); }, 6,
       {"queue_done|Nick chính", "queue_done|Phụ", "stuck|Ba"}},
      {"the first account once the gap has passed", 8min, [&](Notifier& n) { n.OnLog("1", "Nick chính", done); }, 7,
       {"queue_done|Nick chính", "queue_done|Phụ", "stuck|Ba", "queue_done|Nick chính"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    h.Advance(step.before);
    step.event(*h.notifier);
    ASSERT_TRUE(rx.WaitFor(step.webhooks));
    h.Advance(0ms);
    EXPECT_EQ(rx.Count(), step.webhooks);
    std::vector<std::string> seen;
    for (const auto& e : h.Desktop()) seen.push_back(JsonString(e, "event") + "|" + JsonString(e, "account"));
    EXPECT_EQ(seen, step.desktop);
  }
  // What the window is told: rising ids of this run, the account, and the line that said it.
  auto desktop = h.Desktop();
  ASSERT_EQ(desktop.size(), 4u);
  for (size_t i = 0; i < desktop.size(); ++i) {
    EXPECT_EQ(JsonInt(desktop[i], "id"), static_cast<int64_t>(i + 1));
    EXPECT_EQ(JsonString(desktop[i], "run"), h.notifier->RunId());
  }
  EXPECT_EQ(desktop[0]["accountId"], "1");
  EXPECT_EQ(desktop[0]["text"], done);
  EXPECT_EQ(desktop[0]["at"], "2026-12-23T04:26:40Z");
  EXPECT_EQ(desktop[2]["text"], "⛔ Việc \"Treo Thưởng\" đã bị dừng vì không tiến triển: p");
  EXPECT_EQ(h.notifier->RecentDesktop(), Json(desktop));
}

// Without a webhook the desktop alone is told; an event nobody is told about holds nothing back,
// and the window's catch-up list keeps only the newest entries.
TEST(Notifier, DesktopAloneAndTheRecentList) {
  Harness h(/*virtualTime=*/true);
  const std::string line = "⛔ [Auto-Login] Đăng nhập thường thất bại nhiều lần (failed), tạm dừng 5 phút.";
  h.notifier->OnLog("1", "A", line);  // every switch off, no webhook
  EXPECT_TRUE(h.Desktop().empty());
  h.notifier->SetDesktopEvent(NotifyEvent::LoginFailed, true);
  h.notifier->OnLog("1", "A", line);
  h.notifier->OnLog("1", "A", line);
  ASSERT_EQ(h.Desktop().size(), 1u);
  h.notifier->SetDesktopEvent(NotifyEvent::LoginFailed, false);
  h.Advance(15min);
  h.notifier->OnLog("1", "A", line);
  EXPECT_EQ(h.Desktop().size(), 1u);
  EXPECT_EQ(h.notifier->DesktopEvents(), std::set<NotifyEvent>{});

  h.notifier->SetDesktopEvent(NotifyEvent::GoldLimit, true);
  const size_t told = DESKTOP_RECENT_LIMIT + 5;
  for (size_t i = 0; i < told; ++i)
    h.notifier->OnLog("acc" + std::to_string(i), "N" + std::to_string(i), "⛔ [Vàng chung] Không gửi lệnh mua: hết sổ.");
  auto recent = h.notifier->RecentDesktop();
  ASSERT_EQ(recent.size(), DESKTOP_RECENT_LIMIT);
  EXPECT_EQ(JsonInt(recent.front(), "id"), static_cast<int64_t>(told + 1 - DESKTOP_RECENT_LIMIT + 1));
  EXPECT_EQ(JsonInt(recent.back(), "id"), static_cast<int64_t>(told + 1));
  EXPECT_EQ(recent.back()["account"], "N" + std::to_string(told - 1));
  EXPECT_EQ(h.Desktop().size(), told + 1);
}

TEST(WebhookSender, RetriesAfterTwoEightAndThirtySecondsThenGivesUp) {
  WebhookReceiver rx;
  // Answers are used up in order, one per request: the first two attempts fail and the third
  // succeeds.
  rx.Script({503, 503, 200});
  Harness h(/*virtualTime=*/true);
  ASSERT_TRUE(h.notifier->SetAddress(rx.Url("/hook?token=s3cret")));
  h.notifier->OnLog("1", "A", "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!");
  ASSERT_TRUE(rx.WaitFor(1));
  // WaitFor returns once the request has arrived, perhaps before the sender has handled the 503
  // and begun its pause. Moving the clock before that would start the pause at a later time and
  // shift the steps below.
  h.Advance(0ms);
  // 1999 ms is one short of the 2 s pause, and the next millisecond completes it; 7999 and 1 do
  // the same for the 8 s pause.
  h.Advance(1999ms);
  EXPECT_EQ(rx.Count(), 1u) << "a retry before its pause";
  h.Advance(1ms);
  EXPECT_EQ(rx.Count(), 2u);
  h.Advance(7999ms);
  EXPECT_EQ(rx.Count(), 2u);
  h.Advance(1ms);
  EXPECT_EQ(rx.Count(), 3u);
  auto c = h.notifier->Sender().Snapshot();
  // Three requests but one message: attempts are not counted as deliveries.
  EXPECT_EQ(c.delivered, 1u);
  EXPECT_EQ(c.waiting, 0u);
  EXPECT_TRUE(h.Logs().empty());

  // A receiver that stays down: four tries in all, then one log line without the query.
  rx.Script({500, 500, 500, 500});
  h.notifier->OnLog("1", "A", "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!");
  // Counts go on from the 3 requests above, so the first try is number 4. The pauses of 2 s and 8
  // s bring 5 and 6; 29 s into the last pause it is still 6, and at 30 s the fourth try makes 7.
  ASSERT_TRUE(rx.WaitFor(4));
  h.Advance(0ms);
  h.Advance(2s);
  h.Advance(8s);
  h.Advance(29s);
  EXPECT_EQ(rx.Count(), 6u);
  h.Advance(1s);
  EXPECT_EQ(rx.Count(), 7u);
  // Far longer than any of the pauses, so a fifth try would show.
  h.Advance(10min);
  EXPECT_EQ(rx.Count(), 7u);
  auto logs = h.Logs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("sau 4 lần thử"), std::string::npos) << logs[0];
  // The space after the path proves that the address ends there; with the query kept, a "?" would
  // follow.
  EXPECT_NE(logs[0].find(rx.Url("/hook") + " "), std::string::npos) << logs[0];
  EXPECT_EQ(logs[0].find("s3cret"), std::string::npos) << logs[0];
  EXPECT_EQ(h.notifier->Sender().Snapshot().givenUp, 1u);
}

TEST(WebhookSender, RefusalsThatRetriesCannotMendAreNotRetried) {
  for (int status : {400, 404}) {
    SCOPED_TRACE(status);
    WebhookReceiver rx;
    rx.Script({status});
    Harness h(/*virtualTime=*/true);
    ASSERT_TRUE(h.notifier->SetAddress(rx.Url()));
    h.notifier->OnLog("1", "A", "✅ [Hàng đợi] Đã hoàn thành toàn bộ các mục trong hàng đợi công việc!");
    ASSERT_TRUE(rx.WaitFor(1));
    h.Advance(0ms);
    // The three pauses add up to 40 s, so within a minute even a full run of retries would have
    // been seen.
    h.Advance(1min);
    EXPECT_EQ(rx.Count(), 1u);
    auto logs = h.Logs();
    ASSERT_EQ(logs.size(), 1u);
    // Given up and logged after a single try, with the status the receiver returned.
    EXPECT_NE(logs[0].find("sau 1 lần thử: máy nhận trả mã HTTP " + std::to_string(status)), std::string::npos) << logs[0];
  }
}

// A receiver that never answers holds one message in flight; offers still return at once, up
// to the bound, and the refusals are logged once.
TEST(WebhookSender, QueueIsBoundedAndOffersNeverWait) {
  WebhookReceiver rx;
  rx.Hold(true);
  Harness h(/*virtualTime=*/true, /*capacity=*/3);
  ASSERT_TRUE(h.notifier->SetAddress(rx.Url()));
  auto& sender = h.notifier->Sender();
  EXPECT_EQ(sender.Enqueue("queue_done", "{}"), WebhookSender::Offer::Queued);
  // The first message must have left the queue before it is filled, or it could still take one of
  // the 3 places and an offer in the loop would be refused.
  ASSERT_TRUE(rx.WaitFor(1));  // in flight, unanswered
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sender.Enqueue("queue_done", "{}"), WebhookSender::Offer::Queued);
  EXPECT_EQ(sender.Enqueue("stuck", "{}"), WebhookSender::Offer::Full);
  EXPECT_EQ(sender.Enqueue("stuck", "{}"), WebhookSender::Offer::Full);
  auto logs = h.Logs();
  // Two refusals, one log line; the counter below still counts both.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("đã đầy (3 tin)"), std::string::npos) << logs[0];
  EXPECT_EQ(sender.Snapshot().refused, 2u);
  rx.Hold(false);
  // The one in flight and the 3 that waited: refused offers are not kept for later.
  ASSERT_TRUE(rx.WaitFor(4));
  h.Advance(0ms);
  EXPECT_EQ(sender.Snapshot().delivered, 4u);
  EXPECT_EQ(sender.Enqueue("stuck", "{}"), WebhookSender::Offer::Queued);

  // Turning notifications off drops what waits.
  sender.SetAddress(std::nullopt);
  EXPECT_EQ(sender.Enqueue("stuck", "{}"), WebhookSender::Offer::Off);
}

// A receiver that cannot be reached is told in the user's words, not by the HTTP library's
// error name.
TEST(Notifier, UnreachableReceiverIsToldInPlainWords) {
  int port = 0;
  {
    WebhookReceiver gone;
    port = gone.port();
  }
  Notifier n{NotifierOptions{}};
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/hook";
  auto sent = n.SendTest(url);
  EXPECT_EQ(sent.outcome, Notifier::TestOutcome::Failed);
  EXPECT_EQ(sent.error, "Gửi thử tới " + url + " thất bại: không kết nối được.");
}

TEST(Notifier, HttpsReceiverCertificateIsVerified) {
  if (!kTestSitesUseTls) GTEST_SKIP() << "no TLS server for tests on this system";
  TempDir dir;
  TestCertificates certs(dir.path());
  WebhookReceiver rx(certs.certFile, certs.keyFile);
  struct Case {
    const char* name;
    bool trustTestCa;
  };
  for (const Case c : {Case{"trusted", true}, Case{"unknown issuer", false}}) {
    SCOPED_TRACE(c.name);
    NotifierOptions opt;
    if (c.trustTestCa) opt.sender.caFile = certs.caFile;
    Notifier n(std::move(opt));
    auto sent = n.SendTest(rx.Url("/hook?token=s3cret"));
    EXPECT_EQ(sent.outcome == Notifier::TestOutcome::Sent, c.trustTestCa) << sent.error;
    EXPECT_EQ(sent.error.find("s3cret"), std::string::npos);
    if (!c.trustTestCa) {
      EXPECT_NE(sent.error.find("thất bại: chứng chỉ bảo mật của máy nhận không hợp lệ"), std::string::npos) << sent.error;
    }
  }
  auto got = rx.Got();
  ASSERT_EQ(got.size(), 1u);
  auto j = ParseJson(got[0].body);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["event"], "test");
  EXPECT_TRUE(std::regex_match(JsonString(*j, "at"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

}  // namespace
}  // namespace vesk
