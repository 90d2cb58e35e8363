// Where the controls of the client's windows sit, read from the same window descriptions the
// client builds its windows from. The demo session that scripts/run plays clicks by these.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/gui/gui.h"

namespace window_layout {

// A control's rectangle in the client area of its window, in pixels.
struct Place {
  std::string name;  // the form name, CP936 as in the description
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Every control of `description` in the order of its table, with a group box's children moved by
// the group box's own place (a parent is found as the window layer finds it: a group box listed
// earlier; any other name means the window).
std::vector<Place> client_area_places(const platform::gui::WindowDescription& description);

// Writes one tab-separated line for the window and one for each of its controls, names in UTF-8:
//   window   NAME     OUTER_WIDTH  OUTER_HEIGHT
//   control  WINDOW   FORM_NAME    LEFT  TOP  WIDTH  HEIGHT
// The outer size includes the frame; control places are in the client area.
void print(std::ostream& out, const platform::gui::WindowDescription& description);

}  // namespace window_layout
