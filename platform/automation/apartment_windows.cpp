// The apartment on Windows: each counted initialisation is one CoInitializeEx of a
// single-threaded apartment, each counted uninitialisation its CoUninitialize. An uninitialize
// at zero is ignored, as on Linux, so that the calls stay paired for COM.
#include <objbase.h>

#include "platform/automation/apartment.h"
#include "platform/automation/automation.h"

namespace platform::automation {

namespace internal {
thread_local int apartment_count = 0;
}  // namespace internal
using internal::apartment_count;

void co_initialize() {
  // S_FALSE (already initialised on this thread) must be paired as well; only a failure, such as
  // a thread already in the multithreaded apartment, leaves nothing to pair.
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) ++apartment_count;
}

void co_uninitialize() {
  if (apartment_count == 0) return;
  --apartment_count;
  CoUninitialize();
}

}  // namespace platform::automation
