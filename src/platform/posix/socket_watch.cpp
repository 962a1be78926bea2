/*
 * Finds a connection's descriptor by its two endpoints and tests whether the other side has hung
 * up. The search goes through this process's own descriptor table in /proc. The descriptor found
 * is only borrowed, so the caller must not outlive its owner's use of it.
 */
#include "platform/socket_watch.h"

#include "core/socket_endpoint.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>

namespace vesk {

int FindConnectedSocket(int localPort, const std::string& remoteAddr, int remotePort) {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  int found = -1;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", and the descriptor that this very scan has open.
    if (end == e->d_name || *end != '\0' || fd == ::dirfd(d)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    // Listening sockets have no peer and drop out here; descriptors that are not sockets already
    // failed above.
    if (::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    std::string la, pa;
    int lp = 0, pp = 0;
    if (!SocketEndpoint(local, la, lp) || !SocketEndpoint(peer, pa, pp)) continue;
    if (lp == localPort && pp == remotePort && pa == remoteAddr) {
      found = static_cast<int>(fd);
      break;
    }
  }
  ::closedir(d);
  return found;
}

bool PeerClosed(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  // A zero timeout makes this a snapshot, never a wait.
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return true;
  if (p.revents & POLLIN) {
    char c;
    // Readable with zero bytes means end of stream; peeking leaves real data for its reader.
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }
  return false;
}

}  // namespace vesk
