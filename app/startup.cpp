/*
 * Creates and wires the client's windows. `start` installs the server address, creates MainWindow
 * and attaches its click handlers, which open AccountWindow or call the recharge actions. The
 * window handles are the shared statics of windows.cpp.
 */
#include "app/startup.h"

#include <cstdlib>

#include "app/account.h"
#include "app/recharge.h"
#include "app/session.h"
#include "app/windows.h"
#include "base/literal.h"

namespace app {
namespace {

using platform::gui::Window;

// The creation event of MainWindow: runs before the window handles any input.
void on_main_window_created() {
  session().base_url = account_base_url();
}

}  // namespace

void start(const ServerAddress& server) {
  // The static's initialiser runs on the first call only, so `release_session` is registered once
  // however often `start` runs.
  static const bool registered = std::atexit(release_session) == 0;
  (void)registered;
  // The address must be set before the creation event, which copies `account_base_url()` into the
  // session.
  set_server_address(server);
  main_window() = platform::gui::create_window(main_window_description());
  on_main_window_created();
  wire_main_window(main_window());
  main_window().show();
}

void open_account_window() {
  Window& account = account_window();
  if (account.alive()) {
    account.bring_to_front();
    return;
  }
  account = platform::gui::create_window(account_window_description());
  // Both texts are read once, at the click, from the window that was clicked.
  account.on_click(ZH("按钮1").view(), [window = account] {
    login(Text(window.text(ZH("编辑框1").view())), Text(window.text(ZH("编辑框2").view())));
  });
  account.on_click(ZH("按钮2").view(), [window = account] {
    sign_up(Text(window.text(ZH("编辑框1").view())), Text(window.text(ZH("编辑框2").view())));
  });
  account.show();
}

void wire_main_window(Window& window) {
  window.on_click(ZH("按钮_登陆").view(), open_account_window);
  window.on_click(ZH("按钮_注册").view(), open_account_window);
  window.on_click(ZH("按钮_充值").view(), recharge);

  for (const Choice& plan : plan_table()) {
    window.on_click(plan.radio.view(), [price = plan.value] { place_order(price); });
  }
  for (const Choice& channel : channel_table()) {
    window.on_click(channel.radio.view(), [path = channel.value] { show_channel_picture(path); });
  }
}

}  // namespace app
