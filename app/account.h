// Login and sign-up: the two actions of AccountWindow.
#pragma once

#include "base/text.h"

namespace app {

// The click action of AccountWindow's login button, with the account name and password as typed.
// On a reply holding "登陆成功" and a token after its last "登陆成功|", stores the token and the
// account, says so, destroys AccountWindow and puts the account into MainWindow's title. Any
// other reply is shown as it is; for an empty one (a failed request, or a response without a
// body) the box shows the request's status text instead ("712 服务器未响应!", "500 Internal
// Server Error").
void login(const Text& account, const Text& password);
// The click action of AccountWindow's sign-up button: shows the server's reply as it is, or for
// an empty one the request's status text.
void sign_up(const Text& account, const Text& password);

}  // namespace app
