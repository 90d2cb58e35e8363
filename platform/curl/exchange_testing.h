// Test seam of the exchange engine: tests lower the response body limit to reach it with a few
// bytes instead of 256 MiB.
#pragma once

#include <cstddef>

namespace platform::curl::testing {

// The limit for the response bodies of exchanges sent from now on; returns the one it replaces.
std::size_t set_body_limit(std::size_t bytes);

}  // namespace platform::curl::testing
