/*
 * Carries NUL-ended messages over two descriptors. Senders write on their own thread under a
 * mutex, while one reader thread waits in poll, cuts the incoming bytes into messages and hands
 * them to the handler. When reading ends, the reader blocks further sends before it reports the
 * close. Close, called from another thread, wakes the reader through an internal pipe and joins it
 * before closing the descriptors, so the reader never polls a number that has been reused.
 */
#include "platform/cdp/pipe_transport.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vesk::cdp {

PipeTransport::PipeTransport(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd) {
  // A browser that died leaves a broken pipe; the write must fail, not end our process.
  std::signal(SIGPIPE, SIG_IGN);
  // Without a wake pipe both ends stay -1 and poll watches the read descriptor alone.
  if (::pipe2(wakeFd_, O_CLOEXEC) != 0) wakeFd_[0] = wakeFd_[1] = -1;
}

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
  // One write may take only part of the data. The lock is held until the final NUL is out, so
  // messages of two threads cannot interleave.
  while (left > 0) {
    ssize_t n = ::write(writeFd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      writeClosed_ = true;
      return Fail(std::string("DevTools pipe write failed: ") + std::strerror(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return Ok();
}

void PipeTransport::ReadLoop() {
  std::string pending;
  char buf[65536];
  for (;;) {
    pollfd fds[2] = {{readFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    int r = ::poll(fds, wakeFd_[0] >= 0 ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (wakeFd_[0] >= 0 && (fds[1].revents & (POLLIN | POLLNVAL))) break;
    if (fds[0].revents & POLLNVAL) break;
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::read(readFd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    size_t start = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      if (buf[i] != '\0') continue;
      // A message may span reads: after "ab\0c" the handler gets "ab", and "c" waits in pending
      // for the next read.
      pending.append(buf + start, i - start);
      start = i + 1;
      if (onMessage_) onMessage_(std::move(pending));
      pending.clear();
    }
    pending.append(buf + start, static_cast<size_t>(n) - start);
  }
  {
    std::lock_guard lock(writeMu_);
    writeClosed_ = true;
  }
  if (onClose_) onClose_();
}

void PipeTransport::Close() {
  if (wakeFd_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_[1], &c, 1);
  }
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
  std::lock_guard lock(writeMu_);
  writeClosed_ = true;
  if (writeFd_ >= 0 && writeFd_ != readFd_) ::close(writeFd_);
  if (readFd_ >= 0) ::close(readFd_);
  writeFd_ = readFd_ = -1;
  for (int& fd : wakeFd_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace vesk::cdp
