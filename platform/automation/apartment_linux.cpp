// The apartment on Linux: no platform to initialise, only the count per thread.
#include "platform/automation/automation.h"

namespace platform::automation {
namespace {

thread_local int apartment_count = 0;

}  // namespace

void co_initialize() {
  ++apartment_count;
}

void co_uninitialize() {
  if (apartment_count > 0) --apartment_count;
}

int co_initialize_count() {
  return apartment_count;
}

}  // namespace platform::automation
