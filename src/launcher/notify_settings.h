#pragma once
// The launcher's notification settings in the queue-state file (the "notify" member:
// `webhookUrl`, `desktop` with one switch per event kind, other keys kept), and the notifier a
// launcher runs with.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/result.h"
#include "launcher/config_store.h"
#include "launcher/notifier.h"

namespace vesk {

// The stored webhook address; empty when none.
std::string StoredWebhookAddress(const ConfigStore& store);
// Stores the address ("" turns notifications off), keeping the member's other keys.
Result<void> StoreWebhookAddress(ConfigStore& store, const std::string& text);

// The event kinds whose desktop notifications are on; none unless the user turned them on.
std::set<NotifyEvent> StoredDesktopEvents(const ConfigStore& store);
// Stores the switches named in `changes`, keeping the others and every key this version does
// not know.
Result<void> StoreDesktopEvents(ConfigStore& store, const std::map<NotifyEvent, bool>& changes);

// A notifier that reports into the store's log list, starts with the stored settings, and
// sends each desktop notification to the interface windows as a "notify" event.
std::shared_ptr<Notifier> MakeLauncherNotifier(const std::shared_ptr<ConfigStore>& store, NotifierOptions options);

// The member of "/api/state": the address masked, whether sending is on, the desktop switches,
// this run's id and its recent desktop notifications.
Json NotifyStateJson(const Notifier* notifier);

}  // namespace vesk
