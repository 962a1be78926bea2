// Outgoing calls through WinHTTP, part of every Windows: TLS by the system (Schannel), the
// server's certificate checked against the system's store with none of the ignore flags, no
// redirect followed, no cookie kept, no connection kept open and no sign-in sent on the user's
// behalf.
#include "platform/https_client.h"

#include <winhttp.h>
#include <winsock2.h>

#include <memory>


#include "platform/win32/wide.h"

namespace vesk {
namespace {

class Internet {
 public:
  Internet() = default;
  ~Internet() { Reset(); }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  HINTERNET get() const { return h_; }
  void Reset(HINTERNET h = nullptr) {
    if (h_) ::WinHttpCloseHandle(h_);
    h_ = h;
  }

 private:
  HINTERNET h_ = nullptr;
};

bool IsLocal(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

DWORD Millis(std::chrono::milliseconds d) {
  return static_cast<DWORD>(std::max<std::chrono::milliseconds::rep>(1, d.count()));
}

// Which step a failure came in: the same system error reads differently in each.
enum class Phase { Send, Receive };

HttpsFailure Classify(DWORD e, Phase phase) {
  switch (e) {
    case ERROR_WINHTTP_OPERATION_CANCELLED:
    case ERROR_INVALID_HANDLE:
      return HttpsFailure::Canceled;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return HttpsFailure::Connection;
    case ERROR_WINHTTP_TIMEOUT:
    case ERROR_TIMEOUT:
    case WSAETIMEDOUT:
      return phase == Phase::Send ? HttpsFailure::ConnectionTimeout : HttpsFailure::Read;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return HttpsFailure::SSLServerVerification;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return HttpsFailure::SSLConnection;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return phase == Phase::Send ? HttpsFailure::Write : HttpsFailure::Read;
    default:
      return HttpsFailure::Unknown;
  }
}

// One call's completions, reported by WinHTTP's callback on its own threads. WinHTTP may still
// use a request (and the buffers given to it) for a while after it was closed to cancel it, so
// the call shares this with the request, which lets go of it with its last callback.
struct Completion {
  Completion() : done(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  win32::Handle done;
  DWORD error = 0;  // of the step that completed; 0 when it went well
  DWORD bytes = 0;  // of a read
  std::string sent;                     // the request's body
  std::string buffer = std::string(64 << 10, '\0');  // where reads land
};

using SharedCompletion = std::shared_ptr<Completion>;

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  auto* owner = reinterpret_cast<SharedCompletion*>(context);
  if (!owner) return;
  Completion& c = **owner;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      c.error = 0;
      ::SetEvent(c.done.get());
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      c.error = 0;
      c.bytes = length;
      ::SetEvent(c.done.get());
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      c.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
      ::SetEvent(c.done.get());
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      delete owner;  // the request's last word
      break;
    default:
      break;
  }
}

}  // namespace

// The calls run in WinHTTP's asynchronous mode, so that Stop can end one that waits on the other
// side: the calling thread waits for each step's completion or for the stop, whichever first.
struct HttpsClient::Impl {
  HttpsEndpoint endpoint;
  HttpsClientOptions options;
  Internet session, connection;
  DWORD openError = 0;
  win32::Handle stopEvent{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};

  // A request for one call, or the failure; the call closes it when it is done.
  HttpsResult<HINTERNET> Open(const wchar_t* verb, const std::string& target, const HttpsHeaders& headers,
                              const SharedCompletion& c) {
    if (::WaitForSingleObject(stopEvent.get(), 0) == WAIT_OBJECT_0) return tl::unexpected(HttpsFailure::Canceled);
    if (!connection.get()) return tl::unexpected(Classify(openError, Phase::Send));
    HINTERNET h = ::WinHttpOpenRequest(connection.get(), verb, win32::Widen(target).c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       endpoint.tls ? WINHTTP_FLAG_SECURE : 0);
    if (!h) return tl::unexpected(Classify(::GetLastError(), Phase::Send));
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    // One call per client: a kept-alive connection would only hold the other side's thread.
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
    DWORD noSignIn = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    // From here the request holds its share of `c`, given back by its closing callback.
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(new SharedCompletion(c));
    if (!::WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
      delete reinterpret_cast<SharedCompletion*>(context);
      DWORD e = ::GetLastError();
      ::WinHttpCloseHandle(h);
      return tl::unexpected(Classify(e, Phase::Send));
    }
    bool ok = ::WinHttpSetStatusCallback(h, OnStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                                         WINHTTP_CALLBACK_FLAG_HANDLES, 0) !=
                  WINHTTP_INVALID_STATUS_CALLBACK &&
              ::WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) &&
              ::WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    ::WinHttpSetOption(h, WINHTTP_OPTION_AUTOLOGON_POLICY, &noSignIn, sizeof noSignIn);
    // The wait for the answer's headers is a wait on the other side too.
    DWORD answerWait = Millis(options.readTimeout);
    ::WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answerWait, sizeof answerWait);
    std::wstring lines;
    for (const auto& [k, v] : headers) lines += win32::Widen(k + ": " + v + "\r\n");
    if (ok && !lines.empty())
      ok = ::WinHttpAddRequestHeaders(h, lines.c_str(), static_cast<DWORD>(lines.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    if (!ok) {
      DWORD e = ::GetLastError();
      ::WinHttpCloseHandle(h);
      return tl::unexpected(Classify(e, Phase::Send));
    }
    return h;
  }

  // Waits for the step just started; `started` is what the starting call answered.
  HttpsResult<void> Await(BOOL started, Completion& c, Phase phase) {
    if (!started) return tl::unexpected(Classify(::GetLastError(), phase));
    HANDLE both[2] = {c.done.get(), stopEvent.get()};
    if (::WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0)
      return tl::unexpected(HttpsFailure::Canceled);
    if (c.error) return tl::unexpected(Classify(c.error, phase));
    return {};
  }

  // Sends the request and waits for the answer's headers; yields the status.
  HttpsResult<int> Exchange(HINTERNET h, Completion& c) {
    void* data = c.sent.empty() ? WINHTTP_NO_REQUEST_DATA : c.sent.data();
    const DWORD size = static_cast<DWORD>(c.sent.size());
    DWORD_PTR context = 0;
    DWORD len = sizeof context;
    ::WinHttpQueryOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &context, &len);
    auto sent = Await(::WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, context), c,
                      Phase::Send);
    if (!sent) return tl::unexpected(sent.error());
    auto answered = Await(::WinHttpReceiveResponse(h, nullptr), c, Phase::Receive);
    if (!answered) return tl::unexpected(answered.error());
    DWORD status = 0;
    len = sizeof status;
    if (!::WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                               &status, &len, WINHTTP_NO_HEADER_INDEX))
      return tl::unexpected(HttpsFailure::Read);
    return static_cast<int>(status);
  }

  // Reads the body to its end; `onData` false stops it (Canceled). A body that ends before its
  // stated length is a broken transfer, not a short answer.
  HttpsResult<void> ReadBody(HINTERNET h, Completion& c, const std::function<bool(const char*, size_t)>& onData) {
    uint64_t stated = 0;
    bool hasLength = false;
    {
      wchar_t text[32] = {};
      DWORD len = sizeof text;
      if (::WinHttpQueryHeaders(h, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &len,
                                WINHTTP_NO_HEADER_INDEX)) {
        stated = std::wcstoull(text, nullptr, 10);
        hasLength = true;
      }
    }
    uint64_t got = 0;
    for (;;) {
      c.bytes = 0;
      auto read = Await(::WinHttpReadData(h, c.buffer.data(), static_cast<DWORD>(c.buffer.size()), nullptr), c,
                        Phase::Receive);
      if (!read) return read;
      if (c.bytes == 0) break;
      got += c.bytes;
      if (!onData(c.buffer.data(), c.bytes)) return tl::unexpected(HttpsFailure::Canceled);
    }
    if (hasLength && got < stated) return tl::unexpected(HttpsFailure::Read);
    return {};
  }

  // One call from open to close; `body` is sent, `onStatus` and `onData` see the answer.
  HttpsResult<int> Run(const wchar_t* verb, const std::string& target, const HttpsHeaders& headers,
                       const std::string& body, const std::function<bool(int)>& onStatus,
                       const std::function<bool(const char*, size_t)>& onData) {
    auto c = std::make_shared<Completion>();
    c->sent = body;
    auto h = Open(verb, target, headers, c);
    if (!h) return tl::unexpected(h.error());
    auto status = Exchange(*h, *c);
    HttpsResult<void> read;
    if (status && !onStatus(*status)) read = tl::unexpected(HttpsFailure::Canceled);
    else if (status) read = ReadBody(*h, *c, onData);
    // Closing also cancels a step still under way (after a stop).
    ::WinHttpCloseHandle(*h);
    if (!status) return tl::unexpected(status.error());
    if (!read) return tl::unexpected(read.error());
    return *status;
  }
};

HttpsClient::HttpsClient(HttpsEndpoint endpoint, HttpsClientOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->endpoint = std::move(endpoint);
  impl_->options = std::move(options);
  Impl& m = *impl_;
  // No proxy for this machine's own addresses; elsewhere the system's WinHTTP setting (direct
  // unless an administrator set one).
  const DWORD access = IsLocal(m.endpoint.host) ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  m.session.Reset(::WinHttpOpen(L"Vesk-VIP", access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!m.session.get()) {
    m.openError = ::GetLastError();
    return;
  }
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!::WinHttpSetOption(m.session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    // Windows before 11 knows no TLS 1.3 flag.
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    ::WinHttpSetOption(m.session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  const int connect = static_cast<int>(Millis(m.options.connectTimeout));
  const int read = static_cast<int>(Millis(m.options.readTimeout));
  ::WinHttpSetTimeouts(m.session.get(), connect, connect, read, read);
  std::wstring host = win32::Widen(m.endpoint.host);
  m.connection.Reset(::WinHttpConnect(m.session.get(), host.c_str(), static_cast<INTERNET_PORT>(m.endpoint.port), 0));
  if (!m.connection.get()) m.openError = ::GetLastError();
}

HttpsClient::~HttpsClient() = default;

HttpsResult<int> HttpsClient::Get(const std::string& target, const HttpsHeaders& headers,
                                  const std::function<bool(int)>& onStatus,
                                  const std::function<bool(const char*, size_t)>& onData) {
  return impl_->Run(L"GET", target, headers, "", onStatus, onData);
}

HttpsResult<HttpsAnswer> HttpsClient::Post(const std::string& target, const HttpsHeaders& headers,
                                           const std::string& body, const std::string& contentType,
                                           size_t maxAnswerBytes) {
  HttpsHeaders all = headers;
  all.emplace_back("Content-Type", contentType);
  HttpsAnswer answer;
  auto status = impl_->Run(L"POST", target, all, body, [](int) { return true; }, [&](const char* data, size_t size) {
    answer.body.append(data, std::min(size, maxAnswerBytes - std::min(maxAnswerBytes, answer.body.size())));
    return true;
  });
  if (!status) return tl::unexpected(status.error());
  answer.status = *status;
  return answer;
}

void HttpsClient::Stop() { ::SetEvent(impl_->stopEvent.get()); }

}  // namespace vesk
