/*
 * Implements the test socket calls on Linux with poll and blocking sockets, creating or accepting
 * every socket close-on-exec.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/sockets.h"

namespace test_support::sockets {
namespace {

int fd_of(Socket socket) {
  return static_cast<int>(socket);
}

Ready wait_for(Socket socket, short events, int ms) {
  pollfd p{fd_of(socket), events, 0};
  const int n = ::poll(&p, 1, ms);
  // An interrupted poll counts as no event yet, so the caller's loop simply tries again.
  if (n < 0) return errno == EINTR ? Ready::not_yet : Ready::failed;
  if (n == 0) return Ready::not_yet;
  // Only a write wait turns an error or hang-up into failed. A read wait reports it as ready, and
  // the recv that follows returns 0 or -1.
  if ((events & POLLOUT) && (p.revents & (POLLERR | POLLHUP))) return Ready::failed;
  return Ready::yes;
}

}  // namespace

Socket bound_socket(bool listen) {
  // Without SO_REUSEADDR: the port is this socket's alone.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  // The zeroed port asks the system for an ephemeral port, and local_port reads back which one it
  // chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listen && ::listen(fd, 128) != 0)) {
    ::close(fd);
    throw std::runtime_error(listen ? "bind or listen" : "bind");
  }
  return fd;
}

int local_port(Socket socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

Socket accept_connection(Socket listening) {
  const int fd = ::accept4(fd_of(listening), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNone : fd;
}

void close_socket(Socket socket) {
  if (socket != kNone) ::close(fd_of(socket));
}

Ready wait_readable(Socket socket, int ms) {
  return wait_for(socket, POLLIN, ms);
}

Ready wait_writable(Socket socket, int ms) {
  return wait_for(socket, POLLOUT, ms);
}

long receive(Socket socket, char* buffer, std::size_t size) {
  const ssize_t n = ::recv(fd_of(socket), buffer, size, 0);
  return n < 0 ? -1 : static_cast<long>(n);
}

long send_some(Socket socket, const char* bytes, std::size_t size, bool block) {
  // MSG_NOSIGNAL turns a write to a gone peer into an EPIPE failure instead of SIGPIPE.
  // MSG_DONTWAIT makes just this one call non-blocking.
  const ssize_t n = ::send(fd_of(socket), bytes, size, MSG_NOSIGNAL | (block ? 0 : MSG_DONTWAIT));
  // Without block, a full buffer counts as 0 bytes sent, not as an error.
  if (n < 0) return !block && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  return static_cast<long>(n);
}

}  // namespace test_support::sockets
