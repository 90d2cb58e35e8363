// Test seams of the exchange engine: tests lower the response body limit to reach it with a few
// bytes instead of 256 MiB, and the time limits to reach them in a second or two instead of 30,
// and read the engine's text for a failure. Defined in the testing library only (seams.h).
#pragma once

#include <cstddef>
#include <string>

#include "platform/exchange/exchange.h"

namespace platform::exchange::testing {

// The limit for the response bodies of exchanges sent from now on; returns the one it replaces.
std::size_t set_body_limit(std::size_t bytes);

// Every time limit of exchanges sent from now on is at most `ms` (a missing one becomes `ms`);
// 0 lifts the cap. Returns the cap it replaces.
int set_longest_wait(int ms);

// failure(const Exchange&), libcurl's text for the failure, is declared in exchange.h.

}  // namespace platform::exchange::testing
