#pragma once
// Turns what the launcher sees (relayed log lines, batch lines, worker statuses) into short JSON
// messages for the user's webhook and into desktop notifications the launcher window shows: a
// queue or batch finished, a job stopped as stuck, an automatic login failed, gold spending hit
// the limit.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "launcher/webhook_sender.h"

namespace vesk {

enum class NotifyEvent { QueueDone, BatchDone, Stuck, LoginFailed, GoldLimit, Test };

// The `event` value of the message: "queue_done", "batch_done", "stuck", "login_failed",
// "gold_limit", "test".
const char* NotifyEventName(NotifyEvent event);
// The event a name stands for; Test and unknown names give none.
std::optional<NotifyEvent> NotifyEventFromName(std::string_view name);

// The kinds a user can be told about, in the order the interface lists them.
inline constexpr NotifyEvent NOTIFY_EVENTS[] = {NotifyEvent::QueueDone, NotifyEvent::BatchDone, NotifyEvent::Stuck,
                                               NotifyEvent::LoginFailed, NotifyEvent::GoldLimit};

// The event a log line announces, if any.
std::optional<NotifyEvent> ClassifyLogLine(const std::string& message);

// The message body: {"event","account","accountId","text","at"}, `at` in UTC ISO 8601.
std::string NotifyMessageJson(NotifyEvent event, const std::string& accountId, const std::string& account,
                              const std::string& text, std::chrono::system_clock::time_point at);

// The launcher-wide member of the queue-state file the settings live in.
inline constexpr const char* NOTIFY_SETTINGS_KEY = "notify";

struct NotifierOptions {
  WebhookSenderOptions sender;
  // Least time between two messages of one kind for one account: on the webhook for the kinds
  // that repeat while their cause lasts (login failures, the gold limit), on the desktop for
  // every kind (a quick run of the same end would otherwise bury the user).
  std::chrono::minutes repeatGap{15};
  std::function<std::chrono::system_clock::time_point()> wallNow;  // empty: the system clock
  // Told each new desktop notification (`DesktopEntry`), outside the notifier's lock.
  std::function<void(const Json& entry)> onDesktop;
};

// How many desktop notifications the notifier keeps for windows that were not listening.
inline constexpr size_t DESKTOP_RECENT_LIMIT = 20;

class Notifier {
 public:
  explicit Notifier(NotifierOptions options);

  // "" turns notifications off; anything else must be a usable address (the error says why).
  Result<void> SetAddress(const std::string& text);
  std::string Address() const;

  // Turns the desktop notifications of one kind on or off.
  void SetDesktopEvent(NotifyEvent event, bool on);
  std::set<NotifyEvent> DesktopEvents() const;
  // The newest desktop notifications, oldest first: {"id","run","event","accountId","account",
  // "text","at"}, ids rising within this launcher's run.
  Json RecentDesktop() const;
  // Names this launcher's run, so a window that heard another run's ids starts over.
  const std::string& RunId() const { return runId_; }

  // A log line of an account (a worker's relayed line, or the batch runner's own).
  void OnLog(const std::string& accountId, const std::string& account, const std::string& message);
  // A worker's "/status" document; a rise of its `stuck.count` is a stuck job. The first status
  // of an account this launcher sees only sets the starting count.
  void OnWorkerStatus(const std::string& accountId, const Json& status);

  enum class TestOutcome { Sent, Failed, Busy };
  struct TestResult {
    TestOutcome outcome;
    std::string error;  // Vietnamese, for the interface; empty when sent
  };
  // One try with the test message to `text` (empty: the stored address) on the sender's test
  // thread, waited for a bounded time. Busy at once while another test is under way.
  TestResult SendTest(const std::string& text);

  WebhookSender& Sender() { return *sender_; }

 private:
  void Send(NotifyEvent event, const std::string& accountId, const std::string& account, const std::string& text);
  std::chrono::system_clock::time_point WallNow() const;

  NotifierOptions opt_;
  std::unique_ptr<WebhookSender> sender_;
  const std::string runId_;
  mutable std::mutex mu_;  // guards the members below
  std::string address_;
  std::set<NotifyEvent> desktop_;
  std::deque<Json> recent_;
  int64_t lastDesktopId_ = 0;
  struct Seen {
    int64_t pid = 0;
    int64_t stuckCount = 0;
  };
  std::map<std::string, Seen> workers_;
  std::map<std::string, std::chrono::steady_clock::time_point> lastWebhook_;  // kind|account -> sent at
  std::map<std::string, std::chrono::steady_clock::time_point> lastDesktop_;  // kind|account -> shown at
};

}  // namespace vesk
