#include "core/gated_http_server.h"

#include "core/socket_endpoint.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Beyond this a request's head is refused: the library's own limits (8 KiB per line) are far
// below it, so no request it would serve is cut off.
constexpr std::size_t MAX_HEAD_BYTES = 64 * 1024;
// How long a refused request's body is read and dropped before its connection closes.
constexpr auto DRAIN_TIME = 2s;
// How often the gate looks whether the server was stopped.
constexpr auto STOP_CHECK = 100ms;

// The socket calls in the spelling of each system. Windows has no MSG_DONTWAIT (connections
// are made non-blocking once instead, every wait here being a poll first), no SIGPIPE, no
// eventfd (the wake-up is a UDP socket connected to itself) and no TCP_CORK.
#ifdef _WIN32
constexpr int SHUT_BOTH = SD_BOTH;
constexpr int SHUT_WRITE = SD_SEND;
pollfd PollEntry(int fd, short events) { return pollfd{static_cast<SOCKET>(fd), events, 0}; }
int PollSockets(pollfd* fds, std::size_t n, int timeoutMs) {
  return ::WSAPoll(fds, static_cast<ULONG>(n), timeoutMs);
}
bool Interrupted() { return false; }
bool WouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }
ssize_t RecvNow(int fd, char* p, std::size_t n, int flags = 0) {
  return ::recv(static_cast<SOCKET>(fd), p, static_cast<int>(n), flags);
}
ssize_t SendNow(int fd, const char* p, std::size_t n) {
  return ::send(static_cast<SOCKET>(fd), p, static_cast<int>(n), 0);
}
void ShutdownSocket(int fd, int how) { ::shutdown(static_cast<SOCKET>(fd), how); }
void CloseSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
void MakeNonBlocking(int fd) {
  u_long on = 1;
  ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &on);
}
int MakeWakeSocket() {
  SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::closesocket(s);
    return -1;
  }
  MakeNonBlocking(static_cast<int>(s));
  return static_cast<int>(s);
}
void SignalWake(int fd) { (void)SendNow(fd, "w", 1); }
void DrainWake(int fd) {
  char buf[64];
  while (RecvNow(fd, buf, sizeof buf) > 0) {
  }
}
void CloseWake(int fd) { CloseSocket(fd); }
void CorkSocket(int, bool) {}
#else
constexpr int SHUT_BOTH = SHUT_RDWR;
constexpr int SHUT_WRITE = SHUT_WR;
pollfd PollEntry(int fd, short events) { return pollfd{fd, events, 0}; }
int PollSockets(pollfd* fds, std::size_t n, int timeoutMs) { return ::poll(fds, n, timeoutMs); }
bool Interrupted() { return errno == EINTR; }
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
ssize_t RecvNow(int fd, char* p, std::size_t n, int flags = 0) { return ::recv(fd, p, n, flags | MSG_DONTWAIT); }
ssize_t SendNow(int fd, const char* p, std::size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT); }
void ShutdownSocket(int fd, int how) { ::shutdown(fd, how); }
void CloseSocket(int fd) { ::close(fd); }
void MakeNonBlocking(int) {}
int MakeWakeSocket() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
void SignalWake(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}
void DrainWake(int fd) {
  uint64_t n;
  [[maybe_unused]] ssize_t got = ::read(fd, &n, sizeof n);
}
void CloseWake(int fd) { ::close(fd); }
// An answer's head and body leave in one segment: sent apart, each wakes the peer, which then
// reads half an answer and waits again. The kernel holds the writes; what it holds still
// leaves if the handler ends the process.
void CorkSocket(int fd, bool on) {
  const int v = on ? 1 : 0;
  ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &v, sizeof v);
}
#endif

// The listener hands each accepted socket over at once; the gate does the waiting.
class InlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

std::chrono::milliseconds Millis(time_t sec, time_t usec) {
  return std::chrono::milliseconds(sec * 1000 + usec / 1000);
}

int PollTimeout(Clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

bool WaitFor(int fd, short events, Clock::duration d) {
  pollfd p = PollEntry(fd, events);
  int r;
  do r = PollSockets(&p, 1, PollTimeout(d));
  while (r < 0 && Interrupted());
  return r > 0;
}

// The value of header `name` (lower case, with its colon) in the head at the start of `buf`,
// or nothing when the head has no such line.
std::optional<std::string_view> HeaderValue(std::string_view head, std::string_view name) {
  for (size_t at = head.find('\n'); at != std::string_view::npos; at = head.find('\n', at + 1)) {
    std::string_view line = head.substr(at + 1);
    if (line.size() < name.size()) break;
    bool same = true;
    for (size_t i = 0; same && i < name.size(); ++i)
      same = std::tolower(static_cast<unsigned char>(line[i])) == name[i];
    if (same) return line.substr(name.size(), line.find('\n') - name.size());
  }
  return std::nullopt;
}

// True when the head at the start of `buf` announces a body (a length above 0, or chunks).
bool HeadHasBody(const std::string& buf) {
  size_t end = buf.find("\r\n\r\n");
  if (end == std::string::npos) end = buf.find("\n\n");
  std::string_view head(buf.data(), end == std::string::npos ? buf.size() : end);
  if (HeaderValue(head, "transfer-encoding:")) return true;
  auto length = HeaderValue(head, "content-length:");
  if (!length) return false;
  for (char ch : *length)
    if (ch >= '1' && ch <= '9') return true;
  return false;
}

// The body length the head at the start of `buf` declares, when it declares one in digits; a
// number too large to hold counts as the largest.
std::optional<uint64_t> DeclaredLength(const std::string& buf) {
  size_t end = buf.find("\r\n\r\n");
  if (end == std::string::npos) end = buf.find("\n\n");
  std::string_view head(buf.data(), end == std::string::npos ? buf.size() : end);
  auto value = HeaderValue(head, "content-length:");
  if (!value) return std::nullopt;
  std::string_view v = *value;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char ch : v) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (n > (UINT64_MAX - digit) / 10) return UINT64_MAX;
    n = n * 10 + digit;
  }
  return n;
}

bool HeadComplete(const std::string& buf) {
  return buf.find("\r\n\r\n") != std::string::npos || buf.find("\n\n") != std::string::npos;
}

// The path of the request line at the start of `buf`, without its query and with its escapes
// decoded as the router decodes them, so no spelling of the stream path passes as a request.
std::string RequestPath(const std::string& buf) {
  size_t sp = buf.find(' ');
  if (sp == std::string::npos) return "";
  size_t end = buf.find_first_of(" ?\r\n", sp + 1);
  if (end == std::string::npos) return "";
  std::string raw = buf.substr(sp + 1, end - sp - 1), path;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
      path += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += raw[i];
    }
  }
  return path;
}

void SendPlain(int fd, const char* statusLine, const std::string& text) {
  std::string msg = std::string("HTTP/1.1 ") + statusLine +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                    std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
  // A fresh socket's send buffer takes this whole; a client that is not reading loses it.
  (void)SendNow(fd, msg.data(), msg.size());
}


}  // namespace

struct GatedHttpServer::Connection {
  explicit Connection(int s) : fd(s) {}
  ~Connection() {
    ShutdownSocket(fd, SHUT_BOTH);
    CloseSocket(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd;
  std::string buf;  // received, not yet consumed by a request
  // Answered and closed for writing; what still comes is read and dropped until the peer closes
  // or the deadline passes, so the answer is not lost to a reset.
  bool draining = false;
  std::size_t served = 0;
  Clock::time_point deadline;
};

namespace {

// One request's view of a connection: what the gate already received comes first, then the
// socket, every wait bounded by the per-call time-outs and the request's own deadline.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(GatedHttpServer::Connection& c, std::chrono::milliseconds readTimeout,
                   std::chrono::milliseconds writeTimeout, Clock::time_point deadline)
      : c_(c), readTimeout_(readTimeout), writeTimeout_(writeTimeout), deadline_(deadline) {}

  bool is_readable() const override { return used_ < c_.buf.size() || WaitFor(c_.fd, POLLIN, ReadWait()); }

  bool is_writable() const override {
    if (!WaitFor(c_.fd, POLLOUT, Wait(writeTimeout_))) return false;
    // A peer that closed its end still accepts writes for a while; its EOF tells.
    char ch;
    return RecvNow(c_.fd, &ch, 1, MSG_PEEK) != 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (used_ < c_.buf.size()) {
      size_t n = std::min(size, c_.buf.size() - used_);
      std::copy_n(c_.buf.data() + used_, n, ptr);
      used_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!WaitFor(c_.fd, POLLIN, ReadWait())) return -1;
    ssize_t n;
    do n = RecvNow(c_.fd, ptr, size);
    while (n < 0 && Interrupted());
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!WaitFor(c_.fd, POLLOUT, Wait(writeTimeout_))) return -1;
    ssize_t n;
    do n = SendNow(c_.fd, ptr, size);
    while (n < 0 && Interrupted());
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) SocketEndpoint(sa, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) SocketEndpoint(sa, ip, port);
  }

  socket_t socket() const override { return c_.fd; }

  // Drops what the request consumed; the rest is the start of the next request.
  void ConsumeUsed() { c_.buf.erase(0, used_), used_ = 0; }

 private:
  Clock::duration Wait(std::chrono::milliseconds perCall) const {
    return std::min<Clock::duration>(perCall, std::max<Clock::duration>(deadline_ - Clock::now(), 0ms));
  }
  Clock::duration ReadWait() const { return Wait(readTimeout_); }

  GatedHttpServer::Connection& c_;
  std::chrono::milliseconds readTimeout_, writeTimeout_;
  Clock::time_point deadline_;
  size_t used_ = 0;
};

}  // namespace

GatedHttpServer::GatedHttpServer(GatedHttpOptions options) : opt_(std::move(options)) {
  wakeFd_ = MakeWakeSocket();
  new_task_queue = [] { return new InlineQueue; };
  keep_alive_max_count_ = opt_.keepAliveMax;
  keep_alive_timeout_sec_ = std::max<time_t>(1, opt_.headerDeadline.count() / 1000);
}

GatedHttpServer::~GatedHttpServer() {
  std::thread gate;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    gate = std::move(gate_);
  }
  Wake();
  if (gate.joinable()) gate.join();
  // Requests still queued run to their end; none is handed back to the gate now.
  if (requests_) requests_->shutdown();
  std::vector<std::thread> streams;
  {
    std::lock_guard lock(mu_);
    for (int fd : streamSockets_) ShutdownSocket(fd, SHUT_BOTH);
    streams = std::move(streamThreads_);
  }
  for (auto& t : streams) t.join();
  if (wakeFd_ >= 0) CloseWake(wakeFd_);
}

int GatedHttpServer::bind_to_any_port(const std::string& host, int socket_flags) {
  int port = httplib::Server::bind_to_any_port(host, socket_flags);
  if (port > 0) ::listen(svr_sock_, SOMAXCONN);
  return port;
}

std::size_t GatedHttpServer::OpenStreams() {
  std::lock_guard lock(mu_);
  return streams_;
}

bool GatedHttpServer::process_and_close_socket(socket_t sock) {
  int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  MakeNonBlocking(static_cast<int>(sock));
  auto conn = std::make_unique<Connection>(static_cast<int>(sock));
  conn->deadline = Clock::now() + opt_.headerDeadline;
  Adopt(std::move(conn));
  return true;
}

void GatedHttpServer::Wake() { SignalWake(wakeFd_); }

bool GatedHttpServer::StoppingLocked() const { return stopping_ || svr_sock_ == INVALID_SOCKET; }

void GatedHttpServer::Adopt(std::unique_ptr<Connection> conn) {
  {
    std::lock_guard lock(mu_);
    if (StoppingLocked()) return;
    if (!started_) {
      started_ = true;
      requests_ = std::make_unique<httplib::ThreadPool>(opt_.requestThreads);
      gate_ = std::thread([this] { GateLoop(); });
    }
    incoming_.push_back(std::move(conn));
  }
  Wake();
}

void GatedHttpServer::GateLoop() {
  std::vector<std::unique_ptr<Connection>> watched;
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::unique_lock lock(mu_);
      if (StoppingLocked()) {
        stopping_ = true;
        for (int fd : streamSockets_) ShutdownSocket(fd, SHUT_BOTH);
        while (!incoming_.empty()) {
          watched.push_back(std::move(incoming_.front()));
          incoming_.pop_front();
        }
        break;
      }
      while (!incoming_.empty()) {
        watched.push_back(std::move(incoming_.front()));
        incoming_.pop_front();
      }
    }
    // A connection handed back may already hold its next request whole.
    for (auto& c : watched)
      while (c && HeadComplete(c->buf)) c = Dispatch(std::move(c));
    std::erase(watched, nullptr);
    if (watched.size() > opt_.maxWaiting) {
      // Deadlines are set when waiting starts, so the earliest belongs to the longest waiting.
      std::sort(watched.begin(), watched.end(), [](auto& a, auto& b) { return a->deadline < b->deadline; });
      watched.erase(watched.begin(), watched.begin() + static_cast<long>(watched.size() - opt_.maxWaiting));
    }

    auto now = Clock::now();
    Clock::duration timeout = STOP_CHECK;
    fds.assign(1, PollEntry(wakeFd_, POLLIN));
    for (auto& c : watched) {
      fds.push_back(PollEntry(c->fd, POLLIN));
      timeout = std::min<Clock::duration>(timeout, c->deadline - now);
    }
    int r = PollSockets(fds.data(), fds.size(), PollTimeout(timeout));
    if (r < 0) {
      // Only a lack of memory gets here; connections keep waiting, each under its deadline.
      if (!Interrupted()) std::this_thread::sleep_for(STOP_CHECK);
      continue;
    }
    if (fds[0].revents & POLLIN) DrainWake(wakeFd_);

    now = Clock::now();
    for (size_t i = 0; i < watched.size(); ++i) {
      auto& c = watched[i];
      if (fds[i + 1].revents != 0) {
        char chunk[16 * 1024];
        ssize_t n = RecvNow(c->fd, chunk, sizeof chunk);
        if (n == 0 || (n < 0 && !WouldBlock() && !Interrupted())) {
          c.reset();
          continue;
        }
        if (c->draining) {
          if (now >= c->deadline) c.reset();
          continue;
        }
        if (n > 0) c->buf.append(chunk, static_cast<size_t>(n));
        if (HeadComplete(c->buf)) {
          // Requests served here may leave the next one whole in the buffer.
          while (c && HeadComplete(c->buf)) c = Dispatch(std::move(c));
          continue;
        }
        if (c->buf.size() > MAX_HEAD_BYTES) {
          SendPlain(c->fd, "431 Request Header Fields Too Large", "request head too large\n");
          c.reset();
          continue;
        }
      }
      if (now >= c->deadline) c.reset();
    }
    std::erase(watched, nullptr);
  }
}

std::unique_ptr<GatedHttpServer::Connection> GatedHttpServer::Dispatch(std::unique_ptr<Connection> conn) {
  // A body larger than any handler reads is refused from its head: reading (or waiting for) it
  // first would hold a request thread until the read time-out.
  if (auto length = DeclaredLength(conn->buf); length && *length > payload_max_length_) {
    SendPlain(conn->fd, "413 Payload Too Large", "request body too large\n");
    ShutdownSocket(conn->fd, SHUT_WRITE);
    conn->buf.clear();
    conn->draining = true;
    conn->deadline = Clock::now() + DRAIN_TIME;
    return conn;
  }
  // Only a server that sorts requests by path reads it.
  const std::string path =
      opt_.streamPath.empty() && opt_.inlinePaths.empty() ? std::string() : RequestPath(conn->buf);
  const bool stream = !opt_.streamPath.empty() && path == opt_.streamPath;
  if (!stream && opt_.inlinePaths.count(path) && !HeadHasBody(conn->buf)) {
    if (!ServeOne(*conn, Kind::Inline)) return nullptr;
    conn->deadline = Clock::now() + opt_.headerDeadline;
    return conn;  // watched again; its next request may already be in
  }
  if (!stream) {
    // The pool's jobs must be copyable; the job owns the connection from here on.
    auto job = std::make_shared<std::unique_ptr<Connection>>(std::move(conn));
    std::lock_guard lock(mu_);
    requests_->enqueue([this, job] { ServeRequest(std::move(*job)); });
    return nullptr;
  }
  {
    std::lock_guard lock(mu_);
    ReapStreamThreadsLocked();
    if (streams_ < opt_.maxStreams) {
      ++streams_;
      streamSockets_.insert(conn->fd);
      streamThreads_.emplace_back([this, c = conn.release()] { RunStream(std::unique_ptr<Connection>(c)); });
      return nullptr;
    }
  }
  SendPlain(conn->fd, "503 Service Unavailable", opt_.streamRefusal + "\n");
  return nullptr;
}

bool GatedHttpServer::ServeOne(Connection& conn, Kind kind) {
  const bool stream = kind == Kind::Stream;
  const auto deadline = stream                 ? Clock::time_point::max()
                        : kind == Kind::Inline ? Clock::now() + opt_.inlineDeadline
                                               : Clock::now() + opt_.requestDeadline;
  ConnectionStream strm(conn, Millis(read_timeout_sec_, read_timeout_usec_),
                        Millis(write_timeout_sec_, write_timeout_usec_), deadline);
  bool stopping;
  {
    std::lock_guard lock(mu_);
    stopping = StoppingLocked();
  }
  const bool last = stream || stopping || ++conn.served >= opt_.keepAliveMax;
  bool connectionClosed = false;
  // Held together in one segment (see CorkSocket); a stream's writes go out at once.
  const bool cork = !stream;
  if (cork) CorkSocket(conn.fd, true);
  // A stream keeps the header it asked for; the connection ends with the stream anyway.
  const bool ok = process_request(strm, last && !stream, connectionClosed, nullptr);
  if (cork) CorkSocket(conn.fd, false);
  if (!ok || connectionClosed || last) return false;
  strm.ConsumeUsed();
  return true;
}

void GatedHttpServer::ServeRequest(std::unique_ptr<Connection> conn) {
  if (!ServeOne(*conn, Kind::Request)) return;
  conn->deadline = Clock::now() + opt_.headerDeadline;
  Adopt(std::move(conn));
}

void GatedHttpServer::RunStream(std::unique_ptr<Connection> conn) {
  ServeOne(*conn, Kind::Stream);
  {
    // Out of the set before its number can be reused by another socket.
    std::lock_guard lock(mu_);
    streamSockets_.erase(conn->fd);
    --streams_;
  }
  conn.reset();
  std::lock_guard lock(mu_);
  finishedStreams_.push_back(std::this_thread::get_id());
}

void GatedHttpServer::ReapStreamThreadsLocked() {
  for (auto id : finishedStreams_) {
    auto it = std::find_if(streamThreads_.begin(), streamThreads_.end(), [id](auto& t) { return t.get_id() == id; });
    if (it == streamThreads_.end()) continue;
    it->join();  // it has nothing left to do but return
    streamThreads_.erase(it);
  }
  finishedStreams_.clear();
}

}  // namespace vesk
