// Stands in for a newly installed launcher: appends its arguments and working folder to
// "relaunch_record.txt" in its working folder, serves "/api/state" on a loopback port to
// requests that carry its token, writes the launcher runtime file of the base folder it was
// given with its own pid, port and token, and stays up for a while (until ended).
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include <httplib.h>

#include "core/file_util.h"
#include "core/http_guard.h"
#include "launcher/runtime_file.h"

int main(int argc, char** argv) {
  char cwd[4096] = {};
  if (!::getcwd(cwd, sizeof cwd)) return 1;
  std::string record;
  std::string base;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    record += "arg " + a + "\n";
    if (a.rfind("-base=", 0) == 0) base = a.substr(6);
  }
  record += std::string("cwd ") + cwd + "\n";
  (void)vesk::AppendFile(std::string(cwd) + "/relaunch_record.txt", record);
  if (base.empty()) return 1;
  const std::string token = "new-launcher-token";
  httplib::Server http;
  http.Get("/api/state", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value(vesk::TOKEN_HEADER) != token) {
      res.status = 403;
      return;
    }
    res.set_content("{\"version\":\"Vesk VIP\"}\n", "application/json");
  });
  const int port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread serve([&] { http.listen_after_bind(); });
  serve.detach();
  (void)vesk::WriteRuntimeFile(vesk::RuntimeFilePath(base), vesk::LauncherRuntimeFile{::getpid(), port, token});
  for (int i = 0; i < 300; ++i) ::usleep(100000);
  std::_Exit(0);
}
