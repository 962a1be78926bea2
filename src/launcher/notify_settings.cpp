/*
 * Reads and writes the webhook address inside one member of the config store, and builds a
 * notifier that starts from it. Storing changes only the store: a notifier already running keeps
 * its own address until its SetAddress is called.
 */
#include "launcher/notify_settings.h"

#include "launcher/webhook_address.h"

namespace vesk {
namespace {

constexpr const char* LOG_ID = "system";
constexpr const char* LOG_NAME = "Thông báo";

}  // namespace

std::string StoredWebhookAddress(const ConfigStore& store) {
  auto member = store.GetTopLevelJson(NOTIFY_SETTINGS_KEY);
  return member && member->is_object() ? JsonString(*member, "webhookUrl") : "";
}

Result<void> StoreWebhookAddress(ConfigStore& store, const std::string& text) {
  auto member = store.GetTopLevelJson(NOTIFY_SETTINGS_KEY);
  // A missing or non-object member starts over as {}, so the assignment below has an object to
  // work on.
  Json value = member && member->is_object() ? *member : Json::object();
  value["webhookUrl"] = text;
  return store.SetTopLevelJson(NOTIFY_SETTINGS_KEY, value);
}

std::shared_ptr<Notifier> MakeLauncherNotifier(const std::shared_ptr<ConfigStore>& store, NotifierOptions options) {
  if (!options.sender.log) {
    // Held weakly, so the log callback does not keep the store alive; lines that come after it is
    // gone are dropped.
    std::weak_ptr<ConfigStore> weak = store;
    options.sender.log = [weak](const std::string& line) {
      if (auto s = weak.lock()) s->AppendLog(LOG_ID, LOG_NAME, line);
    };
  }
  auto notifier = std::make_shared<Notifier>(std::move(options));
  const std::string stored = StoredWebhookAddress(*store);
  // A refused address is logged and the notifier is still returned.
  if (auto r = notifier->SetAddress(stored); !r)
    store->AppendLog(LOG_ID, LOG_NAME, "⚠️ [Thông báo] Địa chỉ webhook đã lưu không dùng được, chưa gửi thông báo: " +
                                           r.error().message);
  return notifier;
}

Json NotifyStateJson(const Notifier* notifier) {
  const std::string address = notifier ? notifier->Address() : "";
  return Json{{"webhookUrl", MaskedWebhookAddress(address)}, {"enabled", !address.empty()}};
}

}  // namespace vesk
