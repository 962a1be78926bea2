#pragma once
// A local webhook receiver for tests: plain HTTP, or HTTPS with a test certificate, on a free
// loopback port; answers with scripted status codes (200 once the script runs out), can hold
// its answers until released, and records every request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace vesk::testing {

struct ReceivedHook {
  std::string path, query, body, contentType;
};

class WebhookReceiver {
 public:
  // Plain HTTP; with `certFile` and `keyFile`, HTTPS (where the tests have a TLS library).
  explicit WebhookReceiver(const std::string& certFile = "", const std::string& keyFile = "") {
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    if (!certFile.empty()) {
      server_ = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
      tls_ = true;
    }
#else
    (void)keyFile;
#endif
    if (!server_) server_ = std::make_unique<httplib::Server>();
    (void)certFile;
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mu_);
      std::string query;
      for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
      got_.push_back({req.path, query, req.body, req.get_header_value("Content-Type")});
      cv_.notify_all();
      cv_.wait(lock, [&] { return !held_ || stopping_; });
      int status = 200;
      if (!script_.empty()) {
        status = script_.front();
        script_.pop_front();
      }
      res.status = status;
      res.set_content("{}", "application/json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~WebhookReceiver() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    server_->stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::string Url(const std::string& target = "/hook") const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" +
           std::to_string(port_) + target;
  }
  // Status codes for the next requests, in order.
  void Script(std::vector<int> statuses) {
    std::lock_guard lock(mu_);
    script_.assign(statuses.begin(), statuses.end());
  }
  // While held, requests are recorded but not answered.
  void Hold(bool held) {
    {
      std::lock_guard lock(mu_);
      held_ = held;
    }
    cv_.notify_all();
  }
  // Waits until `n` requests have come.
  bool WaitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return got_.size() >= n; });
  }
  std::vector<ReceivedHook> Got() {
    std::lock_guard lock(mu_);
    return got_;
  }
  size_t Count() {
    std::lock_guard lock(mu_);
    return got_.size();
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<int> script_;
  std::vector<ReceivedHook> got_;
  bool held_ = false, stopping_ = false;
};

// A clock that moves only when told to.
struct FakeSteadyClock {
  std::shared_ptr<std::atomic<int64_t>> ms = std::make_shared<std::atomic<int64_t>>(1'000'000);
  std::function<std::chrono::steady_clock::time_point()> Fn() const {
    auto m = ms;
    return [m] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(m->load())); };
  }
  void Advance(std::chrono::milliseconds d) { *ms += d.count(); }
};

}  // namespace vesk::testing
