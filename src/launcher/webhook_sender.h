#pragma once
// Posts notification messages to the webhook on a thread of its own, from a bounded queue, with
// retries after growing pauses. Nothing that offers a message ever waits for the network.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/result.h"
#include "launcher/webhook_address.h"
#include "platform/https_client.h"

namespace vesk {

using WebhookClock = std::function<std::chrono::steady_clock::time_point()>;

struct WebhookSenderOptions {
  // Messages waiting (first try or a retry) at most; one more is refused.
  size_t capacity = 32;
  // Pause before each retry; a message is tried once more than this has entries.
  std::vector<std::chrono::milliseconds> backoff{std::chrono::seconds(2), std::chrono::seconds(8),
                                                 std::chrono::seconds(30)};
  std::chrono::seconds timeout{8};
  // Time-out of the test message: someone waits for it with the settings dialog open.
  std::chrono::seconds testTimeout{5};
  std::string caFile;  // extra trust anchor (tests); empty: the system's store
  // A clock of the caller's: the sender then waits for Poke() instead of real time (tests).
  WebhookClock now;
  // Where the sender reports a message given up or refused; called with no lock held.
  std::function<void(const std::string&)> log;
};

// One try to post `body` to `address`: an error for no answer or a status outside 2xx. `retry`
// is set when trying again may help (no answer, 5xx, 408, 429).
Result<void> PostWebhook(const WebhookAddress& address, const std::string& body, std::chrono::seconds timeout,
                         const std::string& caFile, bool* retry = nullptr);

class WebhookSender {
 public:
  explicit WebhookSender(WebhookSenderOptions options);
  ~WebhookSender();
  WebhookSender(const WebhookSender&) = delete;
  WebhookSender& operator=(const WebhookSender&) = delete;

  // The address messages go to from now on; none turns sending off and drops what waits.
  void SetAddress(std::optional<WebhookAddress> address);

  enum class Offer { Queued, Off, Full };
  // Queues a message for the current address; `event` names it in logs.
  Offer Enqueue(const std::string& event, std::string body);

  enum class TestStart { Started, Busy };
  // Posts `body` once to `address` on the sender's test thread, beside the queue, and hands the
  // outcome to `done` there. Busy while an earlier test is under way: a receiver that never
  // answers then holds that one thread, nothing else.
  TestStart StartTest(WebhookAddress address, std::string body, std::function<void(Result<void>)> done);

  // Wakes the thread to look at the clock again (a test clock moved).
  void Poke();
  // Waits until the thread has looked after the latest change and waits with nothing due.
  bool WaitIdle(std::chrono::milliseconds timeout);

  struct Counters {
    uint64_t attempts = 0, delivered = 0, givenUp = 0, refused = 0;
    size_t waiting = 0;
  };
  Counters Snapshot() const;

 private:
  struct Item {
    std::string event, body;
    int tries = 0;
    std::chrono::steady_clock::time_point due;
  };
  struct Test {
    WebhookAddress address;
    std::string body;
    std::function<void(Result<void>)> done;
  };
  void Run();
  void RunTests();
  std::chrono::steady_clock::time_point Now() const;

  WebhookSenderOptions opt_;
  mutable std::mutex mu_;  // guards everything below
  std::condition_variable cv_, idleCv_;
  std::optional<WebhookAddress> address_;
  std::deque<Item> items_;
  Counters counters_;
  bool stop_ = false;
  bool fullReported_ = false;
  uint64_t generation_ = 0, seenGeneration_ = 0;
  bool waiting_ = false;
  HttpsClient* inflight_ = nullptr;  // the client of the post under way
  std::condition_variable testCv_;
  std::optional<Test> test_;  // given, not yet taken by the test thread
  bool testBusy_ = false;     // from StartTest until `done` has been called
  HttpsClient* testInflight_ = nullptr;
  std::thread thread_, testThread_;  // last: they start once everything above exists
};

}  // namespace vesk
