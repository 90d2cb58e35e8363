// The places window-layout prints for the demo session against where the window layer really
// puts each control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPoint>
#include <QWidget>
#include <array>
#include <string>
#include <vector>

#include "app/windows.h"
#include "platform/codepage/codepage.h"
#include "platform/gui/gui.h"
#include "tests/gui/gui_test_support.h"
#include "tools/window-layout/layout.h"

namespace {

using platform::gui::ControlKind;
using platform::gui::WindowDescription;

// A group box inside a group box, and a parent name that is no group box.
WindowDescription nested_groups_description() {
  // clang-format off
  return WindowDescription{
      .name = "Nested", .width = 300, .height = 200,
      .controls = {
          {.name = "outer", .kind = ControlKind::group_box,
           .left = 10, .top = 20, .width = 200, .height = 150},
          {.name = "inner", .kind = ControlKind::group_box, .parent = "outer",
           .left = 5, .top = 30, .width = 150, .height = 100},
          {.name = "deep", .kind = ControlKind::radio_button, .parent = "inner",
           .left = 7, .top = 11, .width = 60, .height = 16},
          {.name = "label", .kind = ControlKind::label,
           .left = 220, .top = 5, .width = 40, .height = 16},
          {.name = "beside", .kind = ControlKind::push_button, .parent = "label",
           .left = 220, .top = 40, .width = 60, .height = 24},
      }};
  // clang-format on
}

// The top-level window of that name, shown or not.
QWidget* window_named(const std::string& name) {
  // topLevelWidgets includes hidden windows; this returns the first one whose objectName matches,
  // or nullptr.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QString::fromStdString(name)) return w;
  }
  return nullptr;
}

class WindowLayoutTest : public gui_test::GuiTest {};

TEST_F(WindowLayoutTest, PlacesAreWhereTheWindowLayerPutsTheControls) {
  // nested_groups_description adds a group box inside a group box and a control whose parent is a
  // label.
  for (const WindowDescription& description :
       {app::main_window_description(), app::account_window_description(),
        nested_groups_description()}) {
    SCOPED_TRACE(description.name);
    gui_test::close_all_windows();
    platform::gui::create_window(description);
    QWidget* window = window_named(description.name);
    ASSERT_NE(window, nullptr);
    // One place per control; the size check guards the loop below against controls the tool
    // skipped.
    const std::vector<window_layout::Place> places = window_layout::client_area_places(description);
    ASSERT_EQ(places.size(), description.controls.size());
    for (const window_layout::Place& place : places) {
      // Place names arrive as cp936 bytes and are converted to UTF-8 so that they match the
      // widgets' object names.
      const std::string name = platform::codepage::cp936_to_utf8(place.name);
      SCOPED_TRACE(name);
      QWidget* control = gui_test::control(window, name.c_str());
      ASSERT_NE(control, nullptr);
      // mapTo adds up the offsets of every parent, so a control inside nested group boxes, such as
      // deep, is compared in the window's coordinates.
      const QPoint at = control->mapTo(window, QPoint(0, 0));
      // Comparing arrays makes a failure print all four numbers together.
      EXPECT_EQ((std::array{place.left, place.top, place.width, place.height}),
                (std::array{at.x(), at.y(), control->width(), control->height()}));
    }
  }
}

}  // namespace
