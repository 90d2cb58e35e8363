// The record of the limits set_timeouts was given, for the test seam (winhttp_testing.h): kept
// in the testing build only, on both systems.
#include <atomic>

#include "platform/winhttp/winhttp_testing.h"

namespace platform::winhttp::testing {

#if PLATFORM_TEST_SEAMS
namespace {
// Each limit is stored on its own, without a lock.
std::atomic<int> g_timeouts_given[4];
}  // namespace

void remember_timeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms) {
  int given = 0;
  for (const int ms : {resolve_ms, connect_ms, send_ms, receive_ms}) {
    g_timeouts_given[given++].store(ms, std::memory_order_relaxed);
  }
}

TimeoutsGiven last_timeouts() {
  const auto given = [](int i) { return g_timeouts_given[i].load(std::memory_order_relaxed); };
  return {given(0), given(1), given(2), given(3)};
}
#else
void remember_timeouts(int, int, int, int) {}
#endif

}  // namespace platform::winhttp::testing
