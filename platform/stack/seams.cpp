// The test seams of the request stacks, turned on (seams.h): only the testing library
// platform_stack_testing holds this file.
#include "platform/stack/seams.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/stack/limits.h"
#include "platform/stack/testing.h"

#if !PLATFORM_TEST_SEAMS
#error "seams.cpp belongs to the testing build only"
#endif

namespace platform::stack {
namespace {

// Starts at the shipped limit; set_body_limit exchanges it and hands the old value back to the
// test.
std::atomic<std::size_t> g_body_limit{kBodyLimit};
std::atomic<int> g_longest_wait_ms{0};  // 0: no cap

}  // namespace

namespace seams {

std::size_t body_limit(std::size_t) {
  return g_body_limit.load();
}

int longest_wait_ms() {
  return g_longest_wait_ms.load(std::memory_order_relaxed);
}

namespace faults {
namespace {

// stack is the role's enum type, which tells the stacks apart even when their role numbers match;
// remaining counts the matching calls still to come.
struct Fault {
  std::type_index stack;
  int role;
  int remaining;
};

std::mutex g_mutex;
std::vector<Fault> g_pending;  // guarded by g_mutex

}  // namespace

std::atomic<bool> g_armed{false};

// Example: with reads armed at 1 and 3, the first read brings them to 0 and 2, strikes, and drops
// the spent one. The third read then strikes the other. Once nothing is pending, g_armed is false
// and injected skips the lock.
bool take(std::type_index stack, int role) {
  std::lock_guard lock(g_mutex);
  bool strikes = false;
  for (Fault& fault : g_pending) {
    if (fault.stack == stack && fault.role == role && --fault.remaining == 0) strikes = true;
  }
  std::erase_if(g_pending, [](const Fault& fault) { return fault.remaining == 0; });
  g_armed.store(!g_pending.empty(), std::memory_order_relaxed);
  return strikes;
}

void arm(std::type_index stack, int role, int nth) {
  if (nth < 1) return;
  std::lock_guard lock(g_mutex);
  g_pending.push_back({stack, role, nth});
  g_armed.store(true, std::memory_order_relaxed);
}

void clear() {
  std::lock_guard lock(g_mutex);
  g_pending.clear();
  g_armed.store(false, std::memory_order_relaxed);
}

}  // namespace faults
}  // namespace seams

namespace testing {

std::size_t set_body_limit(std::size_t bytes) {
  return g_body_limit.exchange(bytes);
}

int set_longest_wait(int ms) {
  return g_longest_wait_ms.exchange(ms);
}

}  // namespace testing
}  // namespace platform::stack
