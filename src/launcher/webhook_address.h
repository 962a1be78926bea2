#pragma once
// The notification webhook's address: which ones are accepted, and the forms it may be shown in.
// The query or the last path segment often carries the receiver's secret (a token, a key), so
// logs and answers never show either.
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

// scheme://host[:port]/path: no query, no fragment, a key-like last segment masked. What logs show.
std::string WebhookLogForm(const std::string& text);

// The address with its query, if any, and a key-like last path segment replaced by a mask: what
// the interface shows, and what it may send back to mean the stored address.
std::string MaskedWebhookAddress(const std::string& text);

}  // namespace vesk
