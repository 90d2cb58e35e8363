// The apartment on Linux: no platform to initialise, only the count per thread.
#include "platform/automation/apartment.h"
#include "platform/automation/automation.h"

namespace platform::automation {

namespace internal {
thread_local int apartment_count = 0;
}  // namespace internal
using internal::apartment_count;

void co_initialize() {
  ++apartment_count;
}

void co_uninitialize() {
  if (apartment_count > 0) --apartment_count;
}

}  // namespace platform::automation
