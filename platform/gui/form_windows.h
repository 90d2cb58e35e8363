// What the application part of the GUI platform asks of the window builder; shared by
// application.cpp and window.cpp only.
#pragma once

class QWindow;

namespace platform::gui::detail {

// Whether `window` is the native window of a form window that closes on Escape
// (WindowDescription::escape_closes).
bool closes_on_escape(const QWindow* window);

// Screen readers meet every form window as a frame from now on (once per process).
void install_form_window_accessibility();

// Forgets the closed windows still waiting for deletion; called when the platform ends, after
// it has deleted every window.
void forget_retired_windows();

}  // namespace platform::gui::detail
