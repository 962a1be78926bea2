#pragma once
// An HTTP server whose threads only ever run complete requests. The library's own model holds
// a pool thread for every connection from accept to close, so a few dozen connections that
// never finish their headers, sit idle between requests or hold an event stream open leave no
// thread for anything else. Here one thread watches every connection until its headers have
// fully arrived (with a deadline), ordinary requests then run on a fixed pool, and requests for
// the stream path run on threads of their own, a bounded number of them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace vesk {

struct GatedHttpOptions {
  // Threads that run ordinary requests.
  std::size_t requestThreads = 32;
  // Requests for this path (any query) run on stream threads; "" for none.
  std::string streamPath;
  // Streams served at once; one more is answered 503 with `streamRefusal` as its text.
  std::size_t maxStreams = 0;
  std::string streamRefusal = "too many streams";
  // Time a connection gets to deliver the headers of its next request, idle time included.
  std::chrono::milliseconds headerDeadline{10000};
  // Time an ordinary request gets to send its body and take its answer.
  std::chrono::milliseconds requestDeadline{20000};
  // Requests for these paths (any query) that carry no body run on the thread that reads the
  // requests, with `inlineDeadline` to send their answer: for handlers that answer at once from
  // memory, which then cost no hand-off to another thread and back.
  std::set<std::string> inlinePaths;
  std::chrono::milliseconds inlineDeadline{250};
  // Connections waiting for headers at once; the one waiting longest is closed to make room.
  std::size_t maxWaiting = 256;
  // Requests served on one connection before it is closed.
  std::size_t keepAliveMax = 100;
};

class GatedHttpServer : public httplib::Server {
 public:
  explicit GatedHttpServer(GatedHttpOptions options = {});
  ~GatedHttpServer() override;
  GatedHttpServer(const GatedHttpServer&) = delete;
  GatedHttpServer& operator=(const GatedHttpServer&) = delete;

  // As the library's, with a listen queue deep enough for a page's burst of connections (the
  // library's own queue of 5 drops the rest, which then wait a second for a retry).
  int bind_to_any_port(const std::string& host, int socket_flags = 0);

  // Streams being served now.
  std::size_t OpenStreams();

  struct Connection;

 private:
  bool process_and_close_socket(socket_t sock) override;

  void Adopt(std::unique_ptr<Connection> conn);
  void GateLoop();
  // Hands a connection whose request head is in to the thread that serves it; a connection
  // served at once on this thread and able to carry more comes back.
  std::unique_ptr<Connection> Dispatch(std::unique_ptr<Connection> conn);
  // Serves one request; true when the connection may carry another.
  enum class Kind { Request, Inline, Stream };
  bool ServeOne(Connection& conn, Kind kind);
  void ServeRequest(std::unique_ptr<Connection> conn);
  void RunStream(std::unique_ptr<Connection> conn);
  void ReapStreamThreadsLocked();
  bool StoppingLocked() const;
  void Wake();

  const GatedHttpOptions opt_;
  int wakeFd_ = -1;

  std::mutex mu_;  // guards everything below
  bool started_ = false;
  bool stopping_ = false;
  std::thread gate_;
  std::deque<std::unique_ptr<Connection>> incoming_;  // handed to the gate, not yet watched
  std::unique_ptr<httplib::ThreadPool> requests_;
  std::size_t streams_ = 0;
  std::set<int> streamSockets_;
  std::vector<std::thread> streamThreads_;
  std::vector<std::thread::id> finishedStreams_;
};

}  // namespace vesk
