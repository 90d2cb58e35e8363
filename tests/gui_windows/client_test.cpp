// The client's behaviour through its Win32 windows: login and sign-up replies, the one
// AccountWindow, the order chain of MainWindow, a click made during a wait, and the message box,
// each against a scripted loopback server. Every click is a BM_CLICK to the real button, every
// box is closed by a BM_CLICK on its OK button from inside its own modal loop.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/startup.h"
#include "app/windows.h"
#include "base/literal.h"
#include "platform/codepage/codepage.h"
#include "platform/events/events.h"
#include "platform/gui/gui.h"
#include "tests/gui_windows/win32_windows.h"
#include "tests/support/scripted_server.h"

namespace {

using win32_windows::class_of;
using win32_windows::text_of;
using win32_windows::windows_of;

using platform::gui::WindowDescription;
using test_support::ScriptedServer;
using test_support::send;

// An 8 x 8 PNG.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00"
    "\x08\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x12\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
    "\xc0\x80\x15\x61\x17\x1d\xb4\x12\x00\x28\xff\x3f\xc1\x6e\xec\xdf\x61\x00\x00\x00\x00\x49\x45"
    "\x4e\x44\xae\x42\x60\x82",
    75);

// The text is decoded from CP936 to UTF-16 and each unit is copied into a wchar_t. On Windows
// wchar_t is 16 bits, so the units are unchanged.
std::wstring wide(const Text& cp936) {
  const std::u16string units = platform::codepage::cp936_to_utf16(cp936.view());
  return std::wstring(units.begin(), units.end());
}

// This reverses wide(). The cast works because wchar_t and char16_t are both 16 bits on Windows.
Text narrow(const std::wstring& units) {
  return Text(platform::codepage::utf16_to_cp936(
      std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size())));
}

// The open form windows made from `description`, known by their outer width (the client's two
// windows differ in it).
std::vector<HWND> open_forms(const WindowDescription& description) {
  std::vector<HWND> forms;
  for (HWND w : windows_of(L"ZentravoForm", true)) {
    RECT r;
    GetWindowRect(w, &r);
    // GetWindowRect gives the outer rectangle, so description.width is compared with the outer
    // width, frame included.
    if (r.right - r.left == description.width) forms.push_back(w);
  }
  return forms;
}

HWND open_form(const WindowDescription& description) {
  const std::vector<HWND> forms = open_forms(description);
  // Both zero matches and two or more matches give nullptr. A test that asserts non-null therefore
  // also checks that exactly one window is open.
  return forms.size() == 1 ? forms.front() : nullptr;
}

// The control of `form` with form name `name`: the window layer numbers the controls from 100 in
// the order of the description's table (a group box's buttons are its children).
HWND control(HWND form, const WindowDescription& description, const Text& name) {
  // Ids count up from 100 in table order; for example, the third entry gets 102. An unknown name
  // gets 100 plus the table's size.
  int id = 100;
  for (const auto& c : description.controls) {
    if (c.name == name.bytes()) break;
    ++id;
  }
  struct Found {
    int id;
    HWND child = nullptr;
  } found{id};
  // EnumChildWindows also visits grandchildren, so radio buttons inside a group box are found.
  // Returning FALSE stops at the first id match.
  EnumChildWindows(
      form,
      [](HWND child, LPARAM data) {
        auto* f = reinterpret_cast<Found*>(data);
        if (GetDlgCtrlID(child) != f->id) return TRUE;
        f->child = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.child;
}

// Records every message box shown while it lives, then closes it with a click on its OK button
// from inside the box's modal loop, so the code that showed it goes on.
class MessageBoxCatcher {
 public:
  struct Box {
    Text title;
    Text text;
    // This is set when every ZentravoForm window is disabled at the moment the box becomes
    // visible.
    bool others_disabled = false;  // every form window disabled while it shows
  };

  MessageBoxCatcher() {
    // current_ is a single static, so only one catcher may live at a time. The hook covers only
    // windows made on this thread.
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CBT, on_hook, nullptr, GetCurrentThreadId());
  }
  ~MessageBoxCatcher() {
    UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }
  MessageBoxCatcher(const MessageBoxCatcher&) = delete;
  MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

  std::vector<Box> boxes;

 private:
  static LRESULT CALLBACK on_hook(int code, WPARAM wparam, LPARAM lparam) {
    // HCBT_CREATEWND arrives before the box exists on screen. The thread timer is armed here so
    // that it is dispatched by the box's own modal loop, not by the caller.
    if (code == HCBT_CREATEWND && current_ &&
        class_of(reinterpret_cast<HWND>(wparam)) == L"ZentravoMessageBox") {
      current_->box_ = reinterpret_cast<HWND>(wparam);
      SetTimer(nullptr, 0, 0, on_timer);  // fires in the box's own loop
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    // A thread timer keeps repeating until killed, so it is killed first and re-armed with a 10 ms
    // period only while the box is still hidden.
    KillTimer(nullptr, id);
    if (!current_ || !IsWindow(current_->box_)) return;
    HWND box = current_->box_;
    if (!IsWindowVisible(box)) {
      SetTimer(nullptr, 0, 10, on_timer);
      return;
    }
    Box seen;
    seen.title = narrow(text_of(box));
    // The box's message is read from its Edit child and converted back to CP936 for comparison
    // with Text values.
    seen.text = narrow(text_of(FindWindowExW(box, nullptr, L"Edit", nullptr)));
    seen.others_disabled = true;
    for (HWND form : windows_of(L"ZentravoForm", true)) {
      if (IsWindowEnabled(form)) seen.others_disabled = false;
    }
    current_->boxes.push_back(seen);
    // box_ is cleared so a later timer tick cannot record the same box twice.
    current_->box_ = nullptr;
    // The click is posted, not sent, so the box's loop handles it after this callback returns and
    // the box then ends.
    PostMessageW(FindWindowExW(box, nullptr, L"Button", nullptr), BM_CLICK, 0, 0);
  }

  static inline MessageBoxCatcher* current_ = nullptr;
  HHOOK hook_ = nullptr;
  HWND box_ = nullptr;
};

std::string page(const Text& body) {
  // The gbk charset goes with page bodies, which are CP936 bytes.
  return test_support::reply("200 OK", body.bytes(), "Content-Type: text/html; charset=gbk\r\n");
}

std::string picture() {
  return test_support::reply("200 OK", kPng, "Content-Type: image/png\r\n");
}

// An order page as the payment endpoint answers it.
std::string order(const char* amount, const char* id) {
  // For example, order("20", "A1") gives a body with the amount 20 in bold and a pay_id of A1 in a
  // JSON fragment.
  return page(concat_text("<html><body>", ZH("请支付<b>￥"), amount, "</b>{\"pay_id\":\"", id,
                          "\",\"ok\":1}</body></html>"));
}

// The request lines recorded so far, without " HTTP/1.1".
std::vector<std::string> targets(const ScriptedServer& server) {
  std::vector<std::string> out;
  for (const auto& r : server.requests()) {
    // Everything from the last space on is cut, so "GET /zc.jsp?uid=new&pwd=pw HTTP/1.1" becomes
    // "GET /zc.jsp?uid=new&pwd=pw".
    out.push_back(r.request_line.substr(0, r.request_line.rfind(' ')));
  }
  return out;
}

class ClientTest : public ::testing::Test {
 protected:
  // The session is shared state, so each test starts logged out with no token or order.
  ClientTest() { app::session() = {}; }
  ~ClientTest() override { close_windows(); }

  static void close_windows() {
    app::account_window().destroy();
    app::main_window().destroy();
    // Pending events are run so the destroyed windows finish going away before the next start().
    platform::process_events();
  }

  // Starts the client against `server` (both ports) and returns MainWindow.
  HWND start(const ScriptedServer& server) {
    // Both the account port and the payment port point at the one scripted server, so it sees
    // every request in order.
    app::start({Text("127.0.0.1"), server.port(), server.port()});
    return open_form(main_);
  }

  HWND main_control(HWND main, const Text& name) const { return control(main, main_, name); }
  HWND account_control(HWND account, const Text& name) const {
    return control(account, account_, name);
  }

  static void click(HWND button) {
    ASSERT_NE(button, nullptr);
    // BM_CLICK is sent, so this returns only after the button's whole handler has finished,
    // including any message box it showed.
    SendMessageW(button, BM_CLICK, 0, 0);
  }

  // Opens AccountWindow with 按钮_登陆 and types the two texts into it.
  HWND open_account(HWND main, const Text& account, const Text& password) {
    click(main_control(main, ZH("按钮_登陆")));
    HWND window = open_form(account_);
    SetWindowTextW(account_control(window, ZH("编辑框1")), wide(account).c_str());
    SetWindowTextW(account_control(window, ZH("编辑框2")), wide(password).c_str());
    return window;
  }

  bool picture_shown(HWND main) const {
    // The box paints its picture over the dialog colour: some pixel differs from it.
    HWND box = main_control(main, ZH("图片框1"));
    RECT area;
    GetClientRect(box, &area);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right, area.bottom);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // WM_PRINTCLIENT paints the box's client area into the memory bitmap, so the check does not
    // depend on the window being on screen.
    SendMessageW(box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    bool differs = false;
    // Only every second pixel in each direction is sampled, and the scan stops at the first one
    // that differs.
    for (int y = 0; y < area.bottom && !differs; y += 2) {
      for (int x = 0; x < area.right && !differs; x += 2) {
        differs = GetPixel(memory, x, y) != face;
      }
    }
    // The old object is selected back first, because a bitmap must not be selected into a DC when
    // it is deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return differs;
  }

  int argc_ = 1;
  char name_[16] = "client_test";
  char* argv_[2] = {name_, nullptr};
  // Members are built in declaration order, so argc_ and argv_ are ready before gui_ is
  // constructed. The two descriptions come after it.
  platform::gui::Application gui_{argc_, argv_};
  const WindowDescription main_ = app::main_window_description();
  const WindowDescription account_ = app::account_window_description();
};

TEST_F(ClientTest, LoginRepliesAreShownAndOnlySuccessWithATokenLogsIn) {
  struct Row {
    const char* name;
    test_support::Script reply;
    Text shown;
    // Every row begins with a token of "old". A row keeps that value when the reply leaves the
    // token alone.
    Text token;  // after the reply; the login starts with "old"
    bool logged_in;
  };
  // In the first row the marker appears twice. The token is what follows the last marker, and the
  // box shows the marker text without its trailing "|".
  const Text ok = ZH("登陆成功|");
  const std::vector<Row> rows = {
      {"token after the last marker",
       {send(page(concat_text(ok, "a", ok, "b\r\n")))},
       ZH("登陆成功"),
       "b\r\n",
       true},
      {"success without a token", {send(page(ZH("登陆成功|")))}, ZH("登陆成功|"), "", false},
      {"server's text as it is", {send(page(ZH("密码<b>错误")))}, ZH("密码<b>错误"), "old", false},
      {"no reply", {test_support::close_connection()}, ZH("712 服务器未响应!"), "old", false},
      {"empty body",
       {send(test_support::reply("500 Internal Server Error"))},
       "500 Internal Server Error",
       "old",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with no windows and a fresh session, so the login state of one row cannot
    // leak into the next.
    close_windows();
    app::session() = {};
    app::session().session_token = "old";
    ScriptedServer server({row.reply});
    HWND main = start(server);
    // The password contains a space and an "&" so that its encoding is checked: its CP936 bytes
    // are percent-encoded, with the space as %20 and "&" as %26.
    HWND account = open_account(main, "user1", ZH("密码 1&"));
    ASSERT_NE(account, nullptr);
    // The catcher is made after the account window opens, so it records only boxes raised by the
    // login click.
    MessageBoxCatcher boxes;
    click(account_control(account, ZH("按钮1")));

    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, ZH("信息："));
    EXPECT_EQ(boxes.boxes[0].text, row.shown);
    EXPECT_TRUE(boxes.boxes[0].others_disabled) << "the box is task-modal";
    // While the box showed, the forms were disabled; once it is closed, the main window must be
    // enabled again.
    EXPECT_TRUE(IsWindowEnabled(main)) << "enabled again once the box is closed";
    EXPECT_EQ(app::session().session_token, row.token);
    EXPECT_EQ(app::session().account_id, row.logged_in ? Text("user1") : Text());
    EXPECT_EQ(IsWindow(account) != FALSE, !row.logged_in) << "AccountWindow gone on success";
    EXPECT_EQ(narrow(text_of(main)), row.logged_in ? concat_text(ZH("当前账号:"), "user1")
                                                   : ZH("Zentravo-----请登陆后使用"));
    // The request is checked last, after waiting for the server to record it.
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(server.requests()[0].request_line,
              "GET /lg.jsp?uid=user1&pwd=%C3%DC%C2%EB%201%26 HTTP/1.1");
  }
}

TEST_F(ClientTest, SignUpShowsTheReplyAndKeepsTheWindow) {
  ScriptedServer server({{send(page(ZH("注册成功")))}});
  HWND main = start(server);
  HWND account = open_account(main, "new", "pw");
  MessageBoxCatcher boxes;
  click(account_control(account, ZH("按钮2")));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, ZH("注册成功"));
  // Sign-up leaves the same AccountWindow open and does not log in.
  EXPECT_EQ(open_form(account_), account);
  EXPECT_TRUE(app::session().account_id.empty());
  EXPECT_EQ(targets(server), (std::vector<std::string>{"GET /zc.jsp?uid=new&pwd=pw"}));
}

TEST_F(ClientTest, OpeningButtonsLeaveExactlyOneAccountWindow) {
  const struct {
    const char* first;
    const char* second;
  } rows[] = {{"按钮_登陆", "按钮_注册"}, {"按钮_注册", "按钮_登陆"}, {"按钮_登陆", "按钮_登陆"}};
  // The empty script answers nothing. The check that connections stays at 0 at the end proves that
  // opening the window makes no request.
  ScriptedServer server({});
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.first) + " then " + row.second);
    close_windows();
    HWND main = start(server);
    // Row names are UTF-8 literals, while control names are CP936 Text, so they are converted
    // before lookup.
    click(main_control(main, platform::codepage::utf8_to_cp936(row.first)));
    HWND account = open_form(account_);
    ASSERT_NE(account, nullptr);
    SetWindowTextW(account_control(account, ZH("编辑框1")), L"alice");
    // The window is minimised, so the second click must restore it as well as activate it.
    ShowWindow(account, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(account));

    click(main_control(main, platform::codepage::utf8_to_cp936(row.second)));
    EXPECT_EQ(open_forms(account_), std::vector<HWND>{account}) << "the open one, restored";
    EXPECT_FALSE(IsIconic(account));
    EXPECT_EQ(GetActiveWindow(), account);
    EXPECT_EQ(text_of(account_control(account, ZH("编辑框1"))), L"alice");
  }
  // A window opened after the last one closed starts empty.
  HWND account = open_form(account_);
  // The last row's AccountWindow is still open. WM_CLOSE must destroy it, not just hide it.
  SendMessageW(account, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(account));
  click(main_control(open_form(main_), ZH("按钮_注册")));
  account = open_form(account_);
  ASSERT_NE(account, nullptr);
  // Unlike the windows in the loop, this newly made window keeps none of the earlier text.
  EXPECT_EQ(text_of(account_control(account, ZH("编辑框1"))), L"");
  EXPECT_EQ(text_of(account_control(account, ZH("编辑框2"))), L"");
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(ClientTest, PlansOrderAndShowPictureAmountAndOrderNumber) {
  // The replies are served in the order requests arrive: picture and order for the 单选框_月版 click,
  // then cancel page, picture and order for the 单选框_年版 click.
  ScriptedServer server({{send(picture())},
                         {send(order("20", "A1"))},
                         {send(page(ZH("订单已取消")))},
                         {send(picture())},
                         {send(order("50", "B2"))}});
  HWND main = start(server);
  // Logged out, a click only switches the button.
  click(main_control(main, ZH("单选框_月版")));
  EXPECT_EQ(server.connections(), 0);
  EXPECT_FALSE(IsWindowVisible(main_control(main, ZH("标签_扫一扫"))));
  app::session().account_id = "u1";
  app::session().session_token = "tok";

  click(main_control(main, ZH("单选框_月版")));
  // The picture is fetched before the order, and the 单选框_月版 click sends a price of 20 with the
  // session token as sign.
  EXPECT_EQ(targets(server), (std::vector<std::string>{"GET /images/alipay.png",
                                                       "GET /pay.jsp?uid=u1&price=20&sign=tok"}));
  EXPECT_TRUE(IsWindowVisible(main_control(main, ZH("标签_扫一扫"))));
  EXPECT_EQ(narrow(text_of(main_control(main, ZH("标签_指定金额")))), ZH("请输入指定金额:20元"));
  EXPECT_EQ(narrow(text_of(main_control(main, ZH("标签_PAYID")))), ZH("订单编号:A1"));
  EXPECT_TRUE(picture_shown(main));

  const auto start_time = std::chrono::steady_clock::now();
  click(main_control(main, ZH("单选框_年版")));
  // The click takes at least 100 ms, which covers the pause the client makes after the
  // previous-order request.
  EXPECT_GE(std::chrono::steady_clock::now() - start_time, std::chrono::milliseconds(100))
      << "the pause after the previous-order request";
  // The second order starts by sending the previous pay_id A1, then fetches the picture again and
  // asks for price 50.
  EXPECT_EQ(targets(server), (std::vector<std::string>{
                                 "GET /images/alipay.png", "GET /pay.jsp?uid=u1&price=20&sign=tok",
                                 "GET /pay.jsp?uid=u1&pay_id=A1", "GET /images/alipay.png",
                                 "GET /pay.jsp?uid=u1&price=50&sign=tok"}));
  EXPECT_EQ(narrow(text_of(main_control(main, ZH("标签_指定金额")))), ZH("请输入指定金额:50元"));
  EXPECT_EQ(narrow(text_of(main_control(main, ZH("标签_PAYID")))), ZH("订单编号:B2"));
  EXPECT_EQ(app::session().order_id, Text("B2"));
}

TEST_F(ClientTest, FailedOrderIsReportedAndEmptiesTheOrder) {
  // The order reply has no pay_id, so the chain treats it as a failure.
  ScriptedServer server({{send(picture())}, {send(page(ZH("余额<b>不足")))}});
  HWND main = start(server);
  app::session().account_id = "u1";
  app::session().session_token = "tok";
  MessageBoxCatcher boxes;
  click(main_control(main, ZH("单选框_日版")));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, ZH("余额<b>不足"));
  // After the failure, 标签_扫一扫 is hidden again, the picture is cleared and 标签_PAYID shows only its
  // prefix.
  EXPECT_FALSE(IsWindowVisible(main_control(main, ZH("标签_扫一扫"))));
  EXPECT_FALSE(picture_shown(main));
  EXPECT_EQ(narrow(text_of(main_control(main, ZH("标签_PAYID")))), ZH("订单编号:"));
  EXPECT_TRUE(app::session().order_id.empty());
}

TEST_F(ClientTest, ClickDuringTheWaitRunsNested) {
  ScriptedServer server({{send(page(ZH("订单已取消")))},
                         {send(picture())},
                         {send(picture())},
                         {send(order("20", "E5"))}});
  HWND main = start(server);
  app::session().account_id = "u1";
  app::session().session_token = "tok";
  // A stored order id makes the chain begin with the previous-order request for A1.
  app::session().order_id = "A1";
  // Queued before the chain starts, dispatched at its first dispatch point.
  PostMessageW(main_control(main, ZH("单选框_微信")), BM_CLICK, 0, 0);
  click(main_control(main, ZH("单选框_月版")));
  // The nested 单选框_微信 click fetches weixin.png, and the outer chain then fetches weixin.png too,
  // so the outer chain reads the payment choice after the nested click.
  EXPECT_EQ(targets(server),
            (std::vector<std::string>{"GET /pay.jsp?uid=u1&pay_id=A1", "GET /images/weixin.png",
                                      "GET /images/weixin.png",
                                      "GET /pay.jsp?uid=u1&price=20&sign=tok"}));
  // The order requested by the outer chain, E5, is the one that ends up stored.
  EXPECT_EQ(app::session().order_id, Text("E5"));
}

TEST_F(ClientTest, ClosingMainWindowDuringAnOrderEndsTheActionQuietly) {
  ScriptedServer server({{send(page(ZH("订单已取消")))}, {send(order("20", "F6"))}});
  HWND main = start(server);
  app::session().account_id = "u1";
  app::session().session_token = "tok";
  app::session().order_id = "A1";
  // WM_CLOSE is queued before the click, so it is dispatched during the chain and destroys the
  // main window while the order is still running.
  PostMessageW(main, WM_CLOSE, 0, 0);
  MessageBoxCatcher boxes;
  click(main_control(main, ZH("单选框_月版")));
  EXPECT_FALSE(IsWindow(main));
  EXPECT_TRUE(boxes.boxes.empty());
  // After the close, the order request is still made but no picture is fetched.
  EXPECT_EQ(targets(server), (std::vector<std::string>{"GET /pay.jsp?uid=u1&pay_id=A1",
                                                       "GET /pay.jsp?uid=u1&price=20&sign=tok"}));
  // The order id from the reply is stored even though its window is gone, and no message box is
  // shown.
  EXPECT_EQ(app::session().order_id, Text("F6"));
}

}  // namespace
