/*
 * Stateless checks that connect and open_request run on their arguments before they make any
 * handle.
 */
#include "platform/wininet/arguments.h"

#include <algorithm>

namespace platform::wininet {

bool acceptable_place(std::string_view host, int port) {
  const auto foreign = [](char c) {
    // The unsigned cast keeps bytes of 0x80 and above, such as CP936 ones, from counting as
    // controls.
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F ||
           std::string_view("/?#@\\").find(c) != std::string_view::npos;
  };
  return !host.empty() && std::none_of(host.begin(), host.end(), foreign) && port >= 0 &&
         port <= 65535;
}

bool acceptable_request_line(std::string_view method, std::string_view version) {
  return (version.empty() || version == "HTTP/1.1") &&
         std::all_of(method.begin(), method.end(), [](char c) { return c >= '!' && c <= '~'; });
}

}  // namespace platform::wininet
