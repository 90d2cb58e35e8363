// The checks of what the WinINet stack's calls are given, the same on both systems.
#pragma once

#include <string_view>

namespace platform::wininet {

// True for a host and port a connection can take: a host that is no more than a host in a URL
// (no user information, path, blank, control or DEL) and a port from 0 (the scheme's own) to
// 65535.
[[nodiscard]] bool acceptable_place(std::string_view host, int port);

// True for a method and version a request can take: a method of visible ASCII characters (empty
// is GET) and the version HTTP/1.1 (empty is HTTP/1.1).
[[nodiscard]] bool acceptable_request_line(std::string_view method, std::string_view version);

}  // namespace platform::wininet
