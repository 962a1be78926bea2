#pragma once
// Sites of web addresses: which frames count as the same site as the page or the game.
#include <string>

namespace vesk {

// "scheme://registrable-domain" of an address or origin ("https://s1.game.vn:8443/x" →
// "https://game.vn"); "" when it has none (opaque origins, "null", about:, data:).
// The registrable domain is the last two labels, or three under a two-letter country code with
// a common second level ("co", "com", "net", ...); IP addresses and single labels stand whole.
std::string SiteOf(const std::string& address);

// The host of an address, lower case, without port; "" when none.
std::string HostOf(const std::string& address);

// The path of an address without query or fragment ("/" when empty).
std::string PathOf(const std::string& address);

}  // namespace vesk
