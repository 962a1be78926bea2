#pragma once
// DevTools transport over a pair of pipes: each message is one JSON text ended by a NUL byte.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/result.h"

namespace vesk::cdp {

// Sends and receives whole messages; knows nothing of their content.
class PipeTransport {
 public:
  using MessageHandler = std::function<void(std::string message)>;
  using CloseHandler = std::function<void()>;

  // Takes ownership of both descriptors (they may be the same socket).
  PipeTransport(int readFd, int writeFd);
  ~PipeTransport();
  PipeTransport(const PipeTransport&) = delete;
  PipeTransport& operator=(const PipeTransport&) = delete;

  // Starts the reader thread. Handlers run on it; `onClose` runs once, after the last message.
  void Start(MessageHandler onMessage, CloseHandler onClose);

  // Writes one message; safe from any thread. Fails once the pipe is closed.
  Result<void> Send(const std::string& message);

  // Closes both directions and joins the reader. Must not be called from a handler.
  void Close();

 private:
  void ReadLoop();

  int readFd_;
  int writeFd_;
  int wakeFd_[2] = {-1, -1};  // lets Close interrupt a blocked read
#ifdef _WIN32
  // No pipe can be polled together with another here: Close cancels the blocked read instead.
  std::atomic<bool> closing_{false};
  std::atomic<bool> readerDone_{false};
#endif
  std::mutex writeMu_;
  bool writeClosed_ = false;
  MessageHandler onMessage_;
  CloseHandler onClose_;
  std::thread reader_;
};

}  // namespace vesk::cdp
