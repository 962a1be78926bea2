#pragma once
// Noticing that the peer of a served connection has gone, without writing to it. An event
// stream that has nothing to send would otherwise hold its thread until the next message.
#include <string>

namespace vesk {

// The open TCP socket of this process whose local port is `localPort` and whose peer is
// `remoteAddr`:`remotePort`, or -1.
int FindConnectedSocket(int localPort, const std::string& remoteAddr, int remotePort);

// True when the peer has closed or reset the connection of `fd`. Pending unread input is left.
bool PeerClosed(int fd);

}  // namespace vesk
