// The message box on Windows: a small task-modal window whose read-only edit area fits any text
// on the screen, scrolling where it must.
//
// The edit area ends its lines with CR LF only, so a lone LF or CR of the text gains its partner
// there; copying maps the selection back to the text itself, so that none of those additions
// reaches the clipboard.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/events/events.h"
#include "platform/gui/gui.h"
#include "platform/gui/win32_shared.h"

namespace platform::gui {
namespace {

constexpr wchar_t kBoxClass[] = L"ZentravoMessageBox";
constexpr wchar_t kTitle[] = L"\u4fe1\u606f\uff1a";  // 信息：
constexpr wchar_t kOk[] = L"\u786e\u5b9a";           // 确定
constexpr int kTextId = 100;
constexpr UINT_PTR kCopySubclass = 3;
// Sizes at 96 dots per inch.
constexpr int kLargestAreaWidth = 640;
constexpr int kLargestAreaHeight = 440;
constexpr int kMargin = 12;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kAreaPadding = 8;  // the edit area's own margins and caret
// Room the title bar needs beside the title: the window menu and the close button.
constexpr int kTitleBarRoom = 160;
// The text measured for the box's size: its first characters (the rest scrolls).
constexpr std::size_t kMeasuredChars = 16 * 1024;
// The box's accessible description, which a screen reader reads as the box opens: the text's
// first characters, at most this many UTF-16 units.
constexpr std::size_t kDescriptionChars = 4000;

struct Box {
  std::wstring text;                 // as given
  std::vector<std::size_t> inserts;  // positions in the shown text of the added CR and LF
  HWND area = nullptr;
  HWND ok = nullptr;
  bool done = false;

  // The offset in `text` of a position in the shown text.
  std::size_t origin(std::size_t shown) const {
    const auto added = std::lower_bound(inserts.begin(), inserts.end(), shown) - inserts.begin();
    return std::min(text.size(), shown - static_cast<std::size_t>(added));
  }
};

// The text as the edit area shows it: every line ending CR LF.
std::wstring shown_text(Box& box) {
  const std::wstring& text = box.text;
  std::wstring shown;
  shown.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'\n') {
      box.inserts.push_back(shown.size());
      shown += L"\r\n";
    } else if (c == L'\r') {
      shown += L'\r';
      if (i + 1 < text.size() && text[i + 1] == L'\n') {
        shown += L'\n';
        ++i;
      } else {
        box.inserts.push_back(shown.size());
        shown += L'\n';
      }
    } else {
      shown += c == L'\0' ? L' ' : c;
    }
  }
  return shown;
}

void copy_to_clipboard(HWND owner, std::wstring_view text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
    auto* target = static_cast<wchar_t*>(GlobalLock(memory));
    std::copy(text.begin(), text.end(), target);
    target[text.size()] = L'\0';
    GlobalUnlock(memory);
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
  }
  CloseClipboard();
}

LRESULT CALLBACK copy_from_text(HWND area, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                DWORD_PTR data) {
  if (message == WM_COPY) {
    const auto* box = reinterpret_cast<const Box*>(data);
    DWORD from = 0;
    DWORD to = 0;
    SendMessageW(area, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    if (to > from) {
      const std::size_t start = box->origin(from);
      const std::size_t end = box->origin(to);
      copy_to_clipboard(area, std::wstring_view(box->text).substr(start, end - start));
    }
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(area, copy_from_text, kCopySubclass);
  return DefSubclassProc(area, message, wparam, lparam);
}

LRESULT CALLBACK box_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* box = reinterpret_cast<Box*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      if (box && (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)) box->done = true;
      return 0;
    case DM_GETDEFID:
      return MAKELRESULT(IDOK, DC_HASDEFID);
    case WM_CLOSE:
      if (box) box->done = true;
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void register_box_class() {
  static const bool registered = [] {
    WNDCLASSEXW box{};
    box.cbSize = sizeof box;
    box.lpfnWndProc = box_procedure;
    box.hInstance = GetModuleHandleW(nullptr);
    box.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    box.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    box.lpszClassName = kBoxClass;
    RegisterClassExW(&box);
    return true;
  }();
  (void)registered;
}

SIZE text_extent(HFONT font, std::wstring_view text, int width, UINT format) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  RECT area{0, 0, width, 0};
  DrawTextW(dc, text.data(), static_cast<int>(text.size()), &area, DT_CALCRECT | format);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return {area.right, area.bottom};
}

BOOL CALLBACK collect_enabled(HWND window, LPARAM windows) {
  if (IsWindowVisible(window) && IsWindowEnabled(window))
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
  return TRUE;
}

}  // namespace

void message_box(std::string_view text) {
  // A box for a program whose last window has closed would keep it alive for nobody.
  if (!win32::gui_exists() || platform::quit_requested()) return;
  register_box_class();
  Box box;
  box.text = win32::to_wide(text);
  const std::wstring shown = shown_text(box);

  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
  HWND window = CreateWindowExW(kExStyle, kBoxClass, kTitle, kStyle, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) return;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
  const UINT dpi = GetDpiForWindow(window);
  HFONT font = win32::caption_font(dpi);
  const auto px = [dpi](int pixels) { return win32::scaled(pixels, dpi); };

  box.area = CreateWindowExW(
      0, WC_EDITW, L"",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
      0, 0, 0, 0, window, reinterpret_cast<HMENU>(INT_PTR{kTextId}), GetModuleHandleW(nullptr),
      nullptr);
  box.ok = CreateWindowExW(
      0, WC_BUTTONW, kOk, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 0, 0,
      0, window, reinterpret_cast<HMENU>(INT_PTR{IDOK}), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(box.area, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageW(box.ok, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  SendMessageW(box.area, EM_SETLIMITTEXT, 0, 0);
  SetWindowTextW(box.area, shown.c_str());
  SetWindowSubclass(box.area, copy_from_text, kCopySubclass, reinterpret_cast<DWORD_PTR>(&box));

  // Within the work area of the screen, with room for the frame; at least as wide as the title
  // bar needs.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi);
  const int frame_width = frame.right - frame.left;
  const int frame_height = frame.bottom - frame.top;
  const int below = px(kMargin) * 2 + px(kButtonHeight);
  const int largest_width =
      std::max(px(80), std::min(px(kLargestAreaWidth), static_cast<int>(work.right - work.left) -
                                                           frame_width - 2 * px(kMargin)));
  const int largest_height =
      std::max(px(40), std::min(px(kLargestAreaHeight), static_cast<int>(work.bottom - work.top) -
                                                            frame_height - below - px(kMargin)));
  const int padding = px(kAreaPadding);
  const int scroll_bar = GetSystemMetricsForDpi(SM_CXVSCROLL, dpi);
  constexpr UINT kTextFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;
  const std::wstring_view measured =
      std::wstring_view(shown).substr(0, std::min(shown.size(), kMeasuredChars));
  SIZE need = text_extent(font, measured, largest_width - padding - scroll_bar, kTextFormat);
  int area_width = std::min(largest_width, static_cast<int>(need.cx) + padding);
  int area_height = static_cast<int>(need.cy) + padding;
  const bool scrolls = area_height > largest_height || measured.size() < shown.size();
  if (scrolls) {
    area_height = largest_height;
    area_width = std::min(largest_width, area_width + scroll_bar);
  } else {
    ShowScrollBar(box.area, SB_VERT, FALSE);
  }
  const SIZE title = text_extent(font, kTitle, 0, DT_SINGLELINE | DT_NOPREFIX);
  const int client_width =
      std::max({area_width + 2 * px(kMargin), static_cast<int>(title.cx) + px(kTitleBarRoom),
                px(kButtonWidth) + 2 * px(kMargin)});
  area_width = client_width - 2 * px(kMargin);
  const int client_height = px(kMargin) + area_height + below;
  SetWindowPos(box.area, nullptr, px(kMargin), px(kMargin), area_width, area_height, SWP_NOZORDER);
  SetWindowPos(box.ok, nullptr, (client_width - px(kButtonWidth)) / 2,
               px(kMargin) + area_height + px(kMargin), px(kButtonWidth), px(kButtonHeight),
               SWP_NOZORDER);
  const int width = std::min(client_width + frame_width, static_cast<int>(work.right - work.left));
  const int height =
      std::min(client_height + frame_height, static_cast<int>(work.bottom - work.top));
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);

  win32::set_accessible_description(
      window, std::wstring_view(box.text).substr(0, std::min(box.text.size(), kDescriptionChars)));
  win32::mark_dialog_root(window);

  // Task-modal: every other window of the program is disabled while the box shows; the window
  // that was active gets the focus back afterwards.
  HWND previous = GetActiveWindow();
  std::vector<HWND> disabled;
  EnumThreadWindows(GetCurrentThreadId(), collect_enabled, reinterpret_cast<LPARAM>(&disabled));
  std::erase(disabled, window);
  for (HWND other : disabled) EnableWindow(other, FALSE);

  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
  SetFocus(box.ok);
  NotifyWinEvent(EVENT_SYSTEM_ALERT, window, OBJID_CLIENT, CHILDID_SELF);
  MSG message;
  while (!box.done && !platform::quit_requested()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for the loop it is meant for
      break;
    }
    if (got < 0) break;
    win32::dispatch(message);
  }

  for (HWND other : disabled) {
    if (IsWindow(other)) EnableWindow(other, TRUE);
  }
  win32::clear_accessible_properties(window);
  win32::unmark_dialog_root(window);
  DestroyWindow(window);
  if (previous && IsWindow(previous) && IsWindowVisible(previous)) SetActiveWindow(previous);
}

}  // namespace platform::gui
