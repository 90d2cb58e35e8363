// The dispatch points of window events, usable from code that knows nothing of the GUI.
//
// `process_events` runs the installed pump: the GUI layer installs one that dispatches every
// pending event and returns. `repaint_while_waiting` runs the installed repaint pump: the GUI
// layer's repaints the windows and runs their timers but holds user input back, so that code
// waiting on the network keeps the windows alive without running any handler the user could
// start. `BusyScope` shows that the program is busy (the GUI: the busy cursor) while it lives.
//
// Where no GUI exists (a plain unit test of the request layer) nothing is installed and all three
// do nothing. Tests install counting pumps to observe the dispatch points.
#pragma once

#include <functional>

namespace platform {

// Dispatches pending events through the installed pump, if any, then returns.
void process_events();

// Installs `pump` (an empty function removes it) and returns the previous one.
std::function<void()> set_event_pump(std::function<void()> pump);

// Repaints through the installed repaint pump, if any, then returns. User input (mouse, keys)
// waits, in its order, for the next `process_events` or the event loop; a request to close a
// window (the window manager's, or Escape where it closes the window) is honoured at once. A loop
// that waits on something outside the program calls it at least every 50 ms.
//
// Accessibility actions are not user input in this sense: a screen reader's "press" on a button
// arrives as a posted event (from the accessibility bus), and the press completes on a timer, so
// a repaint-only round may run it, and with it the button's click handler, inside the wait.
void repaint_while_waiting();

// Installs the repaint pump (an empty function removes it) and returns the previous one.
std::function<void()> set_repaint_pump(std::function<void()> pump);

// Tells the installed busy indicator, if any, that a span of work starts (true) or ends (false).
// Scopes nest: the indicator hears every start and every end, in stack order.
class BusyScope {
 public:
  BusyScope();
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// Whether the program is ending: its last window has closed while its event loop ran. From then
// on every wait gives up at once (a request in flight, or one started later, fails as an
// abandoned transfer; a pause ends) and no message box shows, so that nothing keeps the ending
// program alive, whatever a server does. The GUI layer sets it and clears it when its loop has
// ended.
bool quit_requested();
void set_quit_requested(bool quitting);

// Installs the busy indicator (an empty function removes it) and returns the previous one.
// Replace it only while no BusyScope lives.
std::function<void(bool busy)> set_busy_indicator(std::function<void(bool busy)> indicator);

}  // namespace platform
