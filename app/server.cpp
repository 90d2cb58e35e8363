/*
 * Holds the process-wide server address in a function-local static. Builds the account and payment
 * URLs from whatever address is current when they are called.
 */
#include "app/server.h"

#include <string>

namespace app {
namespace {

ServerAddress& current_server() {
  static ServerAddress server;
  return server;
}

Text origin(const Text& host, int port) {
  const std::string digits = std::to_string(port);
  return concat_text("http://", host, ":", std::string_view(digits));
}

}  // namespace

Text build_server_host() {
  return Text(ACCOUNT_SERVER_HOST);
}

const ServerAddress& server_address() {
  return current_server();
}

void set_server_address(const ServerAddress& server) {
  current_server() = server;
}

Text account_base_url() {
  const ServerAddress& server = server_address();
  return origin(server.host, server.account_port);
}

Text payment_endpoint() {
  const ServerAddress& server = server_address();
  return concat_text(origin(server.host, server.payment_port), "/pay.jsp");
}

}  // namespace app
