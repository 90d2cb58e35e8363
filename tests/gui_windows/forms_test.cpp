// The form windows on Windows: the native windows and controls built from the client's two
// descriptions, the controls by form name, clicks and keys through the message queue, the wait
// that dispatches, the end of the loop with the last window, and the message box.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/windows.h"
#include "base/literal.h"
#include "platform/codepage/codepage.h"
#include "platform/events/events.h"
#include "platform/gui/gui.h"
#include "platform/gui/wait.h"
#include "tests/gui_windows/win32_windows.h"

namespace {

using win32_windows::class_of;
using win32_windows::text_of;
using win32_windows::windows_of;

using platform::gui::Window;

// Goes UTF-8 to code page 936 to UTF-16, so a caption written in UTF-8 source can be compared with
// the wide text the native windows report.
std::wstring wide(const char* utf8) {
  const std::u16string units =
      platform::codepage::cp936_to_utf16(platform::codepage::utf8_to_cp936(utf8));
  return std::wstring(units.begin(), units.end());
}

// The descendant of `window` with this caption, and its rectangle relative to its parent's
// client area.
HWND child_captioned(HWND window, const std::wstring& caption) {
  // The callback is a captureless lambda passed as a function pointer, so the wanted caption goes
  // in and the match comes out through this struct and the LPARAM.
  struct Found {
    const std::wstring* caption;
    HWND child = nullptr;
  } found{&caption};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) {
        auto* f = reinterpret_cast<Found*>(data);
        if (text_of(child) == *f->caption) {
          f->child = child;
          // Returning FALSE stops the enumeration at the first match; EnumChildWindows also visits
          // grandchildren, which is how a radio button inside a group box is found from the form.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  // Stays nullptr when no descendant has the caption; expect_place asserts on that before reading
  // the rectangle.
  return found.child;
}

// GetWindowRect gives screen coordinates; the RECT is passed as its two corner POINTs so
// MapWindowPoints turns both into the parent's client coordinates.
RECT place_of(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The expected RECT holds left, top, width and height rather than right and bottom: {40, 48, 48,
// 24} means a control spanning x 40 to 88 and y 48 to 72.
void expect_place(HWND child, RECT expected) {
  ASSERT_NE(child, nullptr);
  const RECT r = place_of(child);
  EXPECT_EQ(r.left, expected.left);
  EXPECT_EQ(r.top, expected.top);
  EXPECT_EQ(r.right - r.left, expected.right);
  EXPECT_EQ(r.bottom - r.top, expected.bottom);
}

// Searches only this thread's top-level windows of the form class; the account window's title is
// empty, so the tests find it with L"".
HWND form_window_titled(const std::wstring& title) {
  for (HWND w : windows_of(L"ZentravoForm")) {
    if (text_of(w) == title) return w;
  }
  return nullptr;
}

// Members initialize in declaration order, so argc_, name_ and argv_ are ready before gui_ is
// built from them; name_ is a writable buffer because argv holds char*.
class FormsTest : public ::testing::Test {
 protected:
  int argc_ = 1;
  char name_[16] = "forms_test";
  char* argv_[2] = {name_, nullptr};
  platform::gui::Application gui_{argc_, argv_};
};

TEST_F(FormsTest, AccountWindowIsBuiltFromItsDescription) {
  Window window = platform::gui::create_window(app::account_window_description());
  ASSERT_TRUE(window.alive());
  window.show();
  HWND form = form_window_titled(L"");
  ASSERT_NE(form, nullptr);

  RECT outer;
  GetWindowRect(form, &outer);
  // The outer size, frame and caption included, is 349 by 224; the style checks describe a
  // fixed-size window with a minimize box but no maximize box or sizing frame.
  EXPECT_EQ(outer.right - outer.left, 349);
  EXPECT_EQ(outer.bottom - outer.top, 224);
  const LONG_PTR style = GetWindowLongPtrW(form, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_EQ(GetWindow(form, GW_OWNER), nullptr);

  // Native captions are compared as wide strings, while the Window calls below take form control
  // names as code page bytes through ZH.
  HWND account_label = child_captioned(form, wide("账号"));
  expect_place(account_label, {40, 48, 48, 24});
  EXPECT_EQ(class_of(account_label), L"Static");
  expect_place(child_captioned(form, wide("注册")), {56, 128, 96, 32});
  HWND login = child_captioned(form, wide("登陆"));
  expect_place(login, {200, 128, 96, 32});
  // The login button is the default push button, which the next test presses with Enter.
  EXPECT_EQ(GetWindowLongPtrW(login, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);

  EXPECT_EQ(window.title(), "");
  EXPECT_EQ(window.text(ZH("标签1").view()), ZH("账号").bytes());
  EXPECT_EQ(window.text(ZH("编辑框1").view()), "");
  EXPECT_TRUE(window.visible(ZH("编辑框2").view()));
  // An unknown name gives false instead of failing, and on_click reports false when the control
  // takes no click.
  EXPECT_FALSE(window.visible("no such control"));
  EXPECT_FALSE(window.on_click(ZH("标签1").view(), [] {})) << "a label takes no click";
}

TEST_F(FormsTest, MainWindowGroupsItsRadioButtonsByParent) {
  Window window = platform::gui::create_window(app::main_window_description());
  window.show();
  HWND form = form_window_titled(wide("Zentravo-----请登陆后使用"));
  ASSERT_NE(form, nullptr);
  HWND group = nullptr;
  for (HWND child = GetWindow(form, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // Walks only the form's direct children; the last group box found wins.
    if ((GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX &&
        class_of(child) == L"Button")
      group = child;
  }
  ASSERT_NE(group, nullptr);
  expect_place(group, {109, 96, 320, 40});
  HWND weixin = child_captioned(form, wide("微信"));
  EXPECT_EQ(GetParent(weixin), group) << "a channel button is the group box's child";
  // The radio button is a child of the group box, so its place {116, 16} is relative to the group
  // box's client area, not the form's.
  expect_place(weixin, {116, 16, 72, 16});
  EXPECT_FALSE(window.visible(ZH("标签_扫一扫").view()));

  EXPECT_TRUE(window.checked(ZH("单选框_日版").view()));
  EXPECT_TRUE(window.checked(ZH("单选框_支付宝").view()));
  // The handler runs after the switch; the plans' group is left as it was.
  bool checked_in_handler = false;
  ASSERT_TRUE(window.on_click(ZH("单选框_微信").view(), [&] {
    checked_in_handler = window.checked(ZH("单选框_微信").view());
  }));
  // BM_CLICK is sent, not posted, so the handler has run by the time SendMessageW returns and
  // checked_in_handler can be tested at once.
  SendMessageW(weixin, BM_CLICK, 0, 0);
  EXPECT_TRUE(checked_in_handler);
  EXPECT_FALSE(window.checked(ZH("单选框_支付宝").view()));
  EXPECT_TRUE(window.checked(ZH("单选框_日版").view()));
  // Tab enters the channel group at its checked button.
  EXPECT_TRUE(GetWindowLongPtrW(weixin, GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(GetWindowLongPtrW(child_captioned(form, wide("支付宝")), GWL_STYLE) & WS_TABSTOP);

  window.set_visible(ZH("标签_扫一扫").view(), true);
  window.set_caption(ZH("标签_PAYID").view(), ZH("订单编号:42").view());
  EXPECT_TRUE(window.visible(ZH("标签_扫一扫").view()));
  EXPECT_EQ(window.text(ZH("标签_PAYID").view()), ZH("订单编号:42").bytes());
}

TEST_F(FormsTest, KeysGoThroughTheDialogManager) {
  Window window = platform::gui::create_window(app::account_window_description());
  int logins = 0;
  window.on_click(ZH("按钮1").view(), [&] { ++logins; });
  window.show();
  HWND form = form_window_titled(L"");
  // The edit box is taken as the next sibling after the account label, which relies on the
  // controls' creation order.
  HWND edit = GetWindow(child_captioned(form, wide("账号")), GW_HWNDNEXT);
  ASSERT_EQ(class_of(edit), L"Edit");
  SetFocus(edit);

  // Enter in an edit box presses the default button.
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  platform::process_events();
  EXPECT_EQ(logins, 1);
  // Escape closes a window made to close on it; the handle is gone from then on.
  PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  platform::process_events();
  platform::process_events();
  // After the window is gone, text gives an empty string and set_caption leaves the dead handle
  // alone.
  EXPECT_FALSE(window.alive());
  EXPECT_EQ(window.text(ZH("标签1").view()), "");
  window.set_caption(ZH("标签1").view(), "x");  // does nothing
}

TEST_F(FormsTest, WaitDispatchesAClickMadeMeanwhile) {
  Window window = platform::gui::create_window(app::account_window_description());
  int clicks = 0;
  window.on_click(ZH("按钮2").view(), [&] { ++clicks; });
  window.show();
  HWND sign_up = child_captioned(form_window_titled(L""), wide("注册"));
  // The click is posted before the wait, so only the wait's own dispatching can deliver it.
  PostMessageW(sign_up, BM_CLICK, 0, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::gui::wait_dispatching(std::chrono::milliseconds(50)));
  // The wait does not return early because a message was dispatched: at least the full 50 ms pass.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(clicks, 1);
}

TEST_F(FormsTest, LoopEndsWithTheLastWindow) {
  Window main = platform::gui::create_window(app::main_window_description());
  Window account = platform::gui::create_window(app::account_window_description());
  main.show();
  account.show();
  // Closing the main window leaves the program running; closing the other one ends it. Both
  // closes come from the queue while the loop runs.
  PostMessageW(form_window_titled(wide("Zentravo-----请登陆后使用")), WM_CLOSE, 0, 0);
  PostMessageW(form_window_titled(L""), WM_CLOSE, 0, 0);
  // Blocks until the last window is closed; both posted WM_CLOSE messages are dispatched inside
  // it.
  gui_.run();
  EXPECT_FALSE(main.alive());
  EXPECT_FALSE(account.alive());
  // Ending the loop with the last window is not recorded as a quit request.
  EXPECT_FALSE(platform::quit_requested());
}

TEST_F(FormsTest, MessageBoxFitsTheWorkAreaAndScrolls) {
  std::string text;
  // Four hundred lines make the text taller than a work area, so the box must be capped and
  // scroll.
  for (int i = 0; i < 400; ++i) text += ZH("很长的一行消息 ").bytes() + std::to_string(i) + "\n";
  struct Seen {
    std::wstring title;
    RECT outer{};
    bool scrolls = false;
  } seen;
  // Static because the timer callback cannot capture; it is reset after message_box so the
  // callback never sees the local once it is gone.
  static Seen* current = nullptr;
  current = &seen;
  // Looks at the box once it shows, then closes it as its OK button does.
  SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    for (HWND box : windows_of(L"ZentravoMessageBox")) {
      current->title = text_of(box);
      GetWindowRect(box, &current->outer);
      HWND area = FindWindowExW(box, nullptr, L"Edit", nullptr);
      current->scrolls = GetWindowLongPtrW(area, GWL_STYLE) & WS_VSCROLL;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  });
  platform::gui::message_box(text);
  current = nullptr;
  EXPECT_EQ(seen.title, wide("信息："));
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Only the sizes are bounded by the work area, not the position.
  EXPECT_LE(seen.outer.bottom - seen.outer.top, work.bottom - work.top);
  EXPECT_LE(seen.outer.right - seen.outer.left, work.right - work.left);
  EXPECT_TRUE(seen.scrolls);
}

}  // namespace
