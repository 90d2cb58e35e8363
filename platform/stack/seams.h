// The test seams of the request stacks (platform/winhttp, platform/wininet) on both systems:
// failures injected into the stacks' operations, the count of their open handles, and the limits
// of an exchange (the response body, the time limits) lowered.
//
// The libraries are built twice from the same sources. The shipped build leaves
// PLATFORM_TEST_SEAMS undefined: every hook here is then a constant the compiler folds away, and
// the client carries none of the machinery. The testing build (the *_testing libraries, which
// only tests link; see add_seamed_library in platform/CMakeLists.txt) defines it, and the hooks
// read what a test set through the testing header (testing.h). Nothing here names a type of
// libcurl or of Windows: both systems' stacks use the same hooks.
#pragma once

#include <cstddef>

#if PLATFORM_TEST_SEAMS
#include <atomic>
#include <typeindex>
#include <typeinfo>
#endif

namespace platform::stack::seams {

#if PLATFORM_TEST_SEAMS

namespace faults {
// True while a test has a failure pending; all that a call reads while none is.
extern std::atomic<bool> g_armed;
// Counts this call of `role` of `stack` down in every pending failure; true when one of them
// ends here. Spent failures are forgotten.
bool take(std::type_index stack, int role);
}  // namespace faults

// True when this call of `role` (an operation of the stack that the enum `Role` belongs to) is
// one a test asked to fail.
template <typename Role>
[[nodiscard]] bool injected(Role role) {
  return faults::g_armed.load(std::memory_order_relaxed) &&
         faults::take(typeid(Role), static_cast<int>(role));
}

// Every session, connection and request object of a stack derives from Counted<Stack> (`Stack`
// a tag of the stack's own), so the stack's open handles are its objects alive.
template <typename Stack>
class Counted {
 public:
  static int alive() { return count_.load(); }

 protected:
  Counted() { ++count_; }
  Counted(const Counted&) : Counted() {}
  Counted& operator=(const Counted&) = default;
  ~Counted() { --count_; }

 private:
  static inline std::atomic<int> count_{0};
};

// The response body limit of an exchange sent now: `shipped` (kBodyLimit), unless a test
// lowered it.
std::size_t body_limit(std::size_t shipped);
// The cap on every time limit of an exchange sent now, in milliseconds; 0: none.
int longest_wait_ms();

#else

template <typename Role>
[[nodiscard]] constexpr bool injected(Role) {
  return false;
}

template <typename Stack>
class Counted {};

constexpr std::size_t body_limit(std::size_t shipped) {
  return shipped;
}
constexpr int longest_wait_ms() {
  return 0;
}

#endif

}  // namespace platform::stack::seams
