// The two windows under a real X server and window manager (Xvfb with openbox, started here):
// what the manager is told and how it frames and places them, read back from the X properties.
// Skipped only where Xvfb cannot start.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/startup.h"
#include "app/windows.h"
#include "platform/gui/gui.h"
#include "tests/gui/x_server.h"

namespace {

using x_test::wait_until;
using x_test::X;

// Xvfb and openbox for the whole test program, and the GUI platform on them.
using Desktop = x_test::DesktopEnvironment<x_test::Openbox>;
auto* const environment =
    static_cast<Desktop*>(::testing::AddGlobalTestEnvironment(new Desktop("1024x768x24")));

QWidget* window_named(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->objectName() == QLatin1String(name)) return w;
  }
  return nullptr;
}

TEST(WindowManagerTest, WindowsHaveTheirFrameSizeAndPlace) {
  if (!environment->x_server()) GTEST_SKIP() << "Xvfb could not start";
  ASSERT_TRUE(environment->manager_up()) << "openbox did not start";
  X& x = environment->x();

  app::start({Text("127.0.0.1"), 9, 9});
  app::open_account_window();
  struct Row {
    const char* name;
    QSize outer;
  };
  for (const Row& row : {Row{"MainWindow", {537, 354}}, Row{"AccountWindow", {349, 224}}}) {
    SCOPED_TRACE(row.name);
    QWidget* widget = window_named(row.name);
    ASSERT_NE(widget, nullptr);
    const auto w = static_cast<xcb_window_t>(widget->winId());
    // Managed: framed, with its actions, and the frame drawn where the window asked.
    ASSERT_TRUE(wait_until([&] {
      return x.cardinals(w, "_NET_FRAME_EXTENTS").size() == 4 &&
             x.property(w, "_NET_WM_ALLOWED_ACTIONS").has_value() && widget->isVisible() &&
             x.property(w, "WM_STATE").has_value();
    }));

    std::vector<std::string> actions;
    const std::optional<std::string> allowed = x.property(w, "_NET_WM_ALLOWED_ACTIONS");
    for (std::size_t i = 0; i + 4 <= allowed->size(); i += 4) {
      xcb_atom_t a;
      std::memcpy(&a, allowed->data() + i, 4);
      actions.push_back(x.atom_name(a));
    }
    for (const char* offered : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                "_NET_WM_ACTION_RESIZE"}) {
      EXPECT_EQ(std::count(actions.begin(), actions.end(), offered), 0) << offered;
    }
    for (const char* offered : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"}) {
      EXPECT_EQ(std::count(actions.begin(), actions.end(), offered), 1) << offered;
    }
    // What the window asks for (openbox offers full screen to every normal window whatever it
    // asks, so that action is read here, not from the manager's list): moving, minimising and
    // closing; a title bar, system menu and minimise button.
    EXPECT_EQ(x.cardinals(w, "_MOTIF_WM_HINTS"),
              (std::vector<std::uint32_t>{3, 4 | 8 | 32, 2 | 8 | 16 | 32, 0, 0}));

    const std::vector<std::uint32_t> e = x.cardinals(w, "_NET_FRAME_EXTENTS");  // l, r, t, b
    const QRect client = x.client_rect(w);
    SCOPED_TRACE("client " + std::to_string(client.x()) + "," + std::to_string(client.y()) + " " +
                 std::to_string(client.width()) + "x" + std::to_string(client.height()) +
                 ", frame " + std::to_string(e[0]) + " " + std::to_string(e[1]) + " " +
                 std::to_string(e[2]) + " " + std::to_string(e[3]));
    const QRect outer = client.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
    EXPECT_EQ(outer.size(), row.outer);
    const QSize screen = x.screen();
    // Centred within a pixel: twice the left margin equals the screen less the width, give or
    // take one for an odd difference.
    EXPECT_LE(std::abs(2 * outer.left() - (screen.width() - outer.width())), 1);
    EXPECT_LE(std::abs(2 * outer.top() - (screen.height() - outer.height())), 1);
  }

  const auto account = static_cast<xcb_window_t>(window_named("AccountWindow")->winId());
  EXPECT_EQ(x.property(account, "_NET_WM_NAME"), std::string()) << "an empty title stays empty";
  EXPECT_EQ(
      x.property(static_cast<xcb_window_t>(window_named("MainWindow")->winId()), "_NET_WM_NAME"),
      std::string("Zentravo-----请登陆后使用"));
}

}  // namespace
