/*
 * Drives a batch of HTTP GETs as small state machines over non-blocking sockets. Runner holds one
 * Attempt per call and moves it from Connecting through Writing and Reading to Done; Run polls the
 * sockets still going and hands each ready one to Step. Arriving bytes collect in Attempt::in,
 * where ParseHead and DecodeChunked judge whether the answer is whole. Endings go through Finish,
 * which counts left_ down and calls onDone. Each call needs a non-null conn that no other call in
 * the batch shares.
 */
#include "core/multi_http_get.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace vesk {

HttpConnection::HttpConnection(HttpConnection&& o) noexcept : fd_(o.fd_), port_(o.port_) { o.fd_ = -1; }

HttpConnection& HttpConnection::operator=(HttpConnection&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    port_ = o.port_;
    o.fd_ = -1;
  }
  return *this;
}

void HttpConnection::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Marks it closed, so a second Close, such as the destructor's, does not close a descriptor
  // number the system has since given to something else.
  fd_ = -1;
}

void HttpConnection::Reset(int fd, int port) {
  Close();
  fd_ = fd;
  port_ = port;
}

namespace {

using Clock = std::chrono::steady_clock;

// The size test comes first because std::equal is given no end for `b`. The casts matter too:
// std::tolower is undefined for a negative char.
bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// True when the comma-separated header value holds `token`.
bool HasToken(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    auto comma = value.find(',');
    if (IEquals(Trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// Reads bare digits: no sign, space or prefix. The limit of 15 characters bounds the value at 60
// bits even in hex, so neither the multiply here nor the sums in DecodeChunked wrap a 64-bit
// size_t. `1f` in base 16 gives 1 * 16 + 15 = 31.
std::optional<size_t> ParseSize(std::string_view s, int base) {
  if (s.empty() || s.size() > 15) return std::nullopt;
  size_t n = 0;
  for (char c : s) {
    int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F'                              ? c - 'A' + 10
                                                                              : -1;
    if (d < 0) return std::nullopt;
    n = n * static_cast<size_t>(base) + static_cast<size_t>(d);
  }
  return n;
}

// Where an answer is in its arrival.
enum class Progress { Incomplete, Done, Bad };

// Decodes a chunked body held whole in `data`; Incomplete until its last chunk and trailer are in.
Progress DecodeChunked(std::string_view data, std::string& out) {
  out.clear();
  // Start of the next size line. For `3\r\nabc\r\n0\r\n\r\n` the size is 3 and its data starts at
  // 3; 3 + 3 + 2 = 8 bytes must be there, `abc` is copied and `at` becomes 8. The size 0 moves it
  // to 11, where the empty line ends the body at byte 13.
  size_t at = 0;
  for (;;) {
    auto eol = data.find("\r\n", at);
    // Up to 64 waiting bytes may still be a size line in the making; more than that is refused, so
    // a body that is not chunked need not wait for the deadline.
    if (eol == std::string_view::npos) return data.size() - at > 64 ? Progress::Bad : Progress::Incomplete;
    std::string_view sizeText = Trim(data.substr(at, eol - at));
    sizeText = sizeText.substr(0, sizeText.find(';'));  // extensions
    auto size = ParseSize(Trim(sizeText), 16);
    if (!size) return Progress::Bad;
    at = eol + 2;
    if (*size == 0) {
      // Trailer lines, then the empty line.
      for (;;) {
        auto end = data.find("\r\n", at);
        if (end == std::string_view::npos) return Progress::Incomplete;
        if (end == at) return at + 2 == data.size() ? Progress::Done : Progress::Bad;
        at = end + 2;
      }
    }
    if (data.size() < at + *size + 2) return Progress::Incomplete;
    if (data.compare(at + *size, 2, "\r\n") != 0) return Progress::Bad;
    out.append(data.substr(at, *size));
    at += *size + 2;
  }
}

// An empty `length` means the end is found another way: by the last chunk when `chunked` is set,
// by the server closing otherwise. ParseHead never sets both.
struct Head {
  int status = 0;
  size_t bodyAt = 0;
  std::optional<size_t> length;
  bool chunked = false;
  bool keep = true;
};

// The status line and headers, once all of them are in `data`.
std::optional<Result<Head>> ParseHead(std::string_view data) {
  auto end = data.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (data.size() > 64 * 1024) return Result<Head>(Fail("answer headers too long"));
    return std::nullopt;
  }
  Head h;
  h.bodyAt = end + 4;
  // Keeps the line end of the last header but not the empty line, so each find of \r\n below
  // succeeds and remove_prefix(eol + 2) stays in range.
  std::string_view rest = data.substr(0, end + 2);
  auto eol = rest.find("\r\n");
  std::string_view line = rest.substr(0, eol);
  rest.remove_prefix(eol + 2);
  // `HTTP/1.1 200` is 12 characters: minor version at 7, space at 8, status at 9 to 11.
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || line[8] != ' ')
    return Result<Head>(Fail("not an HTTP answer"));
  bool http10 = line[7] == '0';
  auto status = ParseSize(line.substr(9, 3), 10);
  if (!status || *status < 100) return Result<Head>(Fail("not an HTTP answer"));
  h.status = static_cast<int>(*status);
  bool keepAsked = false, closeAsked = false;
  while (!rest.empty()) {
    eol = rest.find("\r\n");
    std::string_view header = rest.substr(0, eol);
    rest.remove_prefix(eol + 2);
    auto colon = header.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = Trim(header.substr(0, colon)), value = Trim(header.substr(colon + 1));
    if (IEquals(name, "Content-Length")) {
      auto n = ParseSize(value, 10);
      // Repeated lengths pass when they agree; two that differ would leave the end of the body
      // undecided.
      if (!n || (h.length && *h.length != *n)) return Result<Head>(Fail("bad Content-Length"));
      h.length = n;
    } else if (IEquals(name, "Transfer-Encoding")) {
      h.chunked = HasToken(value, "chunked");
    } else if (IEquals(name, "Connection")) {
      closeAsked = closeAsked || HasToken(value, "close");
      keepAsked = keepAsked || HasToken(value, "keep-alive");
    }
  }
  // HTTP/1.1 keeps the connection unless told `close`, HTTP/1.0 drops it unless told `keep-alive`;
  // `close` wins when both are sent.
  h.keep = !closeAsked && (!http10 || keepAsked);
  // A 304 may name the length of the body it leaves out; waiting for those bytes would run into
  // the deadline.
  if (h.status == 204 || h.status == 304 || h.status < 200) h.length = 0, h.chunked = false;
  if (h.chunked) h.length.reset();
  // Without a length the body runs to the close, so the connection cannot carry another call.
  if (!h.chunked && !h.length) h.keep = false;
  return Result<Head>(h);
}

enum class Stage { Connecting, Writing, Reading, Done };

// State of one try at one call. Start replaces all of it except `retried`; `sent` counts the bytes
// of `out` already written.
struct Attempt {
  Stage stage = Stage::Connecting;
  bool reused = false;  // on a kept connection
  bool retried = false;
  Clock::time_point deadline;
  std::string out;
  size_t sent = 0;
  std::string in;
  std::optional<Head> head;
};

// Opens a non-blocking connection to the loopback `port`; connecting may still be under way.
Result<int> Connect(int port, bool& pending) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int r;
  do r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  while (r != 0 && errno == EINTR);
  // EINPROGRESS is the normal case on a non-blocking socket; Step reads the outcome once the
  // socket turns writable.
  pending = r != 0 && errno == EINPROGRESS;
  if (r != 0 && !pending) {
    // Taken before close, which may change errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    return Fail("connect 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  return fd;
}

std::string RequestText(const HttpGetCall& c) {
  std::string s = "GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(c.port) + "\r\n";
  for (const auto& [name, value] : c.headers) s += name + ": " + value + "\r\n";
  s += "\r\n";
  return s;
}

class Runner {
 public:
  Runner(std::vector<HttpGetCall>& calls, std::chrono::milliseconds timeout,
         const std::function<void(std::size_t, Result<HttpGetAnswer>)>& onDone)
      : calls_(calls), timeout_(timeout), onDone_(onDone), at_(calls.size()) {}

  void Run() {
    for (size_t i = 0; i < calls_.size(); ++i) Start(i);
    // The two run in parallel: fds[k] belongs to call who[k]. They are rebuilt each pass because
    // stages and descriptors change.
    std::vector<pollfd> fds;
    std::vector<size_t> who;
    while (left_ > 0) {
      fds.clear();
      who.clear();
      auto now = Clock::now();
      auto next = Clock::time_point::max();
      for (size_t i = 0; i < calls_.size(); ++i) {
        Attempt& a = at_[i];
        if (a.stage == Stage::Done) continue;
        if (now >= a.deadline) {
          Fail(i, "no answer within " + std::to_string(timeout_.count()) + " ms");
          continue;
        }
        next = std::min(next, a.deadline);
        short events = a.stage == Stage::Reading ? POLLIN : POLLOUT;
        fds.push_back({calls_[i].conn->Fd(), events, 0});
        who.push_back(i);
      }
      if (fds.empty()) break;
      // Rounded up: with 0.4 ms left, rounding down would give 0 and poll would spin until the
      // deadline.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      int r = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(wait, 0)));
      if (r < 0 && errno != EINTR) {
        for (size_t i : who) Fail(i, std::string("poll: ") + std::strerror(errno));
        break;
      }
      for (size_t k = 0; r > 0 && k < fds.size(); ++k)
        if (fds[k].revents) Step(who[k]);
    }
  }

 private:
  void Start(size_t i) {
    HttpGetCall& c = calls_[i];
    Attempt& a = at_[i];
    // Carried across the reset, so a call gets at most one second try. The deadline starts afresh,
    // so a retried call can take up to about two timeouts.
    const bool retried = a.retried;
    a = Attempt{};
    a.retried = retried;
    a.deadline = Clock::now() + timeout_;
    a.out = RequestText(c);
    a.reused = c.conn->IsOpen() && c.conn->Port() == c.port;
    if (!a.reused) {
      bool pending = false;
      auto fd = Connect(c.port, pending);
      if (!fd) return Finish(i, tl::unexpected(fd.error()));
      c.conn->Reset(*fd, c.port);
      if (pending) return;  // writable once connected
    }
    a.stage = Stage::Writing;
    Write(i);
  }

  void Step(size_t i) {
    Attempt& a = at_[i];
    if (a.stage == Stage::Connecting) {
      // A socket reported as ready may have failed to connect; SO_ERROR holds the outcome.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(calls_[i].conn->Fd(), SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) return Fail(i, "connect 127.0.0.1:" + std::to_string(calls_[i].port) + ": " + std::strerror(err));
      a.stage = Stage::Writing;
    }
    if (a.stage == Stage::Writing) return Write(i);
    if (a.stage == Stage::Reading) Read(i);
  }

  void Write(size_t i) {
    Attempt& a = at_[i];
    while (a.sent < a.out.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
      // default end the process.
      ssize_t n = ::send(calls_[i].conn->Fd(), a.out.data() + a.sent, a.out.size() - a.sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0) return Lost(i, std::string("send: ") + std::strerror(errno));
      a.sent += static_cast<size_t>(n);
    }
    a.stage = Stage::Reading;
  }

  void Read(size_t i) {
    Attempt& a = at_[i];
    char buf[16 * 1024];
    for (;;) {
      ssize_t n = ::recv(calls_[i].conn->Fd(), buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0) return Lost(i, std::string("recv: ") + std::strerror(errno));
      if (n == 0) return Ended(i);
      a.in.append(buf, static_cast<size_t>(n));
      if (Parse(i)) return;
    }
  }

  // Looks at what has arrived; true once the call has ended.
  bool Parse(size_t i) {
    Attempt& a = at_[i];
    if (!a.head) {
      auto head = ParseHead(a.in);
      if (!head) return false;
      if (!*head) return Fail(i, head->error().message), true;
      a.head = **head;
    }
    std::string_view body = std::string_view(a.in).substr(a.head->bodyAt);
    if (a.head->chunked) {
      std::string decoded;
      Progress p = DecodeChunked(body, decoded);
      if (p == Progress::Bad) return Fail(i, "bad chunked answer"), true;
      if (p == Progress::Incomplete) return false;
      return Answer(i, std::move(decoded)), true;
    }
    if (!a.head->length) return false;  // runs to the close
    if (body.size() < *a.head->length) return false;
    // With one request outstanding, surplus bytes mean the stream is out of step, so Fail closes
    // it rather than keep it for another call.
    if (body.size() > *a.head->length) return Fail(i, "more bytes than the answer's length"), true;
    return Answer(i, std::string(body)), true;
  }

  // The server closed the connection.
  void Ended(size_t i) {
    Attempt& a = at_[i];
    // A body that runs to the close: here the close is its proper end. Other complete answers have
    // already ended in Parse.
    if (a.head && !a.head->chunked && !a.head->length) {
      a.head->keep = false;
      return Answer(i, a.in.substr(a.head->bodyAt));
    }
    if (a.in.empty()) return Lost(i, "connection closed before the answer");
    Fail(i, "connection closed in the middle of the answer");
  }

  // A failure before any byte of the answer: on a kept connection the server may simply have let
  // it go, so one new connection is tried.
  void Lost(size_t i, const std::string& why) {
    Attempt& a = at_[i];
    if (a.reused && !a.retried && a.in.empty()) {
      calls_[i].conn->Close();
      a.retried = true;
      return Start(i);
    }
    Fail(i, why);
  }

  void Answer(size_t i, std::string body) {
    HttpGetAnswer ans{at_[i].head->status, std::move(body)};
    // Closed before onDone runs, so the callback already sees whether the connection was kept.
    if (!at_[i].head->keep) calls_[i].conn->Close();
    Finish(i, std::move(ans));
  }

  // Closes the connection because late bytes of this answer could otherwise be read as the start
  // of the next. The name hides vesk::Fail inside the class, hence the qualified call.
  void Fail(size_t i, const std::string& why) {
    calls_[i].conn->Close();
    Finish(i, vesk::Fail(why));
  }

  void Finish(size_t i, Result<HttpGetAnswer> r) {
    // Done keeps Run from polling this call again. Each call must come here exactly once, since
    // left_ reaching 0 ends the loop.
    at_[i].stage = Stage::Done;
    at_[i].in.clear();
    --left_;
    onDone_(i, std::move(r));
  }

  std::vector<HttpGetCall>& calls_;
  const std::chrono::milliseconds timeout_;
  const std::function<void(std::size_t, Result<HttpGetAnswer>)>& onDone_;
  std::vector<Attempt> at_;
  // Initialised from calls_, so it must stay declared after it.
  size_t left_ = calls_.size();
};

}  // namespace

void MultiHttpGet(std::vector<HttpGetCall>& calls, std::chrono::milliseconds timeout,
                  const std::function<void(std::size_t, Result<HttpGetAnswer>)>& onDone) {
  Runner(calls, timeout, onDone).Run();
}

}  // namespace vesk
