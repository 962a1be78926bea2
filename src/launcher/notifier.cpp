#include "launcher/notifier.h"

#include <cstdio>
#include <ctime>
#include <future>
#include <random>

namespace vesk {
namespace {

bool StartsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }
bool Has(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

std::string IsoUtc(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  // The result takes 20 characters plus the terminator, as in 2024-01-02T03:04:05Z; fractions of a
  // second are dropped.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string NewRunId() {
  std::random_device rd;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%08x%08x", static_cast<unsigned>(rd()), static_cast<unsigned>(rd()));
  return buf;
}

}  // namespace

// These names go out in the JSON and also form the repeat key in Send, so renaming one changes
// what receivers match on.
const char* NotifyEventName(NotifyEvent event) {
  switch (event) {
    case NotifyEvent::QueueDone: return "queue_done";
    case NotifyEvent::BatchDone: return "batch_done";
    case NotifyEvent::Stuck: return "stuck";
    case NotifyEvent::LoginFailed: return "login_failed";
    case NotifyEvent::GoldLimit: return "gold_limit";
    case NotifyEvent::Test: return "test";
  }
  return "";
}

std::optional<NotifyEvent> NotifyEventFromName(std::string_view name) {
  for (NotifyEvent e : NOTIFY_EVENTS)
    if (name == NotifyEventName(e)) return e;
  return std::nullopt;
}

// Matching is on exact text, emoji included, so rewording a log line elsewhere silently ends its
// notification. The order matters too: an Auto-Login line that mentions the gold limit still
// counts as LoginFailed.
std::optional<NotifyEvent> ClassifyLogLine(const std::string& m) {
  if (StartsWith(m, "✅ [Hàng đợi]")) return NotifyEvent::QueueDone;
  // A queue whose last job the bot does not have ends too, just not as done.
  if (StartsWith(m, "⏭ [Hàng đợi]") && Has(m, "hàng đợi đã hết việc")) return NotifyEvent::QueueDone;
  // The bracket is left open on purpose of matching: text may follow inside it, as in "[Xoay vòng
  // 2]".
  if (StartsWith(m, "🏁 [Xoay vòng")) return NotifyEvent::BatchDone;
  // The bot's own give-ups after repeated refusals, and a batch alt whose login failed.
  if (StartsWith(m, "⛔ [Auto-Login]")) return NotifyEvent::LoginFailed;
  if (StartsWith(m, "⚠️ [Xoay vòng]") && Has(m, "đăng nhập thất bại")) return NotifyEvent::LoginFailed;
  // A spend the shared ledger refused, or a job that stopped on the limit.
  if (StartsWith(m, "⛔") && (Has(m, "[Vàng chung]") || Has(m, "giới hạn vàng"))) return NotifyEvent::GoldLimit;
  return std::nullopt;
}

std::string NotifyMessageJson(NotifyEvent event, const std::string& accountId, const std::string& account,
                              const std::string& text, std::chrono::system_clock::time_point at) {
  return DumpJson(Json{{"event", NotifyEventName(event)},
                       {"account", account},
                       {"accountId", accountId},
                       {"text", text},
                       {"at", IsoUtc(at)}});
}

Notifier::Notifier(NotifierOptions options)
    : opt_(std::move(options)), sender_(std::make_unique<WebhookSender>(opt_.sender)), runId_(NewRunId()) {}

std::chrono::system_clock::time_point Notifier::WallNow() const {
  return opt_.wallNow ? opt_.wallNow() : std::chrono::system_clock::now();
}

// Parsing comes first, so a rejected address leaves the previous one in force. Empty text clears
// it and hands the sender no address.
Result<void> Notifier::SetAddress(const std::string& text) {
  std::optional<WebhookAddress> parsed;
  if (!text.empty()) {
    auto p = ParseWebhookAddress(text);
    if (!p) return tl::unexpected(p.error());
    parsed = std::move(*p);
  }
  {
    std::lock_guard lock(mu_);
    address_ = text;
  }
  sender_->SetAddress(std::move(parsed));
  return Ok();
}

std::string Notifier::Address() const {
  std::lock_guard lock(mu_);
  return address_;
}

void Notifier::SetDesktopEvent(NotifyEvent event, bool on) {
  if (event == NotifyEvent::Test) return;
  std::lock_guard lock(mu_);
  if (on) desktop_.insert(event);
  else desktop_.erase(event);
}

std::set<NotifyEvent> Notifier::DesktopEvents() const {
  std::lock_guard lock(mu_);
  return desktop_;
}

Json Notifier::RecentDesktop() const {
  std::lock_guard lock(mu_);
  Json list = Json::array();
  for (const auto& e : recent_) list.push_back(e);
  return list;
}

// The one place that decides whether an event is told. The webhook holds back only the kinds
// that repeat while their cause lasts (login failures, the gold limit); a desktop notification
// interrupts the user, so every kind waits out the gap there.
void Notifier::Send(NotifyEvent event, const std::string& accountId, const std::string& account,
                    const std::string& text) {
  const bool repeats = event == NotifyEvent::LoginFailed || event == NotifyEvent::GoldLimit;
  bool toWebhook = false;
  std::optional<Json> shown;
  const auto at = WallNow();
  {
    std::lock_guard lock(mu_);
    const auto now = opt_.sender.now ? opt_.sender.now() : std::chrono::steady_clock::now();
    const std::string key = std::string(NotifyEventName(event)) + "|" + accountId;
    // True when the gap still holds; otherwise the event is told now and starts a new gap.
    auto held = [&](std::map<std::string, std::chrono::steady_clock::time_point>& last) {
      auto it = last.find(key);
      if (it != last.end() && now - it->second < opt_.repeatGap) return true;
      last[key] = now;
      return false;
    };
    toWebhook = !address_.empty() && !(repeats && held(lastWebhook_));
    const bool toDesktop = desktop_.count(event) > 0 && !held(lastDesktop_);
    if (toDesktop) {
      shown = Json{{"id", ++lastDesktopId_}, {"run", runId_}, {"event", NotifyEventName(event)}, {"accountId", accountId},
                   {"account", account}, {"text", text}, {"at", IsoUtc(at)}};
      recent_.push_back(*shown);
      while (recent_.size() > DESKTOP_RECENT_LIMIT) recent_.pop_front();
    }
  }
  if (toWebhook) (void)sender_->Enqueue(NotifyEventName(event), NotifyMessageJson(event, accountId, account, text, at));
  if (shown && opt_.onDesktop) opt_.onDesktop(*shown);
}

void Notifier::OnLog(const std::string& accountId, const std::string& account, const std::string& message) {
  if (auto event = ClassifyLogLine(message)) Send(*event, accountId, account, message);
}

void Notifier::OnWorkerStatus(const std::string& accountId, const Json& status) {
  if (!status.is_object()) return;
  const int64_t pid = JsonInt(status, "pid");
  int64_t count = 0;
  std::string job, phase;
  if (auto st = status.find("stuck"); st != status.end() && st->is_object()) {
    count = JsonInt(*st, "count");
    job = JsonString(*st, "job");
    phase = JsonString(*st, "phase");
  }
  bool rose = false;
  {
    std::lock_guard lock(mu_);
    auto it = workers_.find(accountId);
    if (it == workers_.end()) {
      // Stops from before this launcher saw the account are not news.
      workers_[accountId] = Seen{pid, count};
      return;
    }
    // A new process of the account counts its stops from zero.
    if (it->second.pid != pid) it->second = Seen{pid, 0};
    // With pid 10, a first count of 2 is only stored and 3 then notifies; pid 11 reporting 1
    // notifies again, compared with zero. A jump from 1 to 4 gives one message.
    rose = count > it->second.stuckCount;
    it->second.stuckCount = count;
  }
  // Send locks mu_ itself, and std::mutex is not recursive, so it must run after the block above.
  if (!rose) return;
  std::string text = "⛔ Việc " + (job.empty() ? std::string("đang chạy") : "\"" + job + "\"") +
                     " đã bị dừng vì không tiến triển";
  if (!phase.empty()) text += ": " + phase;
  Send(NotifyEvent::Stuck, accountId, JsonString(status, "accountName", accountId), text);
}

Notifier::TestResult Notifier::SendTest(const std::string& text) {
  const std::string chosen = text.empty() ? Address() : text;
  auto address = ParseWebhookAddress(chosen);
  if (!address) return {TestOutcome::Failed, address.error().message};
  auto body = NotifyMessageJson(NotifyEvent::Test, "system", "Vesk VIP",
                                "🔔 Thử thông báo từ Vesk VIP: webhook đã nhận được tin này.", WallNow());
  auto outcome = std::make_shared<std::promise<Result<void>>>();
  auto future = outcome->get_future();
  const auto started = sender_->StartTest(std::move(*address), std::move(body),
                                          [outcome](Result<void> r) { outcome->set_value(std::move(r)); });
  if (started == WebhookSender::TestStart::Busy)
    return {TestOutcome::Busy, "Đang gửi thử, vui lòng chờ..."};
  // The client's time-outs bound each step; a receiver that trickles its answer could stretch
  // them, so the wait has its own end. The try then finishes on the sender's thread, alone.
  const auto wait = 3 * opt_.sender.testTimeout + std::chrono::seconds(1);
  if (future.wait_for(wait) != std::future_status::ready)
    return {TestOutcome::Failed, "Gửi thử tới " + WebhookLogForm(chosen) + " thất bại: máy nhận không trả lời."};
  auto sent = future.get();
  if (!sent)
    return {TestOutcome::Failed, "Gửi thử tới " + WebhookLogForm(chosen) + " thất bại: " + sent.error().message + "."};
  return {TestOutcome::Sent, ""};
}

}  // namespace vesk
