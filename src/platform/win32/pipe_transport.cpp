// The DevTools pipe on Windows: our ends are C runtime descriptors over anonymous pipe handles.
// A blocked ReadFile cannot be polled with a wake-up pipe, so Close cancels it
// (CancelSynchronousIo, repeated until the reader is out: a cancel that lands before the read
// starts is lost). No SIGPIPE exists here: a write to a gone browser just fails.
#include "platform/cdp/pipe_transport.h"

#include <io.h>
#include <pthread.h>

#include "platform/win32/wide.h"

namespace vesk::cdp {
namespace {

HANDLE OsHandle(int fd) { return fd >= 0 ? reinterpret_cast<HANDLE>(::_get_osfhandle(fd)) : INVALID_HANDLE_VALUE; }

}  // namespace

PipeTransport::PipeTransport(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {}

PipeTransport::~PipeTransport() { Close(); }

void PipeTransport::Start(MessageHandler onMessage, CloseHandler onClose) {
  onMessage_ = std::move(onMessage);
  onClose_ = std::move(onClose);
  reader_ = std::thread([this] { ReadLoop(); });
}

Result<void> PipeTransport::Send(const std::string& message) {
  std::lock_guard lock(writeMu_);
  if (writeClosed_ || writeFd_ < 0) return Fail("DevTools pipe is closed");
  std::string data = message;
  data.push_back('\0');
  const char* p = data.data();
  size_t left = data.size();
  HANDLE h = OsHandle(writeFd_);
  while (left > 0) {
    DWORD n = 0;
    if (!::WriteFile(h, p, static_cast<DWORD>(std::min<size_t>(left, 1u << 30)), &n, nullptr)) {
      writeClosed_ = true;
      return Fail("DevTools pipe write failed: " + win32::LastErrorText());
    }
    p += n;
    left -= n;
  }
  return Ok();
}

void PipeTransport::ReadLoop() {
  std::string pending;
  char buf[65536];
  HANDLE h = OsHandle(readFd_);
  while (!closing_) {
    DWORD n = 0;
    // Fails with "broken pipe" when the browser is gone, "aborted" when Close cancels it.
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr) || n == 0) break;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
      if (buf[i] != '\0') continue;
      pending.append(buf + start, i - start);
      start = i + 1;
      if (onMessage_) onMessage_(std::move(pending));
      pending.clear();
    }
    pending.append(buf + start, n - start);
  }
  {
    std::lock_guard lock(writeMu_);
    writeClosed_ = true;
  }
  if (onClose_) onClose_();
  readerDone_ = true;
}

void PipeTransport::Close() {
  closing_ = true;
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) {
    HANDLE thread = ::pthread_gethandle(reader_.native_handle());
    while (!readerDone_) {
      if (thread) ::CancelSynchronousIo(thread);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    reader_.join();
  }
  std::lock_guard lock(writeMu_);
  writeClosed_ = true;
  if (writeFd_ >= 0 && writeFd_ != readFd_) ::_close(writeFd_);
  if (readFd_ >= 0) ::_close(readFd_);
  writeFd_ = readFd_ = -1;
}

}  // namespace vesk::cdp
