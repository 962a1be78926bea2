// A stand-in game worker for launcher tests. It takes the worker's command line, announces
// itself with a registry file and answers "/status" and "/sync" as scripted by files in the
// base folder:
//   standin_<id>.args        written at start: one argument a line, then "cwd=<working folder>"
//   standin_<id>.status.json read at each /status: the WorkerStatus to answer (recentLogs aside)
//   standin_<id>.logs.json   read at each /status: the log items; those above `since` are sent
//   standin_<id>.requests    appended: one JSON line per request {path, query, body}
// Like a real worker it counts the account switches it took and reports the count as
// `switchSeq` unless the scripted status gives its own.
// Options after the worker flags: --sync-status=<code> answers /sync with that status;
// --no-token writes no token and accepts any request; --no-record keeps no .requests file, so
// that a /status costs what a real worker's does (benchmarks).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "core/file_util.h"
#include "core/http_guard.h"
#include "core/json.h"
#include "launcher/worker_records.h"
#include "support/end_process.h"
#include "worker/control_server.h"

using namespace vesk;

namespace {

std::atomic<bool> g_stop{false};

std::string Arg(int argc, char** argv, const std::string& prefix, const std::string& fallback = "") {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  }
  return fallback;
}

bool Has(int argc, char** argv, const std::string& flag) {
  for (int i = 1; i < argc; ++i)
    if (flag == argv[i]) return true;
  return false;
}

// A scripted file parsed once per version: the scripts are replaced whole (a new file renamed
// over the old), so inode, size and change time tell a new version without reading it. A real
// worker answers /status from memory; reading and parsing the scripts at every call would make
// the stand-in the slow side of a poll.
class ScriptFile {
 public:
  explicit ScriptFile(std::string path) : path_(std::move(path)) {}
  // The parsed content, or null when the file is missing or unreadable.
  std::optional<Json> Get() {
#ifdef _WIN32
    // Windows' stat has no fine times to tell a rewrite by: read the file every time.
    std::optional<Json> fresh;
    if (auto text = ReadFile(path_); text)
      if (auto j = ParseJson(*text); j) fresh = *j;
    return fresh;
#else
    struct stat st {};
    std::lock_guard lock(mu_);
    if (::stat(path_.c_str(), &st) != 0) {
      have_ = false;
      return std::nullopt;
    }
    if (!have_ || st.st_ino != ino_ || st.st_size != size_ || st.st_mtim.tv_sec != mtime_.tv_sec ||
        st.st_mtim.tv_nsec != mtime_.tv_nsec || st.st_ctim.tv_nsec != ctime_.tv_nsec) {
      value_.reset();
      if (auto text = ReadFile(path_); text)
        if (auto j = ParseJson(*text); j) value_ = *j;
      have_ = true;
      ino_ = st.st_ino;
      size_ = st.st_size;
      mtime_ = st.st_mtim;
      ctime_ = st.st_ctim;
    }
    return value_;
#endif
  }

 private:
  std::mutex mu_;
  const std::string path_;
#ifndef _WIN32
  bool have_ = false;
  ino_t ino_ = 0;
  off_t size_ = 0;
  timespec mtime_{}, ctime_{};
  std::optional<Json> value_;
#endif
};

}  // namespace

int main(int argc, char** argv) {
  const std::string base = Arg(argc, argv, "--base=", ".");
  const std::string id = Arg(argc, argv, "--account=", "1");
  const int syncStatus = std::stoi(Arg(argc, argv, "--sync-status=", "200"));
  const std::string token = Has(argc, argv, "--no-token") ? "" : NewToken();
  const bool keepRecord = !Has(argc, argv, "--no-record");
  const std::string prefix = JoinPath(base, "standin_" + id);

  std::string args;
  for (int i = 1; i < argc; ++i) args += std::string(argv[i]) + "\n";
  char cwd[4096] = {};
  args += std::string("cwd=") + (::getcwd(cwd, sizeof cwd) ? cwd : "") + "\n";
  (void)WriteFileAtomic(prefix + ".args", args);

  // Served as the real worker serves, so a poll of stand-ins costs what a poll of workers does.
  GatedHttpServer http(WorkerControlHttpOptions());
  // As the real worker does: an answer leaves in two writes and must not wait for an ACK.
  http.set_tcp_nodelay(true);
  auto record = [prefix, keepRecord](const httplib::Request& req) {
    if (!keepRecord) return;
    Json line{{"path", req.path}, {"since", req.get_param_value("since")}, {"body", req.body},
              {"token", req.get_header_value(TOKEN_HEADER)}};
    (void)AppendFile(prefix + ".requests", DumpJson(line) + "\n");
  };
  auto allowed = [token](const httplib::Request& req, httplib::Response& res) {
    if (token.empty() || TokensEqual(req.get_header_value(TOKEN_HEADER), token)) return true;
    res.status = 403;
    res.set_content("forbidden\n", "text/plain");
    return false;
  };
  std::atomic<int64_t> switches{0};
  const std::string regPath = WorkerRegistryPath(base, id);
  ScriptFile statusScript(prefix + ".status.json"), logScript(prefix + ".logs.json");
  auto handleStatus = [&](const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (!allowed(req, res)) return;
    Json status = Json::object();
    if (auto j = statusScript.Get(); j && j->is_object()) status = std::move(*j);
    int64_t since = std::atoll(req.get_param_value("since").c_str());
    Json recent = Json::array();
    if (auto j = logScript.Get(); j && j->is_array())
      for (const auto& item : *j)
        if (JsonInt(item, "seq") > since) recent.push_back(item);
    status["recentLogs"] = recent;
    if (!status.contains("switchSeq")) status["switchSeq"] = switches.load();
    res.set_content(DumpJson(status), "application/json; charset=utf-8");
  };
  http.Get("/status", handleStatus);
  http.Post("/status", handleStatus);
  http.Post("/sync", [&](const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (!allowed(req, res)) return;
    auto body = ParseJson(req.body);
    std::string action = body && body->is_object() ? JsonString(*body, "action") : "";
    res.status = syncStatus;
    res.set_content(DumpJson(Json{{"message", "đã nhận " + action}, {"ok", true}}), "application/json; charset=utf-8");
    if (action == "close_window") g_stop = true;
    if (action == "switch_account" && syncStatus == 200) ++switches;
  });

  int port = http.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  WorkerRegistryFile reg{id, ::getpid(), port, static_cast<int64_t>(std::time(nullptr)), token};
  (void)WriteWorkerRegistryFile(regPath, reg);
  std::signal(SIGTERM, [](int) { g_stop = true; });
#ifdef _WIN32
  // No signal reaches another process on Windows: tests ask through an event of this pid's.
  HANDLE endEvent = ::CreateEventW(nullptr, TRUE, FALSE, testing::EndEventName(::GetCurrentProcessId()).c_str());
  std::thread endWatch([endEvent] {
    if (endEvent && ::WaitForSingleObject(endEvent, INFINITE) == WAIT_OBJECT_0) g_stop = true;
  });
  endWatch.detach();
#endif
  std::thread serve([&http] { http.listen_after_bind(); });
  // stop() is lost before the loop is up; an early SIGTERM must still end this process.
  while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // As a real worker does when its window closes: the file goes first, then the port.
  ::unlink(regPath.c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  http.stop();
  serve.join();
  return 0;
}
