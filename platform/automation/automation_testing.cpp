/*
 * Exposes to tests the calling thread's apartment count and the shared_ptr use count behind a
 * handle, which is 0 when the handle is empty.
 */
#include "platform/automation/automation_testing.h"

#include "platform/automation/apartment.h"

namespace platform::automation::testing {

int co_initialize_count() {
  return internal::apartment_count;
}

long reference_count(const ComObject& object) {
  return object.object_.use_count();
}

}  // namespace platform::automation::testing
