// What the windows learn of their frame from a window manager that answers for some windows and
// stays silent for others: a stand-in manager on a private X server, with the program drawn at
// twice the device pixels. Skipped only where Xvfb cannot start.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/gui.h"
#include "tests/gui/message_box_catcher.h"
#include "tests/gui/x_server.h"

namespace {

using x_test::X;

// Enough of an EWMH window manager to be asked for frames: it names itself on the root, offers
// _NET_REQUEST_FRAME_EXTENTS, and answers each request for a normal window with kExtents (device
// pixels); a request for a dialog it hears and leaves unanswered. It manages nothing: windows
// map as they would without a manager.
class StandInManager {
 public:
  static constexpr std::uint32_t kExtents[4] = {8, 8, 40, 8};  // left, right, top, bottom

  StandInManager(const std::string& display, X&) : x_(display), stopper_(display) {
    xcb_connection_t* c = x_.connection();
    const xcb_window_t root = x_.root();
    self_ = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, self_, root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    request_ = x_.atom("_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t supported[] = {request_, x_.atom("_NET_FRAME_EXTENTS")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, x_.atom("_NET_SUPPORTED"), XCB_ATOM_ATOM,
                        32, 2, supported);
    const xcb_atom_t check = x_.atom("_NET_SUPPORTING_WM_CHECK");
    for (xcb_window_t w : {root, self_}) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, check, XCB_ATOM_WINDOW, 32, 1, &self_);
    }
    dialog_ = x_.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    extents_ = x_.atom("_NET_FRAME_EXTENTS");
    stop_ = x_.atom("STAND_IN_MANAGER_STOP");
    xcb_flush(c);
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInManager() {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = self_;
    message.type = stop_;
    xcb_send_event(stopper_.connection(), 0, self_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(stopper_.connection());
    thread_.join();
  }
  StandInManager(const StandInManager&) = delete;
  StandInManager& operator=(const StandInManager&) = delete;

  bool up() const { return x_.ok() && stopper_.ok(); }
  int normal_requests() const { return normal_requests_; }
  int dialog_requests() const { return dialog_requests_; }

 private:
  void serve() {
    xcb_connection_t* c = x_.connection();
    for (;;) {
      std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_wait_for_event(c),
                                                                       &std::free);
      if (!event) return;
      if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) continue;
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
      if (message->type == stop_) return;
      if (message->type != request_) continue;
      const std::vector<std::uint32_t> type = x_.cardinals(message->window, "_NET_WM_WINDOW_TYPE");
      if (!type.empty() && type[0] == dialog_) {
        ++dialog_requests_;
        continue;
      }
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, message->window, extents_, XCB_ATOM_CARDINAL,
                          32, 4, kExtents);
      xcb_flush(c);
      ++normal_requests_;
    }
  }

  X x_;        // the manager's own connection, read on its thread
  X stopper_;  // tells that thread to end
  xcb_window_t self_ = XCB_WINDOW_NONE;
  xcb_atom_t request_ = XCB_ATOM_NONE, dialog_ = XCB_ATOM_NONE, extents_ = XCB_ATOM_NONE,
             stop_ = XCB_ATOM_NONE;
  std::atomic<int> normal_requests_{0};
  std::atomic<int> dialog_requests_{0};
  std::thread thread_;
};

// Xvfb, the stand-in manager and the GUI platform on them, scaled by two, for the whole program.
using Desktop = x_test::DesktopEnvironment<StandInManager>;
auto* const environment = static_cast<Desktop*>(
    ::testing::AddGlobalTestEnvironment(new Desktop("1600x1200x24", {{"QT_SCALE_FACTOR", "2"}})));

// Each window asks before it is shown; the first window's answer serves the second, and the
// frame, which the manager gives in device pixels, is taken in the program's own pixels (here
// half as many): the client area is the outer size less 4 + 4 by 20 + 4, centred by the outer
// size on the screen (800 x 600 of the program's pixels).
TEST(FrameExtentsTest, AskedOnceForWindowsOfAKindAndTakenInTheProgramsPixels) {
  StandInManager* manager = environment->manager();
  if (!manager) GTEST_SKIP() << "Xvfb could not start";
  ASSERT_TRUE(manager->up());

  const QSize outer_sizes[] = {{537, 354}, {349, 224}};
  std::vector<platform::gui::Window> windows;
  for (const QSize& outer : outer_sizes) {
    const std::string name = "Window" + std::to_string(windows.size());
    SCOPED_TRACE(name);
    windows.push_back(platform::gui::create_window(
        {.name = name, .width = outer.width(), .height = outer.height(), .title = "frame"}));
    windows.back().show();
    QWidget* widget = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QString::fromStdString(name)) widget = w;
    }
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->devicePixelRatio(), 2.0);
    EXPECT_EQ(widget->size(), outer - QSize(4 + 4, 20 + 4));
    const QRect outer_rect = widget->geometry().adjusted(-4, -20, 4, 4);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(screen.size(), QSize(800, 600));
    EXPECT_LE(std::abs(2 * outer_rect.left() - (screen.width() - outer_rect.width())), 1);
    EXPECT_LE(std::abs(2 * outer_rect.top() - (screen.height() - outer_rect.height())), 1);
  }
  EXPECT_EQ(manager->normal_requests(), 1);
  for (platform::gui::Window& w : windows) w.destroy();
}

// The manager stays silent for dialogs: the first box waits for it a moment and shows without a
// frame learnt; the next one does not ask again.
TEST(FrameExtentsTest, SilentManagerIsAskedOnceAndTheBoxesStillShow) {
  StandInManager* manager = environment->manager();
  if (!manager) GTEST_SKIP() << "Xvfb could not start";
  ASSERT_TRUE(manager->up());

  gui_test::MessageBoxCatcher boxes;
  for (const char* text : {"first", "second"}) {
    SCOPED_TRACE(text);
    platform::gui::message_box(text);
    const std::optional<gui_test::MessageBoxCatcher::Box> box = boxes.next(0);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, Text(text));
  }
  EXPECT_EQ(manager->dialog_requests(), 1);
}

}  // namespace
