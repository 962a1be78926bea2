// Notification settings: saving the webhook address, the test message and the desktop switches.
#include "core/http_json.h"
#include "launcher/api_common.h"
#include "launcher/api_routes.h"
#include "launcher/notify_settings.h"
#include "launcher/webhook_address.h"

namespace vesk {
namespace {

constexpr const char* LOG_ID = "system";
constexpr const char* LOG_NAME = "Thông báo";

// Text of nothing but blanks comes back empty, which a save takes as switching the webhook off and
// a test as asking for the stored address. The npos check has to come first, since substr throws
// on that start.
std::string Trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// What the interface sent: the masked form it was shown stands for the stored address.
std::string ChosenAddress(const Notifier& n, const std::string& sent) {
  const std::string stored = n.Address();
  const std::string text = Trimmed(sent);
  // The comparison is made on the masked form, so an untouched field sent back does not overwrite
  // the real address with its mask. With nothing stored, no text can stand for an address and it
  // passes through as typed.
  return !stored.empty() && text == MaskedWebhookAddress(stored) ? stored : text;
}

// Works in the order check, store, switch over: a refused address or a failed write returns before
// the running notifier changes, so it does not run ahead of what is stored. An empty address skips
// the check and is stored as it is, which turns the webhook off.
void HandleNotifySave(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {"webhookUrl"});
  if (!body) return;
  if (!s.notifier) return WritePlainText(res, 503, "thông báo chưa sẵn sàng");
  Notifier& n = *s.notifier;
  const std::string address = ChosenAddress(n, JsonString(*body, "webhookUrl"));
  if (!address.empty()) {
    if (auto ok = ParseWebhookAddress(address); !ok) {
      WriteJson(res, Json{{"ok", false}, {"error", ok.error().message}});
      return;
    }
  }
  // An unchanged address, such as the mask sent back, causes no write and no log line but still
  // answers ok with the current state.
  if (address != n.Address()) {
    if (auto saved = StoreWebhookAddress(*s.store, address); !saved) {
      WriteJson(res, Json{{"ok", false}, {"error", "Không lưu được cấu hình: " + saved.error().message}});
      return;
    }
    (void)n.SetAddress(address);
    s.store->AppendLog(LOG_ID, LOG_NAME,
                       address.empty() ? "🔕 [Thông báo] Đã tắt thông báo webhook."
                                       : "🔔 [Thông báo] Đã lưu webhook " + WebhookLogForm(address) + ".");
  }
  WriteJson(res, Json{{"ok", true}, {"notify", NotifyStateJson(&n)}});
}

void HandleNotifyTest(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {"webhookUrl"});
  if (!body) return;
  if (!s.notifier) return WritePlainText(res, 503, "thông báo chưa sẵn sàng");
  Notifier& n = *s.notifier;
  // Nothing typed: the stored address.
  std::string address = ChosenAddress(n, JsonString(*body, "webhookUrl"));
  if (address.empty()) address = n.Address();
  // Still empty here means that neither the request nor the notifier has an address to try.
  if (address.empty()) {
    WriteJson(res, Json{{"ok", false}, {"error", "Chưa nhập địa chỉ webhook."}});
    return;
  }
  // One try, answered here: the person pressing the button wants to know now. Only one runs at
  // a time; pressing again meanwhile answers at once.
  auto sent = n.SendTest(address);
  if (sent.outcome != Notifier::TestOutcome::Sent) {
    // Only a try that failed is logged. Other refusals, such as a press while a test is running,
    // are answered without a log line.
    if (sent.outcome == Notifier::TestOutcome::Failed) s.store->AppendLog(LOG_ID, LOG_NAME, "⚠️ [Thông báo] " + sent.error);
    WriteJson(res, Json{{"ok", false}, {"error", sent.error}});
    return;
  }
  const std::string message = "Đã gửi thử tới " + WebhookLogForm(address) + ".";
  s.store->AppendLog(LOG_ID, LOG_NAME, "✅ [Thông báo] " + message);
  WriteJson(res, Json{{"ok", true}, {"message", message}});
}

// Body: `desktop`, an object of event names to on/off; kinds it leaves out keep their switch.
void HandleNotifyDesktop(LauncherServer& s, const httplib::Request& req, httplib::Response& res) {
  auto body = ReadBodyObject(req, res, {});
  if (!body) return;
  if (!s.notifier) return WritePlainText(res, 503, "thông báo chưa sẵn sàng");
  // The whole body is gathered before anything is stored, so one bad value refuses the request
  // with no switch changed, even if valid ones came before it.
  std::map<NotifyEvent, bool> changes;
  if (auto d = body->find("desktop"); d != body->end() && !d->is_null()) {
    if (!d->is_object()) return WritePlainText(res, 400, "request body: desktop must be an object");
    for (const auto& [name, on] : d->items()) {
      auto event = NotifyEventFromName(name);
      // Unknown names are dropped before their value is looked at: a number under an unknown name
      // is ignored, while the same number under a known one answers 400.
      if (!event) continue;
      if (!on.is_boolean()) return WritePlainText(res, 400, "request body: desktop." + name + " must be true or false");
      changes[*event] = on.get<bool>();
    }
  }
  if (auto saved = StoreDesktopEvents(*s.store, changes); !saved) {
    WriteJson(res, Json{{"ok", false}, {"error", "Không lưu được cấu hình: " + saved.error().message}});
    return;
  }
  // The live switches follow only once the store has accepted the changes, so a failed write
  // leaves them as they were.
  for (const auto& [event, on] : changes) s.notifier->SetDesktopEvent(event, on);
  WriteJson(res, Json{{"ok", true}, {"notify", NotifyStateJson(s.notifier.get())}});
}

}  // namespace

void RegisterNotifyRoutes(LauncherServer& s, httplib::Server& http) {
  ApiRoute(s, http, "/api/notify/save", HandleNotifySave);
  ApiRoute(s, http, "/api/notify/test", HandleNotifyTest);
  ApiRoute(s, http, "/api/notify/desktop", HandleNotifyDesktop);
}

}  // namespace vesk
