#pragma once
// The launcher's notification settings in the queue-state file (the "notify" member:
// `webhookUrl`, other keys kept), and the notifier a launcher runs with.
#include <memory>
#include <string>

#include "core/result.h"
#include "launcher/config_store.h"
#include "launcher/notifier.h"

namespace vesk {

// The stored webhook address; empty when none.
std::string StoredWebhookAddress(const ConfigStore& store);
// Stores the address ("" turns notifications off), keeping the member's other keys.
Result<void> StoreWebhookAddress(ConfigStore& store, const std::string& text);

// A notifier that reports into the store's log list and starts with the stored address.
std::shared_ptr<Notifier> MakeLauncherNotifier(const std::shared_ptr<ConfigStore>& store, NotifierOptions options);

// The member of "/api/state": the address masked, and whether sending is on.
Json NotifyStateJson(const Notifier* notifier);

}  // namespace vesk
