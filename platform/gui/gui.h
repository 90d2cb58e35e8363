// Windows built from descriptions, controls reached by their form names, the message box and
// the event loop (Qt 6 Widgets underneath; nothing of Qt shows here).
//
// Every text that crosses this interface (titles, form names, captions, edit-box contents,
// message-box texts) is CP936 bytes. Everything runs on the one GUI thread.
//
// Where no GUI exists (no `Application` alive) every operation here does nothing or returns the
// empty value: `create_window` gives a handle to no window, `message_box` returns at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gui {

enum class ControlKind { push_button, radio_button, group_box, label, edit_box, picture_box };

struct ControlDescription {
  std::string name{};  // the form name
  ControlKind kind = ControlKind::label;
  // Empty: the window itself. Otherwise the form name of a group box listed earlier in the
  // table; the position is then relative to that group box. An unknown name means the window.
  std::string parent{};
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::string caption{};
  bool checked = false;  // radio buttons only
  bool hidden = false;
  // Push buttons: Return or Enter anywhere in the window presses it (a focused push button takes
  // its own Return).
  bool default_button = false;
  // Labels: the form name of the control this label names; a screen reader then speaks the
  // label's caption as that control's name.
  std::string names{};
  // What a screen reader calls a control that has no caption of its own. The caption stays as
  // it is.
  std::string accessible_name{};
  // Labels: the caption can be selected and copied with the mouse, and with the keyboard once
  // clicked (the Tab order stays as it is).
  bool selectable = false;
};

// A fixed-frame window with a title bar, a system menu, a minimise and a close button and no
// maximise button (nor any other way to resize it), opened centred on the screen.
//
// Radio buttons that share a parent (the window or one group box) form one exclusive group:
// Tab enters a group once, at its checked button, and the arrow keys move and check within it.
// Tab visits the controls in the order of the table.
struct WindowDescription {
  std::string name{};  // the window's own name, for finding it (e.g. from tests)
  // The outer size, frame and title bar included. The client area, where controls sit at fixed
  // pixel positions, is that size less the frame: the frame the window manager reports for it
  // where there is one that does, else the nominal frame below.
  int width = 0;
  int height = 0;
  std::string title{};  // an empty title stays empty: no program name stands in for it
  // What a screen reader calls the window where its title says nothing (empty: the title). The
  // title, and what the window manager shows, stay as they are.
  std::string accessible_name{};
  std::vector<ControlDescription> controls{};
  bool escape_closes = false;  // Escape closes the window as its close button does
};

// The nominal frame of a fixed-frame window with a title bar: `kFrameBorder` pixels on the left,
// right and bottom, `kTitleBarHeight` pixels on top (border included).
inline constexpr int kFrameBorder = 3;
inline constexpr int kTitleBarHeight = 26;

namespace detail {
struct WindowState;
}

// A guarded handle to a window. Copies refer to the same window; none of them owns it. A window
// is gone once the user has closed it or `destroy` has run, and every operation on a gone window
// (or on a default-constructed handle) does nothing and returns the empty value, so a handler
// that resumes after a nested event loop may call them without checking first.
class Window {
 public:
  Window() = default;

  bool alive() const;

  // Runs `handler` on every click of the named button or radio button, after a radio button has
  // switched. False when there is no such control.
  bool on_click(std::string_view control, std::function<void()> handler);

  // The checked state of a radio button; false for any other control.
  bool checked(std::string_view control) const;
  // The text of an edit box, or the caption of any other control.
  std::string text(std::string_view control) const;
  bool visible(std::string_view control) const;
  std::string title() const;

  void set_caption(std::string_view control, std::string_view caption);
  void set_visible(std::string_view control, bool visible);
  // Shows the PNG picture held in `bytes` in a picture box, centred: one larger than the box is
  // scaled down to fit with its aspect kept, a smaller one is enlarged by the largest whole
  // factor of screen pixels that fits, so that its pixels stay sharp at any display scaling.
  // Empty bytes, or bytes that are not a decodable PNG, leave the box without a picture.
  void set_picture(std::string_view control, std::string_view bytes);
  void set_title(std::string_view title);

  // Shows the window and activates it.
  void show();
  // Restores the window when it is minimised, then raises and activates it.
  void bring_to_front();
  bool minimised() const;
  // Closes the window for good: it disappears at once and the handle is gone from then on.
  void destroy();

  friend bool operator==(const Window& a, const Window& b) { return a.state_ == b.state_; }

 private:
  friend Window create_window(const WindowDescription& description);
  explicit Window(std::shared_ptr<detail::WindowState> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::WindowState> state_;
};

// Builds the window and its controls in their start state, hidden until `show`.
Window create_window(const WindowDescription& description);

// A task-modal box without owner window: title "信息：", the text as plain text, one OK button.
// Runs its own modal loop and returns when the user has closed the box; the window that was
// active before it is activated again. Returns at once while the program is ending
// (`platform::quit_requested`).
//
// Any text fits: the box is never larger than the screen's available area and never narrower
// than its title needs; a long or many-line text shows in a scrollable, selectable area inside
// it, and copying a selection copies exactly those characters of the text. A large text shows
// at once with its first part; the rest follows while the box is open. A screen reader reads the
// text (its first 4000 characters, when longer) as the box opens: it is the box's accessible
// description.
void message_box(std::string_view text);

// The GUI platform for the lifetime of this object: one per process, on the GUI thread. While it
// lives:
// - `platform::process_events` dispatches every pending event (deferred deletions included);
// - `platform::repaint_while_waiting` repaints the windows and runs timers, and holds user
//   input (mouse, keys) back for the next `process_events` or the event loop, in its order;
//   requests to close a window (the window manager's, and Escape in a window that closes on
//   it) are honoured at once;
// - when the last open window closes while `run` runs, `platform::quit_requested` holds until
//   `run` returns: the waits still running give up, so the loop ends within moments;
// - while a `platform::BusyScope` lives on the GUI thread, the busy cursor shows over the
//   program's windows from the first repaint of a wait until the last scope ends (a wait too
//   short to repaint shows none; a message box shown meanwhile has the ordinary cursor);
// - Qt's own texts (standard buttons, context menus) are Chinese;
// - the program ends its loop when its last open window is closed.
class Application {
 public:
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop until the last open window has been closed; returns at once when no
  // window is open.
  void run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::gui
