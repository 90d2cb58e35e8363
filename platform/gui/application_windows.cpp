// The GUI platform's lifetime on Windows: common controls, COM for the accessibility properties,
// the caption font, the message loop, and the pumps that platform::process_events,
// platform::repaint_while_waiting and platform::BusyScope run on it.
#include <windows.h>

#include <commctrl.h>

// The GUIDs of oleacc.h are defined in this file.
#include <initguid.h>

#include <oleacc.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "platform/codepage/codepage.h"
#include "platform/events/events.h"
#include "platform/gui/gui.h"
#include "platform/gui/win32_shared.h"

namespace platform::gui {
namespace {

using Clock = std::chrono::steady_clock;

// The least time between two rounds of the repaint pump; a waiting loop calls it at least every
// 50 ms, so rounds come at most 60 ms apart while it waits.
constexpr auto kRepaintThrottle = std::chrono::milliseconds(10);
// The longest a repaint round dispatches for. A round ends sooner, as soon as nothing but input
// is pending; the request a wait is for runs on a worker meanwhile (platform/stack's
// blocking_call.h), so a round long enough to paint every window whole costs it nothing.
constexpr auto kRepaintRound = std::chrono::milliseconds(20);

constexpr wchar_t kDialogRootProperty[] = L"zentravo.dialog_root";

// Fonts that hold Chinese, best first: those of Windows itself (present whatever the display
// language), then the CJK fonts a Linux host lends Wine. Without any, the message font of the
// system, which Windows links to a Chinese font for the characters it lacks.
constexpr std::array<const wchar_t*, 6> kFontFaces = {
    L"Microsoft YaHei UI", L"Microsoft YaHei",     L"SimSun",
    L"Noto Sans CJK SC",   L"WenQuanYi Micro Hei", L"Noto Serif CJK SC"};
constexpr int kFontPoints = 9;  // 12 pixels at 96 dots per inch

struct State {
  bool com = false;
  bool running = false;  // run's loop is on
  int busy_depth = 0;
  bool busy_shown = false;
  Clock::time_point last_repaint{};
  LOGFONTW font_base{};
  std::map<UINT, HFONT> fonts;
  IAccPropServices* accessibility = nullptr;
  std::function<void()> previous_pump;
  std::function<void()> previous_repaint_pump;
  std::function<void(bool)> previous_busy_indicator;
};

State* state = nullptr;

int CALLBACK font_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

LOGFONTW choose_font() {
  LOGFONTW font{};
  HDC screen = GetDC(nullptr);
  for (const wchar_t* face : kFontFaces) {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExW(screen, &wanted, font_found, reinterpret_cast<LPARAM>(&found), 0);
    if (found) {
      lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
      font.lfCharSet = DEFAULT_CHARSET;
      break;
    }
  }
  ReleaseDC(nullptr, screen);
  if (font.lfFaceName[0] == 0) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      font = metrics.lfMessageFont;
    }
  }
  font.lfWeight = FW_NORMAL;
  font.lfQuality = CLEARTYPE_QUALITY;
  return font;
}

bool is_dialog_root(HWND window) {
  return window && GetPropW(window, kDialogRootProperty) != nullptr;
}

bool over_form_window() {
  POINT cursor;
  if (!GetCursorPos(&cursor)) return false;
  HWND under = WindowFromPoint(cursor);
  if (!under || GetWindowThreadProcessId(under, nullptr) != GetCurrentThreadId()) return false;
  return is_dialog_root(GetAncestor(under, GA_ROOT));
}

// Dispatches every pending message. A WM_QUIT goes back into the queue for the loop it is meant
// for.
void dispatch_pending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    win32::dispatch(message);
  }
}

// While input is held, a click on a window's close button, and Escape in a window that closes on
// it, still close the window: taken out of the queue ahead of the input before them.
void honour_close_requests() {
  MSG message;
  if (PeekMessageW(&message, nullptr, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_NOREMOVE) &&
      message.wParam == HTCLOSE) {
    PeekMessageW(&message, message.hwnd, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE);
    PostMessageW(GetAncestor(message.hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  if (PeekMessageW(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) &&
      message.wParam == VK_ESCAPE && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0 &&
      GetKeyState(VK_MENU) >= 0) {
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    if (win32::closes_on_escape(root)) {
      PeekMessageW(&message, message.hwnd, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE);
      PostMessageW(root, WM_CLOSE, 0, 0);
    }
  }
}

// One repaint-only round: paints, timers, sent and posted messages, for at most kRepaintRound.
// Input (QS_INPUT) stays in the queue, in its order, for the next full dispatch.
void repaint_round() {
  const Clock::time_point now = Clock::now();
  if (now - state->last_repaint < kRepaintThrottle) return;
  if (state->busy_depth > 0 && !state->busy_shown) {
    state->busy_shown = true;
    if (over_form_window()) SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  }
  honour_close_requests();
  const Clock::time_point end = now + kRepaintRound;
  MSG message;
  constexpr UINT kNotInput = PM_QS_PAINT | PM_QS_SENDMESSAGE | PM_QS_POSTMESSAGE;
  while (Clock::now() < end && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | kNotInput)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    DispatchMessageW(&message);
  }
  state->last_repaint = Clock::now();
}

void busy(bool starts) {
  if (starts) {
    ++state->busy_depth;
  } else if (--state->busy_depth == 0 && state->busy_shown) {
    state->busy_shown = false;
    if (over_form_window()) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
}

}  // namespace

namespace win32 {

std::wstring to_wide(std::string_view cp936) {
  const std::u16string units = codepage::cp936_to_utf16(cp936);
  return std::wstring(units.begin(), units.end());
}

std::string from_wide(std::wstring_view units) {
  return codepage::utf16_to_cp936(
      std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

bool gui_exists() {
  return state != nullptr;
}

HFONT caption_font(UINT dpi) {
  if (!state) return nullptr;
  HFONT& font = state->fonts[dpi];
  if (!font) {
    LOGFONTW wanted = state->font_base;
    wanted.lfHeight = -MulDiv(kFontPoints, static_cast<int>(dpi), 72);
    font = CreateFontIndirectW(&wanted);
  }
  return font;
}

void mark_dialog_root(HWND window) {
  SetPropW(window, kDialogRootProperty, reinterpret_cast<HANDLE>(1));
}

void unmark_dialog_root(HWND window) {
  RemovePropW(window, kDialogRootProperty);
}

void dispatch(MSG& message) {
  HWND root = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (is_dialog_root(root) && IsDialogMessageW(root, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void set_accessible_name(HWND window, std::wstring_view name) {
  if (!state || !state->accessibility) return;
  const std::wstring text(name);
  state->accessibility->SetHwndPropStr(window, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_NAME,
                                       text.c_str());
}

void set_accessible_description(HWND window, std::wstring_view description) {
  if (!state || !state->accessibility) return;
  const std::wstring text(description);
  state->accessibility->SetHwndPropStr(window, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                                       text.c_str());
}

void clear_accessible_properties(HWND window) {
  if (!state || !state->accessibility) return;
  MSAAPROPID properties[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};
  state->accessibility->ClearHwndProps(window, OBJID_CLIENT, CHILDID_SELF, properties, 2);
}

bool busy_cursor_shown() {
  return state && state->busy_shown;
}

void form_window_closed() {
  if (state && state->running && visible_form_windows() == 0 && !platform::quit_requested()) {
    platform::set_quit_requested(true);
    PostQuitMessage(0);
  }
}

}  // namespace win32

struct Application::Impl {
  State state;
};

Application::Application(int&, char**) : impl_(std::make_unique<Impl>()) {
  state = &impl_->state;
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  state->com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  if (state->com) {
    CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                     reinterpret_cast<void**>(&state->accessibility));
  }
  state->font_base = choose_font();

  state->previous_pump = set_event_pump(dispatch_pending);
  state->previous_repaint_pump = set_repaint_pump(repaint_round);
  state->previous_busy_indicator = set_busy_indicator(busy);
}

Application::~Application() {
  set_busy_indicator(std::move(state->previous_busy_indicator));
  set_repaint_pump(std::move(state->previous_repaint_pump));
  set_event_pump(std::move(state->previous_pump));
  // Windows still open at the end go with the platform.
  win32::destroy_form_windows();
  if (state->accessibility) state->accessibility->Release();
  for (const auto& [dpi, font] : state->fonts) DeleteObject(font);
  if (state->com) CoUninitialize();
  state = nullptr;
}

void Application::run() {
  if (win32::visible_form_windows() == 0) return;
  state->running = true;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) win32::dispatch(message);
  state->running = false;
  platform::set_quit_requested(false);  // the handlers it ended have all returned
}

}  // namespace platform::gui
