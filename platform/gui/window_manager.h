// What the window manager of an X11 desktop is told about a form window where Qt tells it
// something else, and what it reports back. Used by the window layer only.
//
// Every operation does nothing (or returns nothing) unless the GUI runs on X11.
#pragma once

#include <QMargins>
#include <optional>

class QWidget;

namespace platform::gui::window_manager {

// Offers moving, minimising and closing only, with a title bar, a system menu and a minimise
// button, in the Motif hints that window managers read (Qt always offers resizing there, and
// maximising too for a window without a fixed size). Call whenever the native window is made.
void offer_fixed_frame(QWidget* window);

// Makes the title the window manager sees empty (_NET_WM_NAME empty, the legacy WM_NAME a blank).
// Qt puts the program's name in place of an empty title; call this after every change to an
// empty title.
void clear_title(QWidget* window);

// The frame the running window manager puts around `window` (left, top, right, bottom), asked
// before the window is shown (_NET_REQUEST_FRAME_EXTENTS). Makes the native window. Empty where
// no EWMH window manager runs, or where it does not answer within two seconds.
[[nodiscard]] std::optional<QMargins> frame_extents(QWidget* window);

}  // namespace platform::gui::window_manager
