#pragma once
// Protection of stored secrets (gold passwords) with a per-user key, so the queue-state file
// never holds them in the clear.
#include <string>

#include "core/result.h"

namespace vesk {

// Marker that opens every protected value in a file.
inline constexpr const char* kProtectedPrefix = "vesk-secret:v1:";

// True when the stored text is in protected form (of this or another user's key).
bool IsProtectedSecret(const std::string& stored);

// Protects a plain value with the current user's key (created on first use).
Result<std::string> ProtectSecret(const std::string& plain);

// Recovers the plain value; fails when the value was protected with another key or is damaged.
Result<std::string> UnprotectSecret(const std::string& stored);

// The key file: $XDG_CONFIG_HOME/vesk-vip/secret.key, else ~/.config/vesk-vip/secret.key.
std::string SecretKeyPath();

}  // namespace vesk
