#pragma once
// DevTools connection: numbers calls, matches answers, routes events by session id.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/json.h"
#include "core/result.h"
#include "platform/cdp/pipe_transport.h"

namespace vesk::cdp {

// Why a call failed; the message carries the details.
enum class ErrorKind { Closed, Timeout, Protocol };

// Error texts start with a fixed word per kind so callers and logs can tell them apart.
ErrorKind KindOf(const Error& e);

using Clock = std::chrono::steady_clock;
using Callback = std::function<void(Result<Json>)>;
// An event of one session: its method name and params.
using EventHandler = std::function<void(const std::string& method, const Json& params)>;

inline constexpr std::chrono::milliseconds DEFAULT_CALL_TIMEOUT{20000};

class Connection {
 public:
  explicit Connection(std::unique_ptr<PipeTransport> transport);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Starts reading. Callbacks and event handlers run on the reader thread, and must not block
  // on another call of this connection.
  void Start();

  // Sends a call; `done` runs once with the answer, or with an error when the deadline passes or
  // the pipe closes. `sessionId` "" is the browser.
  void Send(const std::string& method, Json params, const std::string& sessionId, Callback done,
            std::chrono::milliseconds timeout = DEFAULT_CALL_TIMEOUT);

  // Sends and waits for the answer. Never call it from a callback or an event handler.
  Result<Json> Call(const std::string& method, Json params, const std::string& sessionId = "",
                    std::chrono::milliseconds timeout = DEFAULT_CALL_TIMEOUT);

  // Routes events of `sessionId` to `handler` (replacing any earlier one).
  void OnEvents(const std::string& sessionId, EventHandler handler);
  void RemoveEvents(const std::string& sessionId);

  // Runs once when the pipe closes, after every pending call has failed.
  void OnClose(std::function<void()> handler);

  bool closed() const;

  // Closes the pipe; pending calls fail with ErrorKind::Closed.
  void Close();

 private:
  struct Pending {
    std::string method;
    Clock::time_point deadline;
    Callback done;
  };

  void HandleMessage(const std::string& text);
  void HandleClose();
  void SweepLoop();

  std::unique_ptr<PipeTransport> transport_;
  mutable std::mutex mu_;
  std::condition_variable sweepCv_;
  int64_t nextId_ = 1;
  bool closed_ = false;
  bool stopping_ = false;
  std::map<int64_t, Pending> pending_;
  std::map<std::string, std::shared_ptr<EventHandler>> handlers_;
  std::function<void()> onClose_;
  std::thread sweeper_;
};

}  // namespace vesk::cdp
