// The handles of a request stack (platform/winhttp, platform/wininet): one owner for each
// session, connection and request. Closing a handle is destroying its object. A child may
// outlive its parent: closing a session or a connection while a request on it is open is safe.
#pragma once

#include <memory>

namespace platform::stack {

// Each stack defines it for its own three objects (request_core.h gives the usual one).
template <typename Object>
struct Close {
  void operator()(Object* object) const;
};

template <typename Object>
using Handle = std::unique_ptr<Object, Close<Object>>;

}  // namespace platform::stack
