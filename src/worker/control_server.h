#pragma once
// The worker's control endpoint on 127.0.0.1: /status and /sync, behind the request guard.
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "core/gated_http_server.h"
#include "core/result.h"
#include "worker/game_worker.h"
#include "worker/live_view.h"

namespace vesk {

// How the control endpoint serves: a few request threads, and "/status" (answered from memory)
// on the thread that reads the requests. Test stand-ins serve the same way.
GatedHttpOptions WorkerControlHttpOptions();

// The answer of one /sync request.
struct SyncAnswer {
  int status = 200;
  std::string body;         // JSON when status is 200, else plain text
  std::string contentType;
};

// Decodes and applies one /sync request (method and body as received).
SyncAnswer handleHTTPSync(GameWorker& worker, const std::string& method, const std::string& body);

// The `since` query value: a decimal integer read from the start, 0 when unreadable.
int64_t ParseSince(const std::string& value);

class WorkerControlServer {
 public:
  // `live` (optional) serves "/view?size=card|large", the window's latest picture.
  WorkerControlServer(GameWorker& worker, std::string token, LiveView* live = nullptr);
  ~WorkerControlServer();

  // Listens on 127.0.0.1 with a port the system picks.
  Result<int> Bind();
  // Serves on a thread of its own.
  void Start();
  // Stops serving and closes the listener.
  void Stop();

 private:
  GameWorker& worker_;
  std::string token_;
  LiveView* live_;
  // Idle kept connections (the launcher keeps one between its polls) and half-sent requests
  // hold no request thread, so neither can hold up a stop or starve a command.
  GatedHttpServer http_{WorkerControlHttpOptions()};
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vesk
