// Start-up of the client: the windows made, their handlers attached.
#pragma once

#include "app/server.h"
#include "platform/gui/gui.h"

namespace app {

// Start-up after the GUI platform exists: registers `release_session` to run at program end
// (once per process), makes `server` the address the client talks to, then creates MainWindow
// in its start state, runs its creation event (which sets `base_url` from `server`) and shows it.
// Returns with the window open; the caller runs the event loop.
void start(const ServerAddress& server = {});

// Shows AccountWindow, modeless and without owner. An open one is restored when minimised and
// brought to the front; no second one is made. A fresh one has empty edit boxes.
void open_account_window();

// Attaches the click handlers of MainWindow.
void wire_main_window(platform::gui::Window& window);

}  // namespace app
