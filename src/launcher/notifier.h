#pragma once
// Turns what the launcher sees (relayed log lines, batch lines, worker statuses) into short JSON
// messages for the user's webhook: a queue or batch finished, a job stopped as stuck, an
// automatic login failed, gold spending hit the limit.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "launcher/webhook_sender.h"

namespace vesk {

enum class NotifyEvent { QueueDone, BatchDone, Stuck, LoginFailed, GoldLimit, Test };

// The `event` value of the message: "queue_done", "batch_done", "stuck", "login_failed",
// "gold_limit", "test".
const char* NotifyEventName(NotifyEvent event);

// The event a log line announces, if any.
std::optional<NotifyEvent> ClassifyLogLine(const std::string& message);

// The message body: {"event","account","accountId","text","at"}, `at` in UTC ISO 8601.
std::string NotifyMessageJson(NotifyEvent event, const std::string& accountId, const std::string& account,
                              const std::string& text, std::chrono::system_clock::time_point at);

// The launcher-wide member of the queue-state file the settings live in.
inline constexpr const char* NOTIFY_SETTINGS_KEY = "notify";

struct NotifierOptions {
  WebhookSenderOptions sender;
  // Least time between two messages of a kind that repeats while its cause lasts (login
  // failures, the gold limit), per account.
  std::chrono::minutes repeatGap{15};
  std::function<std::chrono::system_clock::time_point()> wallNow;  // empty: the system clock
};

class Notifier {
 public:
  explicit Notifier(NotifierOptions options);

  // "" turns notifications off; anything else must be a usable address (the error says why).
  Result<void> SetAddress(const std::string& text);
  std::string Address() const;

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
  mutable std::mutex mu_;  // guards the members below
  std::string address_;
  struct Seen {
    int64_t pid = 0;
    int64_t stuckCount = 0;
  };
  std::map<std::string, Seen> workers_;
  std::map<std::string, std::chrono::steady_clock::time_point> lastRepeatable_;  // kind|account -> sent at
};

}  // namespace vesk
