// Test seams of platform/wininet: injected failures, the handles open, the cookie store.
#pragma once

#include "platform/stack/testing.h"
#include "platform/wininet/wininet.h"

namespace platform::wininet::testing {

// The operations whose calls fail_call can make fail.
enum class Role { open_session, connect, open_request, send, read, query_headers };
using stack::testing::clear_failures;
using stack::testing::fail_call;

// Sessions, connections and requests open now, in the whole process.
int open_handles();

// Empties the process-wide cookie store. On Windows, WinINet's session cookies: cookies with an
// expiry date are WinINet's on disk, and stay.
void clear_cookie_store();

}  // namespace platform::wininet::testing
