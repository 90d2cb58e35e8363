// Login and sign-up driven through the real windows against a scripted account server.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <optional>

#include "app/account.h"
#include "app/session.h"
#include "app/startup.h"
#include "app/windows.h"
#include "base/literal.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/message_box_catcher.h"
#include "tests/gui/queued_input.h"
#include "tests/support/scripted_server.h"

namespace {

using gui_test::control;
using gui_test::MessageBoxCatcher;
using gui_test::open_window;
using test_support::ScriptedServer;

std::string reply_of(const Text& body) {
  // Sends the Text's bytes unchanged under a gbk charset header, so every reply reaches the client
  // as CP936.
  return test_support::reply("200 OK", body.bytes(), "Content-Type: text/html; charset=gbk\r\n");
}

class LoginTest : public gui_test::GuiTest {
 protected:
  // Starts the client against `server`, opens AccountWindow and types the two texts.
  QWidget* open_account(const ScriptedServer& server, const Text& account, const Text& password) {
    app::start({Text("127.0.0.1"), server.port(), server.port()});
    QWidget* main = open_window("MainWindow");
    QTest::mouseClick(control<QAbstractButton>(main, "按钮_登陆"), Qt::LeftButton);
    QWidget* account_window = open_window("AccountWindow");
    control<QLineEdit>(account_window, "编辑框1")->setText(utf16(account));
    control<QLineEdit>(account_window, "编辑框2")->setText(utf16(password));
    return account_window;
  }

  static QString utf16(const Text& cp936) {
    // Test texts are CP936, so they are converted to UTF-16 first so that setText gets the
    // characters a user would type.
    const std::u16string u = platform::codepage::cp936_to_utf16(cp936.view());
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
  }

  static Text title_of(QWidget* w) {
    // Converts the title back to CP936 so it can be compared with ZH() texts; t.size() counts
    // UTF-16 units, matching the char16_t view.
    const QString t = w->windowTitle();
    return Text(platform::codepage::utf16_to_cp936(
        {reinterpret_cast<const char16_t*>(t.utf16()), static_cast<std::size_t>(t.size())}));
  }

  static void click(QWidget* account_window, const char* button) {
    QTest::mouseClick(control<QAbstractButton>(account_window, button), Qt::LeftButton);
  }
};

// The token is everything after the last "登陆成功|": ok+"a"+ok+"b" stores "b", and a trailing CRLF is
// kept.
TEST_F(LoginTest, SuccessfulRepliesStoreTheTokenAfterTheLastMarker) {
  struct Row {
    const char* name;
    Text reply;
    Text token;
  };
  const Text ok = ZH("登陆成功|");
  const std::vector<Row> rows = {
      {"token after the marker", concat_text(ok, "abc"), "abc"},
      {"last marker counts", concat_text(ok, "a", ok, "b"), "b"},
      {"line end kept", concat_text(ok, "abc\r\n"), "abc\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gui_test::close_all_windows();
    app::session() = {};
    // Each row gets its own server with one scripted reply, and the session is emptied so only
    // this row's login writes to it.
    ScriptedServer server({{test_support::send(reply_of(row.reply))}});
    QWidget* account_window = open_account(server, "user1", "pw");
    // A successful login destroys AccountWindow, so the raw pointer is only used before the click.
    QPointer<QWidget> guard(account_window);
    MessageBoxCatcher boxes;
    click(account_window, "按钮1");

    const auto box = boxes.next();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, ZH("登陆成功"));
    EXPECT_EQ(app::session().session_token, row.token);
    EXPECT_EQ(app::session().account_id, Text("user1"));
    EXPECT_TRUE(!guard || !guard->isVisible()) << "AccountWindow destroyed";
    EXPECT_EQ(title_of(open_window("MainWindow")), concat_text(ZH("当前账号:"), "user1"));
    // Waits until the server has logged the request before reading it.
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(server.requests()[0].request_line, "GET /lg.jsp?uid=user1&pwd=pw HTTP/1.1");
  }
}

// Replies without a token after the marker are shown in a box and neither log in nor close the
// window.
TEST_F(LoginTest, OtherRepliesAreShownAndChangeNothing) {
  struct Row {
    const char* name;
    Text reply;
  };
  const std::vector<Row> rows = {
      {"success without a token", ZH("登陆成功")},
      {"marker at the very end", ZH("登陆成功|")},
      {"server error text", ZH("密码错误")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gui_test::close_all_windows();
    app::session() = {};
    // A non-empty token shows whether a reply cleared it.
    app::session().session_token = "old";
    ScriptedServer server({{test_support::send(reply_of(row.reply))}});
    QWidget* account_window = open_account(server, "user1", "pw");
    MessageBoxCatcher boxes;
    click(account_window, "按钮1");

    const auto box = boxes.next();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, row.reply);
    EXPECT_TRUE(app::session().account_id.empty());
    // A reply holding "登陆成功" empties the token; any other leaves it.
    const bool success_marker = find_text(row.reply, ZH("登陆成功")) != -1;
    EXPECT_EQ(app::session().session_token, success_marker ? Text() : Text("old"));
    EXPECT_TRUE(account_window->isVisible());
    // The title stays the one for a client that has not logged in.
    EXPECT_EQ(title_of(open_window("MainWindow")), ZH("Zentravo-----请登陆后使用"));
  }
}

// With no body to show, the box gives a status of the exchange: 711 when the connection is
// refused, 712 when it closes without an answer, or else the HTTP status line.
TEST_F(LoginTest, EmptyReplyShowsTheStatusOfTheRequest) {
  struct Row {
    const char* name;
    const char* button;                         // 按钮1 logs in, 按钮2 signs up
    std::vector<test_support::Script> scripts;  // empty: a port that refuses connections
    Text shown;
  };
  const std::vector<Row> rows = {
      {"login, connection refused", "按钮1", {}, ZH("711 发送请求失败!")},
      {"sign-up, connection refused", "按钮2", {}, ZH("711 发送请求失败!")},
      {"login, closed without an answer",
       "按钮1",
       {{test_support::close_connection()}},
       ZH("712 服务器未响应!")},
      {"login, server error without a body",
       "按钮1",
       {{test_support::send(test_support::reply("500 Internal Server Error"))}},
       "500 Internal Server Error"},
      {"sign-up, empty answer",
       "按钮2",
       {{test_support::send(test_support::reply("200 OK"))}},
       "200 OK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gui_test::close_all_windows();
    app::session() = {};
    // Made for every row but used only when the row has no script.
    test_support::RefusingPort refusing;
    std::optional<ScriptedServer> server;
    int port = refusing.port();
    // emplace starts the scripted server, which replaces the refusing port only for scripted rows.
    if (!row.scripts.empty()) port = server.emplace(row.scripts).port();
    app::start({Text("127.0.0.1"), port, port});
    QTest::mouseClick(control<QAbstractButton>(open_window("MainWindow"), "按钮_登陆"),
                      Qt::LeftButton);
    QWidget* account_window = open_window("AccountWindow");
    MessageBoxCatcher boxes;
    click(account_window, row.button);
    const auto box = boxes.next();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, row.shown);
    EXPECT_TRUE(account_window->isVisible());
    EXPECT_TRUE(app::session().account_id.empty());
    EXPECT_TRUE(app::session().session_token.empty());
  }
}

TEST_F(LoginTest, QueryValuesReachTheServerAsOneValueEach) {
  ScriptedServer server({{test_support::send(reply_of(ZH("密码错误")))}});
  // The account holds & and a space, the password CP936 bytes plus # + %; each must be
  // percent-encoded to stay one value: "a&b c" becomes a%26b%20c and "#1+%" becomes %231%2B%25.
  QWidget* account_window = open_account(server, "a&b c", ZH("密码#1+%"));
  MessageBoxCatcher boxes;
  click(account_window, "按钮1");
  ASSERT_TRUE(boxes.next());
  ASSERT_TRUE(server.wait_for_requests(1));
  // 密码 is C3 DC C2 EB in CP936.
  EXPECT_EQ(server.requests()[0].request_line,
            "GET /lg.jsp?uid=a%26b%20c&pwd=%C3%DC%C2%EB%231%2B%25 HTTP/1.1");
}

TEST_F(LoginTest, LoginCompletesWhenAWindowIsClosedDuringTheRequest) {
  for (const char* closed : {"AccountWindow", "MainWindow"}) {
    SCOPED_TRACE(closed);
    gui_test::close_all_windows();
    app::session() = {};
    // The 50 ms delay keeps the request pending, so the zero timer fires inside the request's
    // event handling rather than before the click.
    ScriptedServer server({{test_support::wait_ms(50),
                            test_support::send(reply_of(concat_text(ZH("登陆成功|"), "t")))}});
    QWidget* account_window = open_account(server, "user1", "pw");
    QPointer<QWidget> main = open_window("MainWindow");
    QPointer<QWidget> account = account_window;
    // The window manager's close request, made while the request waits; handled at the
    // request's first dispatch point, nested inside the click handler.
    QTimer::singleShot(0, [&] {
      // Picked when the timer fires, so a window already deleted is skipped.
      QPointer<QWidget> target = std::string_view(closed) == "MainWindow" ? main : account;
      if (target) gui_test::queue_close(target);
    });
    MessageBoxCatcher boxes;
    click(account_window, "按钮1");
    ASSERT_TRUE(boxes.next());
    EXPECT_EQ(app::session().account_id, Text("user1"));
    EXPECT_EQ(app::session().session_token, Text("t"));
    EXPECT_TRUE(!account || !account->isVisible());
    // In the MainWindow row it may be closed, so its title is checked only while it still shows.
    if (main && main->isVisible()) {
      EXPECT_EQ(title_of(main), concat_text(ZH("当前账号:"), "user1"));
    }
  }
}

// Sign-up only shows the reply: the account box keeps its text and no account is stored.
TEST_F(LoginTest, SignUpShowsTheReplyAndKeepsTheWindow) {
  ScriptedServer server({{test_support::send(reply_of(ZH("注册成功")))}});
  QWidget* account_window = open_account(server, "new", "pw");
  MessageBoxCatcher boxes;
  click(account_window, "按钮2");
  const auto box = boxes.next();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, ZH("注册成功"));
  EXPECT_TRUE(account_window->isVisible());
  EXPECT_EQ(control<QLineEdit>(account_window, "编辑框1")->text(), QStringLiteral("new"));
  EXPECT_TRUE(app::session().account_id.empty());
  ASSERT_TRUE(server.wait_for_requests(1));
  EXPECT_EQ(server.requests()[0].request_line, "GET /zc.jsp?uid=new&pwd=pw HTTP/1.1");
}

}  // namespace
