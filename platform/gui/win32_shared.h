// What the Windows sources of the GUI platform share: text between the program's CP936 bytes and
// the wide API, the caption font, message dispatch with dialog-style keyboard handling, and the
// form windows' registry as the application part sees it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform::gui::win32 {

std::wstring to_wide(std::string_view cp936);
std::string from_wide(std::wstring_view units);

// Whether an Application object lives.
bool gui_exists();

// Pixels at 96 dots per inch to pixels at `dpi`.
inline int scaled(int pixels, UINT dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), 96);
}

// The font of every caption at `dpi`: one that holds Chinese on Windows of any display language.
// Owned by the application.
HFONT caption_font(UINT dpi);

// Marks a top-level window as one whose keyboard goes through IsDialogMessage (Tab, the arrow
// keys within a radio group, Enter, Escape); the mark goes with the window.
void mark_dialog_root(HWND window);
void unmark_dialog_root(HWND window);

// Translates and dispatches one message, keyboard navigation first.
void dispatch(MSG& message);

// What a screen reader calls the window (its client area), and how it describes it.
void set_accessible_name(HWND window, std::wstring_view name);
void set_accessible_description(HWND window, std::wstring_view description);
void clear_accessible_properties(HWND window);

// Whether the busy cursor shows over the form windows now.
bool busy_cursor_shown();

// The application's view of the form windows (window_windows.cpp).
bool closes_on_escape(HWND window);
int visible_form_windows();
void destroy_form_windows();
// Called by a form window as it goes: ends the loop of `run` once no form window is open.
void form_window_closed();

}  // namespace platform::gui::win32
