/*
 * Computes each control's rectangle in the window's client area, then prints one tab-separated
 * line for the window and one per control, converting names from CP936 to UTF-8. print gets the
 * rectangles from client_area_places.
 */
#include "tools/window-layout/layout.h"

#include <map>

#include "platform/codepage/codepage.h"

namespace window_layout {

using platform::gui::ControlDescription;
using platform::gui::ControlKind;

std::vector<Place> client_area_places(const platform::gui::WindowDescription& description) {
  std::vector<Place> places;
  // Holds only group boxes listed earlier, already shifted. So nested boxes add up: a box at
  // (10,20) holding a box at (5,5) puts its child at (1,1) at (16,26).
  std::map<std::string, Place> group_boxes;
  for (const ControlDescription& c : description.controls) {
    Place place{c.name, c.left, c.top, c.width, c.height};
    if (const auto parent = group_boxes.find(c.parent); parent != group_boxes.end()) {
      place.left += parent->second.left;
      place.top += parent->second.top;
    }
    // emplace keeps the first group box when two share a name.
    if (c.kind == ControlKind::group_box) group_boxes.emplace(c.name, place);
    places.push_back(place);
  }
  return places;
}

void print(std::ostream& out, const platform::gui::WindowDescription& description) {
  using platform::codepage::cp936_to_utf8;
  out << "window\t" << cp936_to_utf8(description.name) << '\t' << description.width << '\t'
      << description.height << '\n';
  for (const Place& p : client_area_places(description)) {
    out << "control\t" << cp936_to_utf8(description.name) << '\t' << cp936_to_utf8(p.name) << '\t'
        << p.left << '\t' << p.top << '\t' << p.width << '\t' << p.height << '\n';
  }
}

}  // namespace window_layout
