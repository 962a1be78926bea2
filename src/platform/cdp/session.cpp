/*
 * Ties one session id to a shared connection: outgoing calls get the id added, and incoming events
 * go to the handler registered for their method, or are dropped when there is none.
 */
#include "platform/cdp/session.h"

namespace vesk::cdp {

Session::Session(Connection& conn, std::string sessionId) : conn_(conn), id_(std::move(sessionId)) {
  conn_.OnEvents(id_, [this](const std::string& method, const Json& params) {
    // The shared pointer keeps the handler alive after the lock is released, so it may call On,
    // even to replace itself, while it runs.
    std::shared_ptr<std::function<void(const Json&)>> h;
    {
      std::lock_guard lock(mu_);
      auto it = handlers_.find(method);
      if (it != handlers_.end()) h = it->second;
    }
    if (h && *h) (*h)(params);
  });
}

Session::~Session() { conn_.RemoveEvents(id_); }

Result<Json> Session::Call(const std::string& method, Json params,
                           std::chrono::milliseconds timeout) {
  return conn_.Call(method, std::move(params), id_, timeout);
}

void Session::Send(const std::string& method, Json params, Callback done,
                   std::chrono::milliseconds timeout) {
  conn_.Send(method, std::move(params), id_, std::move(done), timeout);
}

void Session::On(const std::string& method, std::function<void(const Json& params)> handler) {
  std::lock_guard lock(mu_);
  handlers_[method] = std::make_shared<std::function<void(const Json&)>>(std::move(handler));
}

}  // namespace vesk::cdp
