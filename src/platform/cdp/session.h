#pragma once
// One DevTools session (a page, a frame's target, or "" for the browser) on a connection.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/cdp/connection.h"

namespace vesk::cdp {

class Session {
 public:
  // Registers itself for the session's events; `conn` must outlive it.
  Session(Connection& conn, std::string sessionId);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& id() const { return id_; }

  // Waits for the answer; never from an event handler or callback.
  Result<Json> Call(const std::string& method, Json params = Json::object(),
                    std::chrono::milliseconds timeout = DEFAULT_CALL_TIMEOUT);

  // Sends without waiting; `done` (optional) runs on the reader thread.
  void Send(const std::string& method, Json params = Json::object(), Callback done = nullptr,
            std::chrono::milliseconds timeout = DEFAULT_CALL_TIMEOUT);

  // Handles one event method of this session (on the reader thread).
  void On(const std::string& method, std::function<void(const Json& params)> handler);

 private:
  Connection& conn_;
  std::string id_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<std::function<void(const Json&)>>> handlers_;
};

}  // namespace vesk::cdp
