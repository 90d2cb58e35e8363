// The limits every exchange of both request stacks keeps, on both systems.
#pragma once

#include <cstddef>

namespace platform::stack {

// A response body is held whole in memory by both request functions, which hand it to their
// caller in one piece. 256 MiB is far beyond any page or picture this client asks for, and
// keeps a server that never stops sending from taking all of the machine's memory.
inline constexpr std::size_t kBodyLimit = std::size_t{256} << 20;

}  // namespace platform::stack
