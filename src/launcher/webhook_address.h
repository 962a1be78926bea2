#pragma once
// The notification webhook's address: which ones are accepted, and the forms it may be shown in.
// The query often carries the receiver's secret (a token, a key), so logs and answers never show it.
#include <string>

#include "core/result.h"
#include "update/update_http.h"

namespace vesk {

struct WebhookAddress {
  std::string text;  // the address as stored
  UpdateUrl url;     // its parts, for the client
};

// An address the launcher may post to: HTTPS anywhere, plain HTTP only to this machine. An error
// (Vietnamese, for the interface) for anything else.
Result<WebhookAddress> ParseWebhookAddress(const std::string& text);

// scheme://host[:port]/path: no query, no fragment. What logs show.
std::string WebhookLogForm(const std::string& text);

// The address with its query, if any, replaced by a mask: what the interface shows.
std::string MaskedWebhookAddress(const std::string& text);

}  // namespace vesk
