/*
 * Converts a duration in a unit into a negative count of 100-nanosecond ticks and, when that count
 * is below zero, waits that long through `wait_dispatching`.
 */
#include "app/pump_wait.h"

#include <chrono>
#include <limits>

#include "platform/gui/wait.h"

namespace app {
namespace {

// Units 0 to 3 give the milliseconds in one unit: 1, a second, a minute, an hour. Any other value
// is itself the factor.
double factor_ms(int unit) {
  switch (unit) {
    case 0:
      return 1;
    case 1:
      return 1000;
    case 2:
      return 60000;
    case 3:
      return 3600000;
    default:
      return unit;
  }
}

}  // namespace

std::int64_t pump_wait_due(int duration, int unit) {
  // Milliseconds times 10000 are 100-nanosecond ticks, made negative: 100 in unit 0 gives
  // -1,000,000.
  const double due = static_cast<double>(duration) * factor_ms(unit) * -10000.0;
  // A double beyond the int64 range has no defined conversion: clamp it first. 2^63 is exact.
  constexpr double two_to_63 = 9223372036854775808.0;
  if (due >= two_to_63) return std::numeric_limits<std::int64_t>::max();
  if (due <= -two_to_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(due);  // truncates toward zero
}

bool pump_wait(int duration, int unit) {
  const std::int64_t due = pump_wait_due(duration, unit);
  // A due of 0 or more returns at once, without waiting.
  if (due >= 0) return true;
  constexpr std::int64_t max_ticks = std::chrono::nanoseconds::max().count() / 100;
  // Clamping keeps `ticks * 100` within the nanosecond range. A due of -1,000,000 waits
  // 100,000,000 ns, which is 100 ms.
  const std::int64_t ticks = due < -max_ticks ? max_ticks : -due;
  platform::gui::wait_dispatching(std::chrono::nanoseconds(ticks * 100));
  return true;
}

}  // namespace app
