/*
 * Reads and writes the "notify" member of the queue-state file, and builds a notifier wired to the
 * same store. The two store functions edit the member in place and report through the callback's
 * return value whether anything changed. `MakeLauncherNotifier` fills in callbacks the caller left
 * empty, then applies the stored switches and address. `NotifyStateJson` reads the live notifier
 * instead of the file, so it shows what is in force now.
 */
#include "launcher/notify_settings.h"

#include "launcher/webhook_address.h"

namespace vesk {
namespace {

constexpr const char* LOG_ID = "system";
constexpr const char* LOG_NAME = "Thông báo";
constexpr const char* DESKTOP_KEY = "desktop";

}  // namespace

std::string StoredWebhookAddress(const ConfigStore& store) {
  auto member = store.GetTopLevelJson(NOTIFY_SETTINGS_KEY);
  return member && member->is_object() ? JsonString(*member, "webhookUrl") : "";
}

Result<void> StoreWebhookAddress(ConfigStore& store, const std::string& text) {
  // A missing or non-object member starts over as an empty object. It then has no `webhookUrl`, so
  // even "" is written the first time; false is returned when the same text is already there.
  return store.UpdateTopLevelJson(NOTIFY_SETTINGS_KEY, [&text](std::optional<Json>& member) {
    if (!member || !member->is_object()) member = Json::object();
    if (member->contains("webhookUrl") && (*member)["webhookUrl"] == text) return false;
    (*member)["webhookUrl"] = text;
    return true;
  });
}

// Walks the known kinds, not the stored keys, so a key that names no kind is passed over.
std::set<NotifyEvent> StoredDesktopEvents(const ConfigStore& store) {
  std::set<NotifyEvent> on;
  auto member = store.GetTopLevelJson(NOTIFY_SETTINGS_KEY);
  if (!member || !member->is_object()) return on;
  auto desktop = member->find(DESKTOP_KEY);
  if (desktop == member->end() || !desktop->is_object()) return on;
  for (NotifyEvent e : NOTIFY_EVENTS)
    if (JsonBool(*desktop, NotifyEventName(e))) on.insert(e);
  return on;
}

Result<void> StoreDesktopEvents(ConfigStore& store, const std::map<NotifyEvent, bool>& changes) {
  return store.UpdateTopLevelJson(NOTIFY_SETTINGS_KEY, [&changes](std::optional<Json>& member) {
    if (!member || !member->is_object()) member = Json::object();
    // `operator[]` adds a null value when the key is absent, which the next check turns into an
    // object along with any other wrong type.
    Json& desktop = (*member)[DESKTOP_KEY];
    if (!desktop.is_object()) desktop = Json::object();
    bool changed = false;
    for (const auto& [event, on] : changes) {
      const char* name = NotifyEventName(event);
      // Presence is tested first because `operator[]` would add the missing key. A switch never
      // stored before counts as a change even when it is being set to off.
      if (desktop.contains(name) && desktop[name] == on) continue;
      desktop[name] = on;
      changed = true;
    }
    return changed;
  });
}

std::shared_ptr<Notifier> MakeLauncherNotifier(const std::shared_ptr<ConfigStore>& store, NotifierOptions options) {
  // The callbacks hold the store weakly, so a notifier does not keep it alive; once the store is
  // gone they do nothing.
  std::weak_ptr<ConfigStore> weak = store;
  if (!options.sender.log) {
    options.sender.log = [weak](const std::string& line) {
      if (auto s = weak.lock()) s->AppendLog(LOG_ID, LOG_NAME, line);
    };
  }
  if (!options.onDesktop) {
    options.onDesktop = [weak](const Json& entry) {
      if (auto s = weak.lock()) s->BroadcastRaw(DumpJson(Json{{"type", "notify"}, {"notify", entry}}));
    };
  }
  auto notifier = std::make_shared<Notifier>(std::move(options));
  for (NotifyEvent e : StoredDesktopEvents(*store)) notifier->SetDesktopEvent(e, true);
  const std::string stored = StoredWebhookAddress(*store);
  // A refused address is logged and the notifier is still returned, so the desktop switches set
  // above keep working.
  if (auto r = notifier->SetAddress(stored); !r)
    store->AppendLog(LOG_ID, LOG_NAME, "⚠️ [Thông báo] Địa chỉ webhook đã lưu không dùng được, chưa gửi thông báo: " +
                                           r.error().message);
  return notifier;
}

// A null notifier yields the same shape with notifications off, no run id and no recent entries.
Json NotifyStateJson(const Notifier* notifier) {
  const std::string address = notifier ? notifier->Address() : "";
  const std::set<NotifyEvent> on = notifier ? notifier->DesktopEvents() : std::set<NotifyEvent>{};
  Json desktop = Json::object();
  for (NotifyEvent e : NOTIFY_EVENTS) desktop[NotifyEventName(e)] = on.count(e) > 0;
  return Json{{"webhookUrl", MaskedWebhookAddress(address)},
              {"enabled", !address.empty()},
              {"desktop", std::move(desktop)},
              {"run", notifier ? notifier->RunId() : ""},
              {"recent", notifier ? notifier->RecentDesktop() : Json::array()}};
}

}  // namespace vesk
