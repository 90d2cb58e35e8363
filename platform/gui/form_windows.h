// What the application part of the GUI platform asks of the window builder; shared by
// application.cpp and window.cpp only.
#pragma once

namespace platform::gui::detail {

// Screen readers meet every form window as a frame from now on (once per process).
void install_form_window_accessibility();

// Forgets the closed windows still waiting for deletion; called when the platform ends, after
// it has deleted every window.
void forget_retired_windows();

}  // namespace platform::gui::detail
