// Placeholder until the stack over winhttp.dll lands: every operation fails.
#include "platform/stack/request_core.h"
#include "platform/winhttp/winhttp.h"
#include "platform/winhttp/winhttp_testing.h"

namespace platform::winhttp {

struct Session {};
struct Connection {};
struct Request {};

bool check_platform() {
  return false;
}
bool crack_url(Utf16, int, UrlComponents&) {
  return false;
}
SessionHandle open_session(Access, Utf16) {
  return nullptr;
}
ConnectionHandle connect(Session&, Utf16, int) {
  return nullptr;
}
RequestHandle open_request(Connection&, Utf16, Utf16, bool) {
  return nullptr;
}
bool set_timeouts(Request&, int, int, int, int) {
  return false;
}
bool set_basic_credentials(Request&, AuthTarget, Utf16, Utf16) {
  return false;
}
bool disable_feature(Request&, std::uint32_t) {
  return false;
}
bool enable_feature(Request&, std::uint32_t) {
  return false;
}
bool add_request_headers(Request&, Utf16, int, std::uint32_t) {
  return false;
}
bool send_request(Request&, const void*, std::uint32_t) {
  return false;
}
bool receive_response(Request&) {
  return false;
}
bool query_raw_headers(Request&, void*, std::uint32_t& size) {
  size = 0;
  return false;
}
bool query_content_length(Request&, std::uint64_t&) {
  return false;
}
bool query_data_available(Request&, std::uint32_t&) {
  return false;
}
bool read_data(Request&, void*, std::uint32_t, std::uint32_t& read) {
  read = 0;
  return false;
}

#if PLATFORM_TEST_SEAMS
namespace testing {
int open_handles() {
  return 0;
}
TimeoutsGiven last_timeouts() {
  return {};
}
}  // namespace testing
#endif

}  // namespace platform::winhttp

template struct platform::stack::Close<platform::winhttp::Session>;
template struct platform::stack::Close<platform::winhttp::Connection>;
template struct platform::stack::Close<platform::winhttp::Request>;
