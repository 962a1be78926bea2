// Windows has no descriptor table to walk for a served connection's socket: FindConnectedSocket
// finds none, so an event stream notices a gone peer when its next write fails.
#include "platform/socket_watch.h"

#include <winsock2.h>

namespace vesk {

int FindConnectedSocket(int, const std::string&, int) { return -1; }

bool PeerClosed(int fd) {
  if (fd < 0) return false;
  SOCKET s = static_cast<SOCKET>(fd);
  WSAPOLLFD p{s, POLLRDNORM, 0};
  if (::WSAPoll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char ch;
  return ::recv(s, &ch, 1, MSG_PEEK) == 0;
}

}  // namespace vesk
