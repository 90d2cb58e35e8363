// Prints where the controls of the client's windows sit (see layout.h for the lines).
#include <iostream>

#include "app/windows.h"
#include "tools/window-layout/layout.h"

int main() {
  window_layout::print(std::cout, app::main_window_description());
  window_layout::print(std::cout, app::account_window_description());
  return std::cout.good() ? 0 : 1;
}
