#pragma once
// The address and port a socket address holds, as text and number.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

#include <string>

namespace vesk {

// Fills `ip` and `port` from an IPv4 or IPv6 address; false for any other family.
bool SocketEndpoint(const sockaddr_storage& sa, std::string& ip, int& port);

}  // namespace vesk
