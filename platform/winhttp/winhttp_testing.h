// Test seams of platform/winhttp: injected failures, the handles open, the limits given.
#pragma once

#include "platform/stack/testing.h"
#include "platform/winhttp/winhttp.h"

namespace platform::winhttp::testing {

// The operations whose calls fail_call can make fail.
enum class Role {
  check_platform,
  crack_url,
  open_session,
  connect,
  open_request,
  set_timeouts,
  set_credentials,
  set_option,  // disable_feature and enable_feature
  add_headers,
  send,
  receive,
  query_headers,
  query_data_available,
  read,
};
using stack::testing::clear_failures;
using stack::testing::fail_call;

// Sessions, connections and requests open now, in the whole process.
int open_handles();

// The four limits (milliseconds) that the most recent set_timeouts call was given.
struct TimeoutsGiven {
  int resolve_ms = 0;
  int connect_ms = 0;
  int send_ms = 0;
  int receive_ms = 0;
  bool operator==(const TimeoutsGiven&) const = default;
};
TimeoutsGiven last_timeouts();

// Records the limits a set_timeouts call was given, for last_timeouts; does nothing outside the
// testing build. Called by set_timeouts (timeouts_given.cpp).
void remember_timeouts(int resolve_ms, int connect_ms, int send_ms, int receive_ms);

}  // namespace platform::winhttp::testing
