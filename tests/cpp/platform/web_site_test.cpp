/*
 * Checks how an address is cut down to its site, path and host. SiteOf drops port and subdomains
 * but keeps the scheme, and gives an empty text where there is no host to name.
 */
#include "platform/web_site.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(WebSite, SiteIsSchemeAndRegistrableDomain) {
  struct Case {
    const char* name;
    const char* address;
    const char* site;
  };
  const Case cases[] = {
      {"subdomain and port dropped", "https://s1.game.vn:8443/play?x=1", "https://game.vn"},
      {"country code second level", "https://a.b.game.com.vn/", "https://game.com.vn"},
      {"co.uk", "https://www.ads.co.uk", "https://ads.co.uk"},
      {"scheme matters", "http://game.vn/", "http://game.vn"},
      {"upper case host", "HTTPS://Play.Game.VN/", "https://game.vn"},
      {"ip address whole", "http://127.0.0.1:9000/x", "http://127.0.0.1"},
      {"single label", "http://localhost:1/", "http://localhost"},
      {"ipv6", "http://[::1]:80/", "http://[::1]"},
      {"credentials ignored", "https://user:pw@evil.com@s.game.vn/", "https://game.vn"},
      {"opaque origin", "null", ""},
      {"data address", "data:text/html,hi", ""},
      {"about blank", "about:blank", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SiteOf(c.address), c.site);
  }
}

TEST(WebSite, PathDropsQueryAndFragment) {
  EXPECT_EQ(PathOf("https://h.invalid/a/b.js?v=1#x"), "/a/b.js");
  EXPECT_EQ(PathOf("https://h.invalid"), "/");
  // A query may follow the host with no slash between them; the path is still "/".
  EXPECT_EQ(PathOf("https://h.invalid?x"), "/");
  EXPECT_EQ(HostOf("https://H.invalid:99/x"), "h.invalid");
}

}  // namespace
}  // namespace vesk
