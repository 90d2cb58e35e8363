// What the window manager of an X11 desktop is told about a form window where Qt tells it
// something else, and what it reports back. Used by the window layer only.
//
// Every operation but `centre` does nothing (or returns nothing) unless the GUI runs on X11.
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

// The frame the running window manager puts around windows of `window`'s kind (its window
// flags), in device-independent pixels (left, top, right, bottom). Asked once per kind and
// manager in the process, by the first such window before it is shown
// (_NET_REQUEST_FRAME_EXTENTS), and kept: the answer is waited for at most 200 ms from the
// question, and one that comes later is read from that first window when the next window of the
// kind asks, while that first window exists. Makes the native window. Empty where no EWMH window
// manager runs, or where it has not answered.
[[nodiscard]] std::optional<QMargins> frame_extents(QWidget* window);

// Asks the question of `frame_extents` now, when `window`'s kind has not been asked about, and
// returns at once: the manager answers while the window is being built, and `frame_extents` on
// the same window then finds the answer there. Makes the native window, so `window` has its
// flags, title and size hints by then.
void ask_frame_extents(QWidget* window);

// Moves `window`, its size already set, so that its outer rectangle (the window with `frame`
// around it) is centred on the primary screen's available area. A frame the window manager
// reported (`reported`) places the client area inside it; any other is only assumed, so the
// window is moved by its outer corner and the manager, if one runs, puts its own frame there.
// Works on every platform.
void centre(QWidget* window, QMargins frame, bool reported);

}  // namespace platform::gui::window_manager
