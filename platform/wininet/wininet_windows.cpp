// Placeholder until the stack over wininet.dll lands: every operation fails.
#include "platform/stack/request_core.h"
#include "platform/wininet/wininet.h"
#include "platform/wininet/wininet_testing.h"

namespace platform::wininet {

struct Session {};
struct Connection {};
struct Request {};

SessionHandle open_session(std::string_view, Access, std::string_view, std::string_view) {
  return nullptr;
}
ConnectionHandle connect(Session&, std::string_view, int) {
  return nullptr;
}
RequestHandle open_request(Connection&, std::string_view, std::string_view, std::string_view,
                           std::uint32_t) {
  return nullptr;
}
bool send_request(Request&, std::string_view, std::string_view) {
  return false;
}
bool read_file(Request&, void*, std::uint32_t, std::uint32_t& read) {
  read = 0;
  return false;
}
bool query_raw_headers(Request&, char*, std::uint32_t& size) {
  size = 0;
  return false;
}

#if PLATFORM_TEST_SEAMS
namespace testing {
int open_handles() {
  return 0;
}
void clear_cookie_store() {}
}  // namespace testing
#endif

}  // namespace platform::wininet

template struct platform::stack::Close<platform::wininet::Session>;
template struct platform::stack::Close<platform::wininet::Connection>;
template struct platform::stack::Close<platform::wininet::Request>;
