// A local HTTPS update site for browser tests: makes a throw-away CA in DIR, serves the files
// under DIR/site, prints "port N" once listening and runs until its standard input closes.
#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/update_site.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string dir = argv[1];
  vesk::testing::TestCertificates certs(dir);
  vesk::testing::UpdateSite site(certs);
  site.ServeFilesFrom(dir + "/site");
  std::printf("port %d\n", site.port());
  std::fflush(stdout);
  char buf[64];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  return 0;
}
