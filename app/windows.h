// The two windows of the client: their descriptions and the handles the program holds them by.
#pragma once

#include "platform/gui/gui.h"

namespace app {

// The start-up window: plans, channels, recharge, and the buttons that open AccountWindow.
platform::gui::WindowDescription main_window_description();
// The small window for typing an account name and a password.
platform::gui::WindowDescription account_window_description();

// Guarded handles: each refers to the current window of its kind, or to none once it is gone.
platform::gui::Window& main_window();
platform::gui::Window& account_window();

}  // namespace app
