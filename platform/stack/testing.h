// Test seams of the request stacks (seams.h): failures injected into their operations, by role,
// and the limits of an exchange lowered. Each stack's testing header (winhttp_testing.h,
// wininet_testing.h) names its roles and brings these in. Defined in the testing library only.
#pragma once

#include <cstddef>
#include <typeindex>

namespace platform::stack {

namespace seams::faults {
void arm(std::type_index stack, int role, int nth);
void clear();
}  // namespace seams::faults

namespace testing {

// The `nth` call of `role` from now on fails as the real operation would (a null handle or
// false, nothing else changed); a call at which no failure is pending goes on as usual. Several
// failures may be pending at once, for one role or several, and each call of a role counts in
// every failure pending for it. A failure is spent once it struck. An `nth` below 1 arms nothing.
// Example: fail_call(Role::read, 1) and fail_call(Role::read, 3) fail the first and the third
// read from now on, and no other.
template <typename Role>
void fail_call(Role role, int nth = 1) {
  seams::faults::arm(typeid(Role), static_cast<int>(role), nth);
}

// Forgets every failure still pending, of both stacks.
inline void clear_failures() {
  seams::faults::clear();
}

// The limit for the response bodies of exchanges sent from now on, so that a test reaches it
// with a few bytes instead of 256 MiB; returns the one it replaces.
std::size_t set_body_limit(std::size_t bytes);

// Every time limit of exchanges sent from now on is at most `ms` (a missing one becomes `ms`),
// so that a test reaches it in a second or two instead of 30; 0 lifts the cap. Returns the cap
// it replaces.
int set_longest_wait(int ms);

}  // namespace testing
}  // namespace platform::stack
