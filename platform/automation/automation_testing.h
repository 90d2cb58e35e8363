// Test seams of platform/automation: the apartment count of the calling thread and the references
// to an object. Only tests link them (the library platform_automation_testing).
#pragma once

#include "platform/automation/automation.h"

namespace platform::automation::testing {

// The apartment count of the calling thread: co_initialize calls not yet undone.
int co_initialize_count();

// long reference_count(const ComObject&), the handles (and values) holding the object, 0 when
// empty, is declared in automation.h.

}  // namespace platform::automation::testing
