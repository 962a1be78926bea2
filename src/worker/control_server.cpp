#include "worker/control_server.h"

#include <cctype>
#include <chrono>

#include "core/http_guard.h"
#include "core/http_json.h"

namespace vesk {

GatedHttpOptions WorkerControlHttpOptions() {
  GatedHttpOptions opt;
  opt.requestThreads = 4;
  // The status is read from memory under the worker's lock: no reason to wake a second thread.
  opt.inlinePaths = {"/status"};
  return opt;
}

int64_t ParseSince(const std::string& value) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  int64_t n = 0;
  bool any = false;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    any = true;
    if (n > (INT64_MAX - 9) / 10) return 0;  // out of range reads as unreadable
    n = n * 10 + (value[i] - '0');
  }
  if (!any) return 0;
  return negative ? -n : n;
}

SyncAnswer handleHTTPSync(GameWorker& worker, const std::string& method, const std::string& body) {
  if (method != "POST") return {405, "POST only", "text/plain; charset=utf-8"};
  auto j = ParseJson(body);
  if (!j) return {400, j.error().message, "text/plain; charset=utf-8"};
  auto req = WorkerSyncRequestFromJson(*j);
  if (!req) return {400, req.error().message, "text/plain; charset=utf-8"};
  // A closing window takes no more commands, and a focus must not pass it for open: the
  // launcher waits for this process to end and starts a fresh one.
  if (worker.Closing())
    return {409, DumpJson(Json{{"closing", true}, {"message", "Cửa sổ game đang đóng."}, {"ok", false}}) + "\n",
            "application/json; charset=utf-8"};
  std::string message = worker.HandleSync(*req);
  return {200, DumpJson(Json{{"message", message}, {"ok", true}}) + "\n", "application/json; charset=utf-8"};
}

WorkerControlServer::WorkerControlServer(GameWorker& worker, std::string token, LiveView* live)
    : worker_(worker), token_(std::move(token)), live_(live) {}

WorkerControlServer::~WorkerControlServer() { Stop(); }

Result<int> WorkerControlServer::Bind() {
  // A status answer leaves in two writes (head, then body); without this a full ring waits for
  // the peer's delayed acknowledgement, some 40 ms per request.
  http_.set_tcp_nodelay(true);
  int port = http_.bind_to_any_port("127.0.0.1");
  if (port <= 0) return Fail("listen tcp 127.0.0.1:0: cannot bind");
  port_ = port;
  InstallRequestGuard(http_, token_, port_, "/");
  HandleAnyMethod(http_, "/status", [this](const httplib::Request& req, httplib::Response& res) {
    int64_t since = req.has_param("since") ? ParseSince(req.get_param_value("since")) : 0;
    WorkerStatus status = worker_.Status(since);
    if (live_) status.liveCaptures = live_->Captures();
    WriteJson(res, WorkerStatusToJson(status));
  });
  if (live_) {
    HandleAnyMethod(http_, "/view", [this](const httplib::Request& req, httplib::Response& res) {
      auto size = ParseViewSize(req.get_param_value("size"));
      if (!size) {
        res.status = 400;
        res.set_content("size: card or large", "text/plain; charset=utf-8");
        return;
      }
      auto frame = live_->Frame(*size);
      if (!frame) {
        res.status = 503;
        res.set_content(frame.error().message, "text/plain; charset=utf-8");
        return;
      }
      res.set_header("Cache-Control", "no-store");
      res.set_content(std::move(*frame), "image/jpeg");
    });
  }
  HandleAnyMethod(http_, "/sync", [this](const httplib::Request& req, httplib::Response& res) {
    SyncAnswer a = handleHTTPSync(worker_, req.method, req.body);
    res.status = a.status;
    res.set_content(a.body, a.contentType.c_str());
  });
  return port_;
}

void WorkerControlServer::Start() {
  thread_ = std::thread([this] { http_.listen_after_bind(); });
  // The library's stop() does nothing until the loop is up: a Stop() that came first (the window
  // failed at once) would leave the loop running and its join waiting for ever.
  while (!http_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WorkerControlServer::Stop() {
  http_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vesk
