// Finding and reading the client's Win32 windows from the tests: by class, by caption, and their
// texts.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace win32_windows {

inline std::wstring class_of(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

inline std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The top-level windows of this thread of a class; with `visible_only`, those shown.
inline std::vector<HWND> windows_of(const wchar_t* window_class, bool visible_only = false) {
  struct Found {
    const wchar_t* window_class;
    bool visible_only;
    std::vector<HWND> windows;
  } found{window_class, visible_only, {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) {
        auto* f = reinterpret_cast<Found*>(data);
        if ((!f->visible_only || IsWindowVisible(window)) && class_of(window) == f->window_class) {
          f->windows.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

}  // namespace win32_windows
