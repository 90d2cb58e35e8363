// The address of the account server: where the client sends every request.
#pragma once

#include "base/text.h"

namespace app {

// The host of the account server as this build was configured.
Text build_server_host();

// Where the client finds its server. Accounts and pictures are on `account_port`, payments on
// `payment_port` of the same host.
struct ServerAddress {
  Text host = build_server_host();
  int account_port = 8012;
  int payment_port = 999;
};

// The address the client talks to: the one last given to `set_server_address`, else the default.
const ServerAddress& server_address();
void set_server_address(const ServerAddress& server);

// "http://" + host + ":" + account port, with no trailing "/".
Text account_base_url();
// "http://" + host + ":" + payment port + "/pay.jsp".
Text payment_endpoint();

}  // namespace app
