#include "launcher/webhook_sender.h"

#include <algorithm>

#include "launcher/http_error_text.h"

namespace vesk {

namespace {

Result<void> PostWith(HttpsClient& cli, const WebhookAddress& address, const std::string& body, bool* retry) {
  if (retry) *retry = false;
  auto res = cli.Post(address.url.target, HttpsHeaders{{"User-Agent", "Vesk-VIP"}}, body,
                      "application/json; charset=utf-8");
  if (!res) {
    if (retry) *retry = true;
    return Fail(HttpFailureText(res.error()));
  }
  if (res->status >= 200 && res->status < 300) return Ok();
  if (retry) *retry = res->status >= 500 || res->status == 408 || res->status == 429;
  return Fail("máy nhận trả mã HTTP " + std::to_string(res->status));
}

}  // namespace

Result<void> PostWebhook(const WebhookAddress& address, const std::string& body, std::chrono::seconds timeout,
                         const std::string& caFile, bool* retry) {
  auto cli = MakeUpdateClient(address.url, UpdateClientOptions{caFile, timeout, timeout});
  return PostWith(*cli, address, body, retry);
}

WebhookSender::WebhookSender(WebhookSenderOptions options) : opt_(std::move(options)) {
  thread_ = std::thread([this] { Run(); });
  testThread_ = std::thread([this] { RunTests(); });
}

WebhookSender::~WebhookSender() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    // A receiver that does not answer must not hold the launcher's exit for the time-out.
    if (inflight_) inflight_->Stop();
    if (testInflight_) testInflight_->Stop();
  }
  cv_.notify_all();
  testCv_.notify_all();
  thread_.join();
  testThread_.join();
}

WebhookSender::TestStart WebhookSender::StartTest(WebhookAddress address, std::string body,
                                                  std::function<void(Result<void>)> done) {
  {
    std::lock_guard lock(mu_);
    if (testBusy_ || stop_) return TestStart::Busy;
    testBusy_ = true;
    test_ = Test{std::move(address), std::move(body), std::move(done)};
  }
  testCv_.notify_all();
  return TestStart::Started;
}

void WebhookSender::RunTests() {
  std::unique_lock lock(mu_);
  for (;;) {
    testCv_.wait(lock, [&] { return stop_ || test_.has_value(); });
    if (stop_) {
      // Whoever waits for a test that never ran hears so.
      std::optional<Test> left = std::move(test_);
      lock.unlock();
      if (left && left->done) left->done(Fail("đã dừng"));
      return;
    }
    Test t = std::move(*test_);
    test_.reset();
    auto cli = MakeUpdateClient(t.address.url, UpdateClientOptions{opt_.caFile, opt_.testTimeout, opt_.testTimeout});
    testInflight_ = cli.get();
    lock.unlock();
    auto sent = PostWith(*cli, t.address, t.body, nullptr);
    lock.lock();
    testInflight_ = nullptr;
    testBusy_ = false;
    lock.unlock();
    if (t.done) t.done(std::move(sent));
    lock.lock();
  }
}

std::chrono::steady_clock::time_point WebhookSender::Now() const {
  return opt_.now ? opt_.now() : std::chrono::steady_clock::now();
}

// Messages already waiting go to the new address when one replaces another; only turning sending
// off clears them.
void WebhookSender::SetAddress(std::optional<WebhookAddress> address) {
  {
    std::lock_guard lock(mu_);
    address_ = std::move(address);
    if (!address_) items_.clear();
    ++generation_;
  }
  cv_.notify_all();
}

WebhookSender::Offer WebhookSender::Enqueue(const std::string& event, std::string body) {
  std::string report;
  Offer out = Offer::Queued;
  {
    std::lock_guard lock(mu_);
    if (!address_) return Offer::Off;
    // A message being posted has left items_ and takes no place here.
    if (items_.size() >= opt_.capacity) {
      ++counters_.refused;
      out = Offer::Full;
      // Once per run of refusals: a receiver that is down would otherwise fill the log too.
      if (!fullReported_) {
        fullReported_ = true;
        report = "⚠️ [Thông báo] Hàng chờ gửi thông báo đã đầy (" + std::to_string(opt_.capacity) +
                 " tin), bỏ qua thông báo " + event + " và các tin đến sau cho tới khi gửi được bớt.";
      }
    } else {
      // Room again ends the run of refusals, so the next full queue is reported anew.
      fullReported_ = false;
      items_.push_back(Item{event, std::move(body), 0, Now()});
      ++generation_;
    }
  }
  if (out == Offer::Queued) cv_.notify_all();
  // Logged after the lock is released, so the callback may call back into the sender.
  if (!report.empty() && opt_.log) opt_.log(report);
  return out;
}

void WebhookSender::Poke() {
  {
    std::lock_guard lock(mu_);
    ++generation_;
  }
  cv_.notify_all();
}

bool WebhookSender::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // waiting_ alone is not enough: just after an Enqueue the thread may still be marked as waiting,
  // without having woken for the new item.
  return idleCv_.wait_for(lock, timeout, [&] { return waiting_ && seenGeneration_ == generation_; });
}

WebhookSender::Counters WebhookSender::Snapshot() const {
  std::lock_guard lock(mu_);
  Counters c = counters_;
  c.waiting = items_.size();
  return c;
}

void WebhookSender::Run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    seenGeneration_ = generation_;
    // Order is by due time, not arrival: a message that failed at 0 s and is due at 2 s lets one
    // queued at 1 s go first.
    auto next = std::min_element(items_.begin(), items_.end(),
                                 [](const Item& a, const Item& b) { return a.due < b.due; });
    const auto now = Now();
    if (next == items_.end() || next->due > now) {
      waiting_ = true;
      idleCv_.notify_all();
      const uint64_t seen = seenGeneration_;
      auto woken = [&] { return stop_ || generation_ != seen; };
      // With a caller's clock, real time says nothing about when an item is due, so only a
      // generation change or stop ends the wait.
      if (next == items_.end() || opt_.now) cv_.wait(lock, woken);
      else cv_.wait_until(lock, std::chrono::steady_clock::now() + (next->due - now), woken);
      waiting_ = false;
      continue;
    }
    Item item = std::move(*next);
    items_.erase(next);
    // Copied, because SetAddress may replace address_ while the lock is released for the post.
    const WebhookAddress address = *address_;
    ++item.tries;
    ++counters_.attempts;
    auto cli = MakeUpdateClient(address.url, UpdateClientOptions{opt_.caFile, opt_.timeout, opt_.timeout});
    inflight_ = cli.get();
    lock.unlock();
    bool retry = false;
    auto sent = PostWith(*cli, address, item.body, &retry);
    std::string report;
    lock.lock();
    inflight_ = nullptr;
    if (stop_) break;
    if (sent) {
      // tries already counts this attempt. With the default three pauses, failures 1, 2 and 3 wait
      // 2, 8 and 30 s; failure 4 finds 4 <= 3 false and is given up. If the address changed during
      // the post, a failed message is neither retried nor counted as given up.
      ++counters_.delivered;
    } else if (retry && item.tries <= static_cast<int>(opt_.backoff.size()) && address_ &&
               address_->text == address.text) {
      item.due = Now() + opt_.backoff[item.tries - 1];
      items_.push_back(std::move(item));
    } else if (address_ && address_->text == address.text) {
      ++counters_.givenUp;
      report = "⚠️ [Thông báo] Không gửi được thông báo " + item.event + " tới " + WebhookLogForm(address.text) +
               " sau " + std::to_string(item.tries) + " lần thử: " + sent.error().message + ".";
    }
    if (!report.empty() && opt_.log) {
      lock.unlock();
      opt_.log(report);
      lock.lock();
    }
  }
  // Lets a WaitIdle still blocked at shutdown look at its condition again.
  waiting_ = true;
  idleCv_.notify_all();
}

}  // namespace vesk
