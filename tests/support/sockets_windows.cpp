// Winsock 2. What differs from the POSIX sockets the Linux side uses: Winsock is started once
// per process; SO_REUSEADDR would let another socket take a port in use, so the port is claimed
// with SO_EXCLUSIVEADDRUSE instead; there is no SIGPIPE to keep away and no MSG_DONTWAIT, so a
// send that must not block switches the socket to non-blocking for that one call.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

#include "tests/support/sockets.h"

namespace test_support::sockets {
namespace {

SOCKET handle_of(Socket socket) {
  return static_cast<SOCKET>(socket);
}

void start_winsock() {
  static const bool started = [] {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup");
    return true;
  }();
  (void)started;
}

// A peer that has gone shows as readable or writable; the receive or send that follows fails.
Ready wait_for(Socket socket, bool write, int ms) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(handle_of(socket), &ready);
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  const int n = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, nullptr, &limit);
  if (n < 0) return Ready::failed;
  return n == 0 ? Ready::not_yet : Ready::yes;
}

bool set_blocking(Socket socket, bool block) {
  u_long non_blocking = block ? 0 : 1;
  return ::ioctlsocket(handle_of(socket), FIONBIO, &non_blocking) == 0;
}

}  // namespace

Socket bound_socket(bool listen) {
  start_winsock();
  const SOCKET s =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) throw std::runtime_error("socket");
  const BOOL exclusive = TRUE;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive) != 0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (listen && ::listen(s, 128) != 0)) {
    ::closesocket(s);
    throw std::runtime_error(listen ? "bind or listen" : "bind");
  }
  return static_cast<Socket>(s);
}

int local_port(Socket socket) {
  sockaddr_in address{};
  int size = sizeof address;
  if (::getsockname(handle_of(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

Socket accept_connection(Socket listening) {
  const SOCKET s = ::accept(handle_of(listening), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNone;
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<Socket>(s);
}

void close_socket(Socket socket) {
  if (socket != kNone) ::closesocket(handle_of(socket));
}

Ready wait_readable(Socket socket, int ms) {
  return wait_for(socket, false, ms);
}

Ready wait_writable(Socket socket, int ms) {
  return wait_for(socket, true, ms);
}

long receive(Socket socket, char* buffer, std::size_t size) {
  const int n = ::recv(handle_of(socket), buffer, static_cast<int>(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long send_some(Socket socket, const char* bytes, std::size_t size, bool block) {
  if (!block && !set_blocking(socket, false)) return -1;
  const int n = ::send(handle_of(socket), bytes, static_cast<int>(size), 0);
  const int error = n == SOCKET_ERROR ? ::WSAGetLastError() : 0;
  if (!block) set_blocking(socket, true);
  if (n == SOCKET_ERROR) return !block && error == WSAEWOULDBLOCK ? 0 : -1;
  return n;
}

}  // namespace test_support::sockets
