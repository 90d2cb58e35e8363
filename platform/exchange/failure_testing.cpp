// A test seam of the engine: libcurl's text for an exchange's failure. Only the testing library
// platform_exchange_testing holds this file.
#include <string>

#include "platform/exchange/exchange.h"
#include "platform/exchange/exchange_state.h"
#include "platform/exchange/libcurl.h"

namespace platform::exchange::testing {

std::string failure(const Exchange& exchange) {
  const std::unique_ptr<Exchange::State>& state = exchange.state_;
  if (!state || state->outcome.result == CURLE_OK) return {};
  return libcurl().easy_strerror(state->outcome.result);
}

}  // namespace platform::exchange::testing
