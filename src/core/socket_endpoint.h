#pragma once
// The address and port a socket address holds, as text and number.
#include <sys/socket.h>

#include <string>

namespace vesk {

// Fills `ip` and `port` from an IPv4 or IPv6 address; false for any other family.
bool SocketEndpoint(const sockaddr_storage& sa, std::string& ip, int& port);

}  // namespace vesk
