// Test seam of the request stacks: failures injected into their operations, by role (seams.h). Each
// stack's testing header (winhttp_testing.h, wininet_testing.h) names its roles and brings
// these in.
#pragma once

#include <typeindex>

namespace platform::exchange {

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

}  // namespace testing
}  // namespace platform::exchange
