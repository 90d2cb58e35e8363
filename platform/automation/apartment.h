// The apartment count of the calling thread (co_initialize), for the parts of platform/automation
// and its testing library (automation_testing.h). Internal to platform/automation.
#pragma once

namespace platform::automation::internal {

extern thread_local int apartment_count;

}  // namespace platform::automation::internal
