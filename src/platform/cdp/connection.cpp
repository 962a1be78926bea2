/*
 * Matches DevTools answers to the calls that wait for them and passes events to the handler of
 * their session. Send files a callback in pending_ under a fresh id; an answer, a failed write,
 * the deadline sweep or the closing of the connection takes it out again. Whoever removes the
 * entry under mu_ runs its callback, so no callback runs twice. Callbacks and handlers run with
 * mu_ released and may therefore call Send themselves.
 */
#include "platform/cdp/connection.h"

#include <future>
#include <vector>

namespace vesk::cdp {
namespace {

constexpr const char* CLOSED_PREFIX = "DevTools connection closed";
constexpr const char* TIMEOUT_PREFIX = "DevTools call timed out";

}  // namespace

// Told apart by the start of the message, so the texts built below must keep these prefixes.
// Errors answered by the browser start with the method name, as in "Page.navigate: ...", and fall
// through to Protocol.
ErrorKind KindOf(const Error& e) {
  if (e.message.rfind(CLOSED_PREFIX, 0) == 0) return ErrorKind::Closed;
  if (e.message.rfind(TIMEOUT_PREFIX, 0) == 0) return ErrorKind::Timeout;
  return ErrorKind::Protocol;
}

Connection::Connection(std::unique_ptr<PipeTransport> transport)
    : transport_(std::move(transport)) {}

Connection::~Connection() { Close(); }

// Needed before the first call: without the sweeper no deadline is enforced.
void Connection::Start() {
  sweeper_ = std::thread([this] { SweepLoop(); });
  transport_->Start([this](std::string text) { HandleMessage(text); }, [this] { HandleClose(); });
}

void Connection::Send(const std::string& method, Json params, const std::string& sessionId,
                      Callback done, std::chrono::milliseconds timeout) {
  int64_t id;
  {
    std::lock_guard lock(mu_);
    if (closed_) {
      id = -1;
    } else {
      id = nextId_++;
      // Filed before the message is written, because the answer may arrive on another thread
      // before the write returns.
      pending_[id] = Pending{method, Clock::now() + timeout, std::move(done)};
    }
  }
  if (id < 0) {
    if (done) done(Fail(std::string(CLOSED_PREFIX) + " (" + method + ")"));
    return;
  }
  // The new deadline may be earlier than the one the sweeper is sleeping towards.
  sweepCv_.notify_all();
  Json msg = {{"id", id}, {"method", method}};
  msg["params"] = params.is_null() ? Json::object() : std::move(params);
  if (!sessionId.empty()) msg["sessionId"] = sessionId;
  if (!transport_->Send(DumpJson(msg))) {
    Callback cb;
    {
      std::lock_guard lock(mu_);
      // The close handler or the sweeper may have taken the entry meanwhile and run its callback;
      // then nothing is left to do here.
      auto it = pending_.find(id);
      if (it != pending_.end()) {
        cb = std::move(it->second.done);
        pending_.erase(it);
      }
    }
    if (cb) cb(Fail(std::string(CLOSED_PREFIX) + " (" + method + ")"));
  }
}

// Blocks until the callback runs. Calling it from a timeout callback would block the sweeper
// thread, the very one that has to end the call at its deadline.
Result<Json> Connection::Call(const std::string& method, Json params, const std::string& sessionId,
                              std::chrono::milliseconds timeout) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  auto future = promise->get_future();
  Send(method, std::move(params), sessionId,
       [promise](Result<Json> r) { promise->set_value(std::move(r)); }, timeout);
  return future.get();
}

void Connection::OnEvents(const std::string& sessionId, EventHandler handler) {
  std::lock_guard lock(mu_);
  // Shared, so a handler that is replaced or removed while HandleMessage runs it stays alive until
  // it returns. RemoveEvents therefore does not wait for a running handler to finish.
  handlers_[sessionId] = std::make_shared<EventHandler>(std::move(handler));
}

void Connection::RemoveEvents(const std::string& sessionId) {
  std::lock_guard lock(mu_);
  handlers_.erase(sessionId);
}

// Holds one handler; a later call replaces the earlier one. On a connection already closed, the
// handler runs at once on the caller's thread.
void Connection::OnClose(std::function<void()> handler) {
  bool already;
  {
    std::lock_guard lock(mu_);
    already = closed_;
    if (!already) onClose_ = std::move(handler);
  }
  if (already && handler) handler();
}

bool Connection::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

// A message with an integer id is an answer; one without it is an event, routed by sessionId,
// where "" stands for messages that name no session.
void Connection::HandleMessage(const std::string& text) {
  auto parsed = ParseJson(text);
  if (!parsed || !parsed->is_object()) return;
  const Json& msg = *parsed;
  if (msg.contains("id") && msg["id"].is_number_integer()) {
    int64_t id = msg["id"].get<int64_t>();
    Callback cb;
    std::string method;
    {
      std::lock_guard lock(mu_);
      auto it = pending_.find(id);
      if (it == pending_.end()) return;  // answered after its deadline
      cb = std::move(it->second.done);
      method = it->second.method;
      pending_.erase(it);
    }
    if (!cb) return;
    if (msg.contains("error")) {
      const Json& err = msg["error"];
      std::string text = method + ": " + JsonString(err, "message", "protocol error");
      std::string data = JsonString(err, "data");
      if (!data.empty()) text += " (" + data + ")";
      cb(Fail(text));
    } else {
      cb(msg.contains("result") ? msg["result"] : Json::object());
    }
    return;
  }
  std::string method = JsonString(msg, "method");
  if (method.empty()) return;
  std::string sessionId = JsonString(msg, "sessionId");
  std::shared_ptr<EventHandler> handler;
  {
    std::lock_guard lock(mu_);
    auto it = handlers_.find(sessionId);
    if (it != handlers_.end()) handler = it->second;
  }
  static const Json EMPTY = Json::object();
  if (handler && *handler) (*handler)(method, msg.contains("params") ? msg["params"] : EMPTY);
}

void Connection::HandleClose() {
  std::map<int64_t, Pending> failed;
  std::function<void()> onClose;
  {
    std::lock_guard lock(mu_);
    // Reached from the transport and from Close; only the first caller goes on, so the close
    // handler runs once. Setting closed_ under the same lock as the swap keeps Send from adding a
    // call that nobody would fail.
    if (closed_) return;
    closed_ = true;
    failed.swap(pending_);
    onClose = std::move(onClose_);
  }
  sweepCv_.notify_all();
  for (auto& [id, p] : failed) {
    if (p.done) p.done(Fail(std::string(CLOSED_PREFIX) + " (" + p.method + ")"));
  }
  if (onClose) onClose();
}

void Connection::SweepLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    auto next = Clock::time_point::max();
    // Recomputed on each turn, so an early or spurious wake-up does no harm: nothing has expired
    // and the loop waits again.
    for (auto& [id, p] : pending_) next = std::min(next, p.deadline);
    if (next == Clock::time_point::max()) {
      sweepCv_.wait(lock);
    } else {
      sweepCv_.wait_until(lock, next);
    }
    auto now = Clock::now();
    std::vector<Pending> expired;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.deadline <= now) {
        // Moved out first and called after unlocking, since a callback that calls Send would
        // otherwise lock mu_ a second time.
        expired.push_back(std::move(it->second));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    if (expired.empty()) continue;
    lock.unlock();
    for (auto& p : expired) {
      if (p.done) p.done(Fail(std::string(TIMEOUT_PREFIX) + " (" + p.method + ")"));
    }
    lock.lock();
  }
}

void Connection::Close() {
  if (transport_) transport_->Close();  // the reader's close handler fails what is pending
  // Covers a transport that did not report its closing; after a report it does nothing.
  HandleClose();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  sweepCv_.notify_all();
  // A timeout callback that calls Close runs on the sweeper itself, and a thread cannot join
  // itself.
  if (sweeper_.joinable() && sweeper_.get_id() != std::this_thread::get_id()) sweeper_.join();
}

}  // namespace vesk::cdp
