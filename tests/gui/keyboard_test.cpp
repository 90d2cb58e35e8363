// The windows from the keyboard and through a screen reader's eyes (QAccessible): the default
// button, Escape, Tab order, the arrow keys within each radio group, and the names and roles.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/startup.h"
#include "base/literal.h"
#include "platform/gui/gui.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/message_box_catcher.h"
#include "tests/support/scripted_server.h"

namespace {

using gui_test::control;
using gui_test::MessageBoxCatcher;
using gui_test::open_window;
using test_support::ScriptedServer;

// The request lines recorded from `from` on, without " HTTP/1.1".
std::vector<std::string> targets(const ScriptedServer& server, std::size_t from = 0) {
  // Works on its own copy of the request log, so the loop reads one fixed list; with `from` at or
  // past the end the result is empty.
  std::vector<std::string> out;
  const auto requests = server.requests();
  for (std::size_t i = from; i < requests.size(); ++i) {
    const std::string& line = requests[i].request_line;
    // Cutting at the last space turns "GET /lg.jsp?uid=u1&pwd=pw HTTP/1.1" into "GET
    // /lg.jsp?uid=u1&pwd=pw"; a line with no space is kept whole, since substr up to npos takes
    // everything.
    out.push_back(line.substr(0, line.rfind(' ')));
  }
  return out;
}

QString focus_name() {
  QWidget* focus = QApplication::focusWidget();
  // An empty name stands for no focused widget, so lost focus fails the comparison against a form
  // name instead of dereferencing null.
  return focus ? focus->objectName() : QString();
}

// The checked radio button among `names`, by form name.
QString checked_of(QWidget* window, std::initializer_list<const char*> names) {
  // Each name must be a radio button in `window`, because the lookup is dereferenced unchecked;
  // the first checked one in list order is returned, and an empty string means none is checked.
  for (const char* name : names) {
    if (control<QRadioButton>(window, name)->isChecked()) return QString::fromUtf8(name);
  }
  return {};
}

// Inherits GuiTest, so every test begins with no window and an empty session.
class KeyboardTest : public gui_test::GuiTest {
 protected:
  // MainWindow against `server`, active, with the focus where Qt puts it first.
  QWidget* start(const ScriptedServer& server) {
    // Both port fields get the one scripted server, so whatever the client asks for reaches the
    // same script.
    app::start({Text("127.0.0.1"), server.port(), server.port()});
    QWidget* main = open_window("MainWindow");
    // A timeout only records a failure and the window is still returned; keys sent to an inactive
    // window would not reach its focus chain.
    EXPECT_TRUE(QTest::qWaitForWindowActive(main));
    return main;
  }

  QWidget* open_account(QWidget* main) {
    // open_window returns null unless exactly one visible window has the name, so a second
    // AccountWindow left open would show up here.
    QTest::mouseClick(control<QAbstractButton>(main, "按钮_登陆"), Qt::LeftButton);
    QWidget* account = open_window("AccountWindow");
    EXPECT_TRUE(QTest::qWaitForWindowActive(account));
    return account;
  }

  // A key as the window system delivers it: to the focused control of the active window.
  static void key(QWidget* window, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Sending to the QWindow rather than the widget lets Qt route the key to the focused control,
    // which Tab, Return and Escape handling rely on.
    QTest::keyClick(window->windowHandle(), k, mods);
  }
};

// Focus starts in the account box; Tab cycles box, password, 注册, 登陆 and wraps, and Shift+Backtab
// walks the same cycle backwards.
TEST_F(KeyboardTest, AccountWindowStartsInTheAccountBoxAndTabsInOrder) {
  ScriptedServer server({});
  QWidget* account = open_account(start(server));
  EXPECT_EQ(focus_name(), QString::fromUtf8("编辑框1"));
  for (const char* next : {"编辑框2", "按钮2", "按钮1", "编辑框1"}) {
    key(account, Qt::Key_Tab);
    EXPECT_EQ(focus_name(), QString::fromUtf8(next));
  }
  for (const char* previous : {"按钮1", "按钮2", "编辑框2", "编辑框1"}) {
    key(account, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus_name(), QString::fromUtf8(previous));
  }
}

TEST_F(KeyboardTest, AccountWindowReturnPressesTheDefaultOrFocusedButtonAndEscapeCloses) {
  // Return or Enter in either box presses the default 登陆, Return or Space on a focused button
  // presses that button, and Escape closes the window without contacting the server.
  struct Row {
    const char* name;
    const char* focus;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::vector<std::string> requests;  // what the server receives; empty: the window closes
  };
  const std::vector<Row> rows = {
      {"Return in the account box",
       "编辑框1",
       Qt::Key_Return,
       Qt::NoModifier,
       {"GET /lg.jsp?uid=u1&pwd=pw"}},
      {"Enter in the password box",
       "编辑框2",
       Qt::Key_Enter,
       Qt::KeypadModifier,
       {"GET /lg.jsp?uid=u1&pwd=pw"}},
      {"Return on 注册", "按钮2", Qt::Key_Return, Qt::NoModifier, {"GET /zc.jsp?uid=u1&pwd=pw"}},
      {"Space on 注册", "按钮2", Qt::Key_Space, Qt::NoModifier, {"GET /zc.jsp?uid=u1&pwd=pw"}},
      {"Return on 登陆", "按钮1", Qt::Key_Return, Qt::NoModifier, {"GET /lg.jsp?uid=u1&pwd=pw"}},
      {"Escape", "编辑框2", Qt::Key_Escape, Qt::NoModifier, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the previous row's windows so open_window finds exactly one of each for this row's
    // server.
    gui_test::close_all_windows();
    // One connection answered 200 OK with body "no"; seeing that body in the box proves the
    // request went out and its reply came back.
    ScriptedServer server({{test_support::send(test_support::reply("200 OK", "no"))}});
    // QPointer turns null if closing makes Qt delete the window, so the checks after Escape never
    // touch a freed widget.
    QPointer<QWidget> account = open_account(start(server));
    control<QLineEdit>(account, "编辑框1")->setText(QStringLiteral("u1"));
    control<QLineEdit>(account, "编辑框2")->setText(QStringLiteral("pw"));
    control(account, row.focus)->setFocus();
    // Created before the key so the box opened by the button is caught.
    MessageBoxCatcher boxes;
    key(account, row.key, row.mods);
    if (row.requests.empty()) {
      EXPECT_TRUE(!account || !account->isVisible()) << "closed as by its close button";
      EXPECT_EQ(boxes.closed(), 0);
      // Zero connections proves that Escape sent no request.
      EXPECT_EQ(server.connections(), 0);
    } else {
      const auto box = boxes.next();
      ASSERT_TRUE(box);
      EXPECT_EQ(box->text, Text("no"));
      EXPECT_EQ(targets(server), row.requests);
      EXPECT_TRUE(account && account->isVisible());
    }
  }
}

// Each radio group is entered once by Tab, at its checked button; the arrow keys move and
// check within the group only, and checking by key runs the click's handler.
TEST_F(KeyboardTest, MainWindowWalksItsGroupsByTabAndArrowKeys) {
  // Every request gets "ok": no picture, and an order reply without markers (so no
  // previous-order request follows; each failed order shows a box, closed here).
  ScriptedServer server({{test_support::send(test_support::reply("200 OK", "ok"))}});
  QWidget* main = start(server);
  // Set after start so the order requests carry uid=u1 and sign=tok.
  app::session().account_id = "u1";
  app::session().session_token = "tok";
  // For example order("20") gives "GET /pay.jsp?uid=u1&price=20&sign=tok".
  const auto order = [](const char* price) {
    return std::string("GET /pay.jsp?uid=u1&price=") + price + "&sign=tok";
  };
  const std::string alipay = "GET /images/alipay.png", weixin = "GET /images/weixin.png";

  struct Row {
    Qt::Key key;
    const char* focus;
    const char* plan;
    const char* channel;
    std::vector<std::string> requests;
  };
  const Qt::Key back = Qt::Key_Backtab;
  // Starting from 日版 and 支付宝 checked: moving the plan by arrow fetches the checked channel's
  // picture and then orders at the new price; moving the channel fetches only its picture; Right
  // at 无限版, Down at 月版 and Up at 微信 leave focus, checks and the server untouched; Backtab
  // re-enters each group at its checked button.
  const std::vector<Row> rows = {
      {Qt::Key_Tab, "按钮_注册", "单选框_日版", "单选框_支付宝", {}},
      {Qt::Key_Tab, "按钮_充值", "单选框_日版", "单选框_支付宝", {}},
      {Qt::Key_Tab, "单选框_日版", "单选框_日版", "单选框_支付宝", {}},
      {Qt::Key_Right, "单选框_月版", "单选框_月版", "单选框_支付宝", {alipay, order("20")}},
      {Qt::Key_Down, "单选框_月版", "单选框_月版", "单选框_支付宝", {}},
      {Qt::Key_Right, "单选框_年版", "单选框_年版", "单选框_支付宝", {alipay, order("50")}},
      {Qt::Key_Right, "单选框_无限版", "单选框_无限版", "单选框_支付宝", {alipay, order("100")}},
      {Qt::Key_Right, "单选框_无限版", "单选框_无限版", "单选框_支付宝", {}},
      {Qt::Key_Tab, "单选框_支付宝", "单选框_无限版", "单选框_支付宝", {}},
      {Qt::Key_Right, "单选框_微信", "单选框_无限版", "单选框_微信", {weixin}},
      {Qt::Key_Up, "单选框_微信", "单选框_无限版", "单选框_微信", {}},
      {Qt::Key_Tab, "按钮_登陆", "单选框_无限版", "单选框_微信", {}},
      {back, "单选框_微信", "单选框_无限版", "单选框_微信", {}},
      {back, "单选框_无限版", "单选框_无限版", "单选框_微信", {}},
      {Qt::Key_Left, "单选框_年版", "单选框_年版", "单选框_微信", {weixin, order("50")}},
  };
  // Catches the box each failed order shows, so none stays open to take focus from the main
  // window.
  gui_test::MessageBoxCatcher boxes;
  EXPECT_EQ(focus_name(), QString::fromUtf8("按钮_登陆"));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i + 1) + ", to " + row.focus);
    // Counts the log before the key so targets() sees only the requests this key caused.
    const std::size_t before = server.requests().size();
    // Backtab rows carry Shift, as a real Shift+Tab press arrives.
    key(main, row.key, row.key == back ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(focus_name(), QString::fromUtf8(row.focus));
    EXPECT_EQ(checked_of(main, {"单选框_日版", "单选框_月版", "单选框_年版", "单选框_无限版"}),
              QString::fromUtf8(row.plan));
    EXPECT_EQ(checked_of(main, {"单选框_支付宝", "单选框_微信", "单选框_QQ钱包"}),
              QString::fromUtf8(row.channel));
    EXPECT_EQ(targets(server, before), row.requests);
  }
}

TEST_F(KeyboardTest, ScreenReadersHearNamesAndFrames) {
  ScriptedServer server({});
  QWidget* main = start(server);
  QWidget* account = open_account(main);
  const auto name = [](QWidget* w) {
    // The interface is used unchecked; Name is the accessible name, which need not match any
    // visible caption.
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
  };
  const auto role = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->role(); };

  EXPECT_EQ(role(main), QAccessible::Window);
  EXPECT_EQ(role(account), QAccessible::Window);
  // The main window is heard by its title; the account window, whose title is empty, needs a name
  // of its own.
  EXPECT_EQ(name(main), QString::fromUtf8("Zentravo-----请登陆后使用"));
  EXPECT_EQ(name(account), QString::fromUtf8("登陆或注册")) << "its empty title says nothing";

  struct Row {
    QWidget* window;
    const char* control;
    const char* name;
  };
  // Each control is heard by a name although several of them show no caption.
  const std::vector<Row> rows = {
      {account, "编辑框1", "账号"},      {account, "编辑框2", "密码"},
      {account, "按钮1", "登陆"},        {account, "按钮2", "注册"},
      {main, "图片框1", "付款二维码"},   {main, "分组框1", "支付方式"},
      {main, "单选框_支付宝", "支付宝"}, {main, "单选框_无限版", "无限版"},
      {main, "按钮_充值", "在线充值"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    EXPECT_EQ(name(control(row.window, row.control)), QString::fromUtf8(row.name));
  }
  // The account box must be reported as editable text so screen readers offer typing in it.
  EXPECT_EQ(role(control(account, "编辑框1")), QAccessible::EditableText);
  // The names are for screen readers only: the captions stay as they are.
  EXPECT_TRUE(control<QGroupBox>(main, "分组框1")->title().isEmpty());
  EXPECT_TRUE(control<QLabel>(main, "图片框1")->text().isEmpty());
  EXPECT_TRUE(account->windowTitle().isEmpty());

  // Stays empty unless the catcher's callback sees the box, so a box that never appears fails
  // against AlertMessage.
  std::optional<QAccessible::Role> box_role;
  MessageBoxCatcher boxes([&](QDialog& box) { box_role = role(&box); });
  platform::gui::message_box(ZH("登陆成功").view());
  EXPECT_EQ(box_role, QAccessible::AlertMessage);
}

}  // namespace
