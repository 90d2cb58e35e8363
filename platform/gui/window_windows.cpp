// The window builder on Windows: form windows made from their window descriptions out of the
// native controls, their controls reached by form name.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/gui/gui.h"
#include "platform/gui/win32_shared.h"
#include "platform/picture/picture.h"

namespace platform::gui {

namespace detail {
// One native control made from a row of the window description. It is owned by
// WindowState::controls, and its address is shared with by_name and, for a picture box, with the
// native window's user data, so it must live as long as the native control does.
struct Control {
  std::string name;
  ControlKind kind = ControlKind::label;
  bool selectable = false;
  HWND hwnd = nullptr;
  int id = 0;
  RECT place{};  // in pixels at 96 dots per inch, relative to the parent
  // Run in the order they were added, by click, after a button or radio button is clicked.
  std::vector<std::function<void()>> handlers;
  HBITMAP picture = nullptr;  // premultiplied, scaled to the box
  // The size of `picture` after fitting, in device pixels, zero when there is none; paint_picture
  // centres the picture by it.
  SIZE picture_size{};
};

// Shared by the registry, keyed by native handle, and by the Window object. The registry drops its
// share at WM_NCDESTROY, so a Window that outlives its native window still holds this state, with
// `gone` set.
struct WindowState {
  HWND hwnd = nullptr;
  // Set at WM_DESTROY; from then on control() returns null, so every Window operation on a control
  // does nothing.
  bool gone = false;
  bool escape_closes = false;
  // The id of the push button marked default, 0 for none; it is the answer to DM_GETDEFID.
  int default_id = 0;
  // Set from the window at creation and from WM_DPICHANGED; lay_out scales every place by it.
  UINT dpi = 96;
  // The child that had the focus when the window last lost activation; WM_ACTIVATE gives it the
  // focus back.
  HWND saved_focus = nullptr;
  std::vector<std::unique_ptr<Control>> controls;  // in the order of the table
  // std::less<> lets find take a string_view without building a string. emplace keeps the first
  // control of a repeated name, so a later one of that name is reachable only through `controls`.
  std::map<std::string, Control*, std::less<>> by_name;

  // Null for an unknown name, or for any name once the window is gone.
  Control* control(std::string_view name) const {
    if (gone) return nullptr;
    const auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
  }
  // A linear search; ids are unique because each control takes the next number from
  // kFirstControlId.
  Control* by_id(int id) const {
    for (const auto& c : controls) {
      if (c->id == id) return c.get();
    }
    return nullptr;
  }
};
}  // namespace detail

namespace {

using detail::Control;
using detail::WindowState;

constexpr wchar_t kFormClass[] = L"ZentravoForm";
constexpr wchar_t kPictureClass[] = L"ZentravoPicture";
// Control identifiers start above those that IsDialogMessage sends (IDOK, IDCANCEL).
constexpr int kFirstControlId = 100;
// Each subclass procedure is installed under its own id and removes itself by the same pair at
// WM_NCDESTROY.
constexpr UINT_PTR kForwardSubclass = 1;
constexpr UINT_PTR kCodePageSubclass = 2;

// A function-local static, so it exists at first use. It holds every form window from its creation
// until its WM_NCDESTROY.
std::map<HWND, std::shared_ptr<WindowState>>& registry() {
  static std::map<HWND, std::shared_ptr<WindowState>> windows;
  return windows;
}

// Null for a window not yet registered, such as during CreateWindowExW, or no longer registered;
// form_procedure then falls back to DefWindowProcW.
std::shared_ptr<WindowState> state_of(HWND window) {
  const auto it = registry().find(window);
  return it == registry().end() ? nullptr : it->second;
}

LONG_PTR style_of(HWND window) {
  return GetWindowLongPtrW(window, GWL_STYLE);
}

// A group box that holds controls hands their notifications on to the window.
LRESULT CALLBACK forward_to_window(HWND box, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                   DWORD_PTR) {
  switch (message) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
      // WM_COMMAND from a control goes to its parent, here the box; sending it to the root lets
      // form_procedure see clicks on radio buttons inside a group box.
      return SendMessageW(GetAncestor(box, GA_ROOT), message, wparam, lparam);
    case WM_NCDESTROY:
      RemoveWindowSubclass(box, forward_to_window, kForwardSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(box, message, wparam, lparam);
}

// wchar_t on Windows is a 16-bit UTF-16 unit, so the same storage is viewed as char16_t.
bool cp936_holds(std::wstring_view text) {
  return codepage::cp936_holds(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// Every edit box takes only text that code page 936 holds: a character it lacks is refused as it
// is typed or committed by an input method, a paste that holds one is refused whole, so that no
// two different inputs reach the program as the same bytes.
LRESULT CALLBACK code_page_filter(HWND edit, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                  DWORD_PTR) {
  switch (message) {
    case WM_CHAR: {
      const auto unit = static_cast<wchar_t>(wparam);
      // Units below 0x20, such as backspace and the Ctrl shortcuts, pass unchecked so that editing
      // keys keep working.
      if (unit >= 0x20 && !cp936_holds(std::wstring_view(&unit, 1))) {
        MessageBeep(MB_OK);
        // Returning without DefSubclassProc drops the character.
        return 0;
      }
      break;
    }
    case WM_PASTE: {
      bool refused = false;
      // If the clipboard cannot be opened or holds no Unicode text, `refused` stays false and the
      // paste goes on to the default handling.
      if (OpenClipboard(edit)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
          if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
            // The view runs up to the text's terminating null.
            refused = !cp936_holds(text);
            GlobalUnlock(data);
          }
        }
        CloseClipboard();
      }
      if (refused) {
        MessageBeep(MB_OK);
        return 0;
      }
      break;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(edit, code_page_filter, kCodePageSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(edit, message, wparam, lparam);
}

// The picture box: its picture centred on the dialog colour, painted on screen and into a
// caller's device context (WM_PRINTCLIENT, as PrintWindow asks).
void paint_picture(HWND box, HDC dc) {
  // The background is filled first, so a box without a picture, and the margins around a picture,
  // show the dialog colour.
  RECT area;
  GetClientRect(box, &area);
  FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  // Set to the Control at creation (GWLP_USERDATA); it reads 0 before that, and then only the
  // background is painted.
  const auto* control = reinterpret_cast<const Control*>(GetWindowLongPtrW(box, GWLP_USERDATA));
  if (!control || !control->picture) return;
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, control->picture);
  // Example: a client area 100 wide and a picture 60 wide give x = 20. fit keeps the picture
  // within the box, so x and y are never negative.
  const int x = (area.right - control->picture_size.cx) / 2;
  const int y = (area.bottom - control->picture_size.cy) / 2;
  // AC_SRC_ALPHA with a constant alpha of 255 blends by per-pixel alpha and expects premultiplied
  // pixels, which set_picture asks the decoder for.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, control->picture_size.cx, control->picture_size.cy, memory, 0, 0,
             control->picture_size.cx, control->picture_size.cy, blend);
  // The old object is put back before DeleteDC, so the bitmap is not left selected and
  // clear_picture can delete it later.
  SelectObject(memory, old);
  DeleteDC(memory);
}

LRESULT CALLBACK picture_procedure(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(box, &paint);
      paint_picture(box, dc);
      EndPaint(box, &paint);
      return 0;
    }
    // For WM_PRINTCLIENT the device context arrives in wparam.
    case WM_PRINTCLIENT:
      paint_picture(box, reinterpret_cast<HDC>(wparam));
      return 0;
    default:
      return DefWindowProcW(box, message, wparam, lparam);
  }
}

// Called before a new picture is set and at WM_DESTROY; it leaves the control with no picture and
// a zero size.
void clear_picture(Control& control) {
  if (control.picture) DeleteObject(control.picture);
  control.picture = nullptr;
  control.picture_size = {};
}

// Moves the tab stop of a radio group to its checked button, so that Tab enters the group there.
void keep_tab_stop_on_checked(const WindowState& state, const Control& checked) {
  // Goes over every radio button that shares the checked one's parent; only `checked` keeps
  // WS_TABSTOP.
  HWND parent = GetParent(checked.hwnd);
  for (const auto& c : state.controls) {
    if (c->kind != ControlKind::radio_button || GetParent(c->hwnd) != parent) continue;
    const LONG_PTR style = style_of(c->hwnd);
    const LONG_PTR wanted = c.get() == &checked ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
    // The style is written only when it changes.
    if (wanted != style) SetWindowLongPtrW(c->hwnd, GWL_STYLE, wanted);
  }
}

void click(const std::shared_ptr<WindowState>& state, Control& control) {
  // An automatic radio button has already checked itself by the time its click is handled here.
  if (control.kind == ControlKind::radio_button &&
      SendMessageW(control.hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED) {
    keep_tab_stop_on_checked(*state, control);
  }
  // Copies: a handler may add handlers, or close the window (whose state lives on with `state`).
  const std::vector<std::function<void()>> handlers = control.handlers;
  for (const auto& handler : handlers) handler();
}

// Places the controls and sets their font for the window's dots per inch.
void lay_out(const WindowState& state) {
  // The line height of this font (tmHeight) is what a selectable label is trimmed to below.
  HFONT font = win32::caption_font(state.dpi);
  HDC dc = GetDC(state.hwnd);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(state.hwnd, dc);
  for (const auto& c : state.controls) {
    int left = win32::scaled(c->place.left, state.dpi);
    int top = win32::scaled(c->place.top, state.dpi);
    const int width = win32::scaled(c->place.right - c->place.left, state.dpi);
    int height = win32::scaled(c->place.bottom - c->place.top, state.dpi);
    // Example in device pixels: a box 36 high with tmHeight 20 moves down by 8 and becomes 20
    // high.
    if (c->selectable && metrics.tmHeight < height) {
      // A selectable label is a borderless read-only edit box: its line stands in the middle, as
      // that of a plain label does.
      top += (height - metrics.tmHeight) / 2;
      height = metrics.tmHeight;
    }
    SetWindowPos(c->hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // TRUE makes each control redraw with the new font.
    SendMessageW(c->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
}

LRESULT CALLBACK form_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // This shared copy keeps the state alive through the whole message, even if a handler destroys
  // the window and the registry drops it.
  std::shared_ptr<WindowState> state = state_of(window);
  if (!state) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      // lparam 0 means the command came from no control. Closing is posted, so it happens after
      // the current message; without escape_closes Escape does nothing.
      if (id == IDCANCEL && lparam == 0) {  // Escape, through IsDialogMessage
        if (state->escape_closes) PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
      }
      // Other notifications, such as changes in an edit box, go to default handling.
      if (HIWORD(wparam) != BN_CLICKED) break;
      Control* control = state->by_id(id);
      if (!control) return 0;
      // Clicks from any other kind of control are swallowed here.
      if (control->kind != ControlKind::push_button && control->kind != ControlKind::radio_button)
        return 0;
      // Enter presses the default button only while it shows and is enabled.
      if (!(style_of(control->hwnd) & WS_VISIBLE) || !IsWindowEnabled(control->hwnd)) return 0;
      click(state, *control);
      return 0;
    }
    case DM_GETDEFID:
      // The dialog convention IsDialogMessage reads to know which button Enter presses.
      if (state->default_id != 0) return MAKELRESULT(state->default_id, DC_HASDEFID);
      return 0;
    case WM_ACTIVATE:
      // As a dialog does: the focus comes back where it was, or goes to the first control.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // Only a child of this window is remembered.
        if (focus && IsChild(window, focus)) state->saved_focus = focus;
      } else if (!HIWORD(wparam)) {
        HWND focus = state->saved_focus;
        // If the saved control is gone or hidden, the focus goes to the first tab stop.
        if (!focus || !IsWindow(focus) || !IsWindowVisible(focus))
          focus = GetNextDlgTabItem(window, nullptr, FALSE);
        if (focus) SetFocus(focus);
      }
      return 0;
    case WM_SETCURSOR:
      // The wait cursor shows only over the client area; the frame and title bar keep their own
      // cursors.
      if (win32::busy_cursor_shown() && LOWORD(lparam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_DPICHANGED: {
      // The high word is the vertical dots per inch, which equals the horizontal one.
      state->dpi = HIWORD(wparam);
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // The system's suggested rectangle is taken as it is, then the controls are laid out again
      // for the new dpi.
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      lay_out(*state);
      return 0;
    }
    case WM_DESTROY: {
      // Marked gone while the children still exist, so their properties and bitmaps are freed
      // while their handles are valid.
      state->gone = true;
      for (const auto& c : state->controls) {
        win32::clear_accessible_properties(c->hwnd);
        clear_picture(*c);
      }
      win32::clear_accessible_properties(window);
      win32::unmark_dialog_root(window);
      break;
    }
    case WM_NCDESTROY:
      // The registry's share is dropped here; the state lives on while any Window holds it.
      registry().erase(window);
      win32::form_window_closed();
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void register_classes() {
  // The static lambda runs once per process and registers both classes.
  static const bool registered = [] {
    WNDCLASSEXW form{};
    form.cbSize = sizeof form;
    form.lpfnWndProc = form_procedure;
    form.hInstance = GetModuleHandleW(nullptr);
    form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // DefWindowProcW paints this brush when the background is erased.
    form.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    // The program's application icon (icon group 1 of its resources), at the sizes the title
    // bar and Alt+Tab ask for; a program without one (a test) gets the system's default.
    form.hIcon = static_cast<HICON>(LoadImageW(form.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXICON),
                                               GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    form.hIconSm = static_cast<HICON>(LoadImageW(form.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    form.lpszClassName = kFormClass;
    RegisterClassExW(&form);
    WNDCLASSEXW picture{};
    picture.cbSize = sizeof picture;
    picture.lpfnWndProc = picture_procedure;
    picture.hInstance = GetModuleHandleW(nullptr);
    picture.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    picture.lpszClassName = kPictureClass;
    RegisterClassExW(&picture);
    return true;
  }();
  (void)registered;
}

// The class, style and extended style native_kind chooses for CreateWindowExW.
struct NativeKind {
  const wchar_t* window_class;
  DWORD style;
  DWORD extended_style;
};

NativeKind native_kind(const ControlDescription& c) {
  switch (c.kind) {
    case ControlKind::push_button:
      // WS_GROUP on every push button ends any radio group before it; BS_DEFPUSHBUTTON marks the
      // default button.
      return {WC_BUTTONW,
              static_cast<DWORD>((c.default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                                 WS_TABSTOP | WS_GROUP),
              0};
    case ControlKind::radio_button:
      return {WC_BUTTONW, BS_AUTORADIOBUTTON, 0};  // groups and tab stops once all exist
    case ControlKind::group_box:
      // WS_EX_CONTROLPARENT lets Tab and dialog navigation enter the box's children.
      return {WC_BUTTONW, BS_GROUPBOX | WS_GROUP, WS_EX_CONTROLPARENT};
    case ControlKind::label:
      // A read-only edit box lets the text be selected and copied; it has no WS_TABSTOP, so Tab
      // skips it.
      if (c.selectable) return {WC_EDITW, ES_READONLY | ES_AUTOHSCROLL | ES_LEFT | WS_GROUP, 0};
      // SS_NOPREFIX shows '&' as it is; SS_CENTERIMAGE centres the line vertically, which lay_out
      // matches for selectable labels.
      return {WC_STATICW, SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE | WS_GROUP, 0};
    case ControlKind::edit_box:
      return {WC_EDITW, ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP | WS_GROUP, WS_EX_CLIENTEDGE};
    case ControlKind::picture_box:
      return {kPictureClass, WS_GROUP, 0};
  }
  // Reached only for a kind value outside the enumeration.
  return {WC_STATICW, 0, 0};
}

// Radio buttons that share a parent, one after another in the table, form one exclusive group:
// the first carries WS_GROUP (every other kind of control carries it too, closing the group
// before it), the checked one (else the first) the tab stop.
void group_radio_buttons(const WindowState& state,
                         const std::vector<std::pair<Control*, bool>>& radios) {
  // Example: radio buttons A and B, then a push button, then radio button C, all under the window.
  // B follows A, but the window after B is the button, so C starts a second group.
  HWND last_parent = nullptr;
  Control* previous = nullptr;
  std::vector<std::vector<Control*>> groups;
  for (const auto& [radio, checked] : radios) {
    HWND parent = GetParent(radio->hwnd);
    const bool follows =
        previous && parent == last_parent && GetWindow(previous->hwnd, GW_HWNDNEXT) == radio->hwnd;
    if (!follows) groups.emplace_back();
    groups.back().push_back(radio);
    last_parent = parent;
    previous = radio;
  }
  for (const auto& group : groups) {
    Control* tab_stop = group.front();
    // Only the first of each group gets WS_GROUP; native_kind gives radio buttons none.
    SetWindowLongPtrW(tab_stop->hwnd, GWL_STYLE, style_of(tab_stop->hwnd) | WS_GROUP);
    // Each later checked button in a group unchecks the rest and checks itself. Example: A and C
    // marked checked in A, B, C leaves only C checked.
    for (const auto& [radio, checked] : radios) {
      if (!checked || std::find(group.begin(), group.end(), radio) == group.end()) continue;
      // The last checked of a group stays checked, as with automatic radio buttons clicked in turn.
      for (Control* other : group) SendMessageW(other->hwnd, BM_SETCHECK, BST_UNCHECKED, 0);
      SendMessageW(radio->hwnd, BM_SETCHECK, BST_CHECKED, 0);
      tab_stop = radio;
    }
    // The tab stop is the last checked button of the group, or its first button.
    keep_tab_stop_on_checked(state, *tab_stop);
  }
}

// A smaller picture enlarged by a whole factor (pixels repeated), a larger one shrunk to fit with
// its aspect kept (each target pixel the mean of the source pixels it covers).
std::vector<std::uint8_t> fit(const picture::Image& image, SIZE room, SIZE& size) {
  // Pixels are 4 bytes each, in rows of w * 4 bytes with no padding; `size` receives the fitted
  // size.
  const int w = image.width;
  const int h = image.height;
  if (w > room.cx || h > room.cy) {
    // Example: 200×100 into 50×50 gives scale min(0.25, 0.5) = 0.25, so 50×25.
    const double scale =
        std::min(static_cast<double>(room.cx) / w, static_cast<double>(room.cy) / h);
    // max(1, …) keeps a very thin picture at least one pixel wide and high.
    size = {std::max(1, static_cast<int>(w * scale)), std::max(1, static_cast<int>(h * scale))};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size.cx) * size.cy * 4);
    for (int y = 0; y < size.cy; ++y) {
      const int y0 = static_cast<int>(static_cast<std::int64_t>(y) * h / size.cy);
      // y1 is at least y0 + 1, so every target pixel covers at least one source pixel and `count`
      // is never 0. In the 200×100 example x0 = 4x and x1 = 4x + 4, giving 4×4 blocks of 16
      // pixels.
      const int y1 =
          std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(y + 1) * h / size.cy));
      for (int x = 0; x < size.cx; ++x) {
        const int x0 = static_cast<int>(static_cast<std::int64_t>(x) * w / size.cx);
        const int x1 =
            std::max(x0 + 1, static_cast<int>(static_cast<std::int64_t>(x + 1) * w / size.cx));
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int sy = y0; sy < y1; ++sy) {
          const std::uint8_t* row = &image.pixels[(static_cast<std::size_t>(sy) * w + x0) * 4];
          for (int sx = x0; sx < x1; ++sx, row += 4) {
            for (int k = 0; k < 4; ++k) sum[k] += row[k];
          }
        }
        const std::uint32_t count = static_cast<std::uint32_t>((y1 - y0) * (x1 - x0));
        std::uint8_t* target = &out[(static_cast<std::size_t>(y) * size.cx + x) * 4];
        // Integer division truncates the mean.
        for (int k = 0; k < 4; ++k) target[k] = static_cast<std::uint8_t>(sum[k] / count);
      }
    }
    return out;
  }
  // Example: 16×16 into 50×40 gives factor min(3, 2) = 2, so 32×32. A picture that only just fits
  // is copied at factor 1.
  const int factor = std::max(1, static_cast<int>(std::min(room.cx / w, room.cy / h)));
  size = {w * factor, h * factor};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size.cx) * size.cy * 4);
  for (int y = 0; y < size.cy; ++y) {
    // Output row y takes source row y / factor; columns are mapped the same way below.
    const std::uint8_t* row = &image.pixels[static_cast<std::size_t>(y / factor) * w * 4];
    std::uint8_t* target = &out[static_cast<std::size_t>(y) * size.cx * 4];
    for (int x = 0; x < size.cx; ++x) std::copy_n(row + (x / factor) * 4, 4, target + x * 4);
  }
  return out;
}

}  // namespace

namespace win32 {

// False for a window that is not a registered form window or is being destroyed.
bool closes_on_escape(HWND window) {
  const std::shared_ptr<WindowState> state = state_of(window);
  return state && !state->gone && state->escape_closes;
}

// Counts only registered windows that are not gone and are visible.
int visible_form_windows() {
  int open = 0;
  for (const auto& [hwnd, state] : registry()) {
    if (!state->gone && IsWindowVisible(hwnd)) ++open;
  }
  return open;
}

void destroy_form_windows() {
  // The handles are copied first because DestroyWindow erases each entry from the registry at
  // WM_NCDESTROY, which would break a loop over the map itself.
  std::vector<HWND> windows;
  for (const auto& [hwnd, state] : registry()) windows.push_back(hwnd);
  for (HWND window : windows) DestroyWindow(window);
}

}  // namespace win32

// False for a Window that holds no state, and after its native window is destroyed.
bool Window::alive() const {
  return state_ && !state_->gone;
}

// Only push buttons and radio buttons take handlers; an unknown name, a gone window or an empty
// handler gives false.
bool Window::on_click(std::string_view control, std::function<void()> handler) {
  Control* c = state_ ? state_->control(control) : nullptr;
  if (!c || !handler ||
      (c->kind != ControlKind::push_button && c->kind != ControlKind::radio_button))
    return false;
  // Handlers accumulate; none is ever removed.
  c->handlers.push_back(std::move(handler));
  return true;
}

bool Window::checked(std::string_view control) const {
  Control* c = state_ ? state_->control(control) : nullptr;
  return c && c->kind == ControlKind::radio_button &&
         SendMessageW(c->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

namespace {
std::wstring window_text(HWND window) {
  // One more unit than the length, for the terminating null GetWindowTextW writes; the string is
  // then cut to the count copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}
}  // namespace

std::string Window::text(std::string_view control) const {
  Control* c = state_ ? state_->control(control) : nullptr;
  // A picture box has no text, so the result is empty.
  if (!c || c->kind == ControlKind::picture_box) return {};
  return win32::from_wide(window_text(c->hwnd));
}

bool Window::visible(std::string_view control) const {
  Control* c = state_ ? state_->control(control) : nullptr;
  // Reads the control's own WS_VISIBLE, not whether its parent window shows.
  return c && (style_of(c->hwnd) & WS_VISIBLE) != 0;
}

std::string Window::title() const {
  if (!alive()) return {};
  return win32::from_wide(window_text(state_->hwnd));
}

void Window::set_caption(std::string_view control, std::string_view caption) {
  Control* c = state_ ? state_->control(control) : nullptr;
  if (!c || c->kind == ControlKind::picture_box) return;
  SetWindowTextW(c->hwnd, win32::to_wide(caption).c_str());
}

void Window::set_visible(std::string_view control, bool visible) {
  if (Control* c = state_ ? state_->control(control) : nullptr) {
    // SW_SHOWNA shows the control without activating it.
    ShowWindow(c->hwnd, visible ? SW_SHOWNA : SW_HIDE);
  }
}

void Window::set_picture(std::string_view control, std::string_view bytes) {
  Control* c = state_ ? state_->control(control) : nullptr;
  if (!c || c->kind != ControlKind::picture_box) return;
  // The old picture is cleared and the box repainted first, so a decode that fails leaves an empty
  // box.
  clear_picture(*c);
  InvalidateRect(c->hwnd, nullptr, TRUE);
  std::optional<picture::Image> image =
      picture::decode_png(bytes, picture::PixelLayout::argb32_premultiplied);
  if (!image || image->width <= 0 || image->height <= 0) return;
  RECT area;
  GetClientRect(c->hwnd, &area);
  // A box with no area gets no picture.
  if (area.right <= 0 || area.bottom <= 0) return;
  SIZE size{};
  const std::vector<std::uint8_t> pixels = fit(*image, {area.right, area.bottom}, size);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = -size.cy;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // With DIB_RGB_COLORS and no palette, `bits` points at the bitmap's own pixel memory.
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return;
  // The fitted bytes are copied as they are, row for row, matching the top-down 32-bit layout set
  // above.
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint8_t*>(bits));
  c->picture = bitmap;
  c->picture_size = size;
}

void Window::set_title(std::string_view title) {
  if (alive()) SetWindowTextW(state_->hwnd, win32::to_wide(title).c_str());
}

void Window::show() {
  if (!alive()) return;
  ShowWindow(state_->hwnd, SW_SHOW);
  SetForegroundWindow(state_->hwnd);
}

void Window::bring_to_front() {
  if (!alive()) return;
  // A minimised window is restored first, since BringWindowToTop alone does not do that.
  if (IsIconic(state_->hwnd)) ShowWindow(state_->hwnd, SW_RESTORE);
  BringWindowToTop(state_->hwnd);
  SetForegroundWindow(state_->hwnd);
}

bool Window::minimised() const {
  return alive() && IsIconic(state_->hwnd);
}

void Window::destroy() {
  // DestroyWindow sends WM_DESTROY, which sets `gone`.
  if (alive()) DestroyWindow(state_->hwnd);
}

Window create_window(const WindowDescription& description) {
  // Without a GUI the result is a Window whose alive() is false.
  if (!win32::gui_exists()) return Window();
  register_classes();
  auto state = std::make_shared<WindowState>();
  state->escape_closes = description.escape_closes;

  // No WS_THICKFRAME or WS_MAXIMIZEBOX, so the window is fixed in size; the size given here is
  // replaced below once the dpi is known.
  constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  HWND window = CreateWindowExW(0, kFormClass, win32::to_wide(description.title).c_str(), kStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, description.width, description.height,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return Window();
  state->hwnd = window;
  state->dpi = GetDpiForWindow(window);
  // Registered only after CreateWindowExW returns, so messages sent during creation go to
  // DefWindowProcW.
  registry()[window] = state;
  win32::mark_dialog_root(window);
  if (!description.accessible_name.empty())
    win32::set_accessible_name(window, win32::to_wide(description.accessible_name));

  // The outer size at the window's dots per inch, centred on the work area of its screen.
  const int width = win32::scaled(description.width, state->dpi);
  const int height = win32::scaled(description.height, state->dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // Example: a work area from 0 to 1920 and a width of 600 give a left edge of 660.
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);

  // Made in the order of the table, which is also the order Tab visits them in.
  std::vector<std::pair<Control*, bool>> radios;
  // Ids run 100, 101, … in table order, and a row whose creation fails still uses up its id.
  int next_id = kFirstControlId;
  for (const ControlDescription& c : description.controls) {
    auto control = std::make_unique<Control>();
    control->name = c.name;
    control->kind = c.kind;
    // Only a label can be selectable.
    control->selectable = c.kind == ControlKind::label && c.selectable;
    control->id = next_id++;
    control->place = {c.left, c.top, c.left + c.width, c.top + c.height};
    HWND parent = window;
    // The parent must be a group box made earlier in the table; an unknown or later name, or
    // another kind, puts the control on the window.
    if (!c.parent.empty()) {
      if (Control* group = state->control(c.parent); group && group->kind == ControlKind::group_box)
        parent = group->hwnd;
    }
    const NativeKind kind = native_kind(c);
    // Created at zero size; lay_out places it once all controls exist.
    const DWORD style = WS_CHILD | kind.style | (c.hidden ? 0 : WS_VISIBLE);
    control->hwnd =
        CreateWindowExW(kind.extended_style, kind.window_class, win32::to_wide(c.caption).c_str(),
                        style, 0, 0, 0, 0, parent, reinterpret_cast<HMENU>(INT_PTR{control->id}),
                        GetModuleHandleW(nullptr), nullptr);
    // A control that fails to be created is dropped: it is not in by_name, so lookups of its name
    // return null.
    if (!control->hwnd) continue;
    switch (c.kind) {
      case ControlKind::group_box:
        SetWindowSubclass(control->hwnd, forward_to_window, kForwardSubclass, 0);
        break;
      case ControlKind::edit_box:
        // A limit of 0 raises the text limit to the largest the edit control allows.
        SendMessageW(control->hwnd, EM_SETLIMITTEXT, 0, 0);
        SetWindowSubclass(control->hwnd, code_page_filter, kCodePageSubclass, 0);
        break;
      case ControlKind::picture_box:
        // The pointer stays valid because the unique_ptr is moved into `controls` and the Control
        // itself never moves.
        SetWindowLongPtrW(control->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control.get()));
        break;
      case ControlKind::radio_button:
        radios.emplace_back(control.get(), c.checked);
        break;
      case ControlKind::push_button:
        if (c.default_button) state->default_id = control->id;
        break;
      case ControlKind::label:
        break;
    }
    if (!c.accessible_name.empty())
      win32::set_accessible_name(control->hwnd, win32::to_wide(c.accessible_name));
    state->by_name.emplace(c.name, control.get());
    state->controls.push_back(std::move(control));
  }
  // Grouping waits until every control exists, since it compares each radio button with its next
  // sibling.
  group_radio_buttons(*state, radios);
  // A label names its control for a screen reader.
  for (const ControlDescription& c : description.controls) {
    // `names` is the name of the control this label names.
    if (c.names.empty() || c.kind != ControlKind::label) continue;
    Control* label = state->control(c.name);
    Control* named = state->control(c.names);
    if (label && named) win32::set_accessible_name(named->hwnd, win32::to_wide(c.caption));
  }
  // Laid out last, once every control exists, for the window's current dpi.
  lay_out(*state);
  return Window(std::move(state));
}

}  // namespace platform::gui
