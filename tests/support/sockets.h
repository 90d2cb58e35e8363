// The few socket calls the loopback test servers make, over POSIX sockets on Linux
// (sockets_linux.cpp) and Winsock 2 on Windows (sockets_windows.cpp). Every socket is a TCP
// socket of 127.0.0.1, not inherited by child processes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace test_support::sockets {

// A socket descriptor (a file descriptor, or a Winsock SOCKET); kNone for none.
using Socket = std::intptr_t;
inline constexpr Socket kNone = -1;

// A socket bound to an ephemeral port of 127.0.0.1 that no other socket may share, listening
// when `listen` is true; throws std::runtime_error when the system refuses.
Socket bound_socket(bool listen);
int local_port(Socket socket);
// The next connection waiting on a listening socket; kNone when there is none or it failed.
Socket accept_connection(Socket listening);
void close_socket(Socket socket);

enum class Ready { yes, not_yet, failed };
// Waits up to `ms` until `socket` can be read (data, end of file, a new connection or an error
// waits there).
Ready wait_readable(Socket socket, int ms);
// Waits up to `ms` until `socket` can take bytes; failed once the peer has gone, where the system
// tells (Linux; on Windows the send that follows fails).
Ready wait_writable(Socket socket, int ms);

// The number of bytes received, 0 at end of file, -1 on failure.
long receive(Socket socket, char* buffer, std::size_t size);
// Sends what the system takes of `bytes` now, waiting for room only when `block` is true; the
// number of bytes sent, 0 when there was no room (without `block`), -1 on failure (a peer that
// has gone is a failure, never a signal).
long send_some(Socket socket, const char* bytes, std::size_t size, bool block);

}  // namespace test_support::sockets
