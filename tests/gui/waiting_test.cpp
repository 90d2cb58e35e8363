// The windows while a request waits on the network: they repaint, show the busy cursor and keep
// user input queued until the next point where the program dispatches events. Driven through
// the real windows against scripted servers that answer late or not at all.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/recharge.h"
#include "app/session.h"
#include "app/startup.h"
#include "app/windows.h"
#include "base/literal.h"
#include "net/winhttp_request.h"
#include "platform/stack/testing.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/message_box_catcher.h"
#include "tests/gui/queued_input.h"
#include "tests/support/scripted_server.h"

namespace {

using gui_test::control;
using gui_test::kPng;
using gui_test::MessageBoxCatcher;
using gui_test::open_window;
using test_support::ScriptedServer;
using test_support::send;
using test_support::wait_ms;

std::string picture() {
  return test_support::reply("200 OK", kPng, "Content-Type: image/png\r\n");
}

std::string text_reply(const Text& body) {
  return test_support::reply("200 OK", body.bytes(), "Content-Type: text/html; charset=gbk\r\n");
}

bool busy_cursor() {
  return QApplication::overrideCursor() &&
         QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  ~PaintCounter() override {
    if (widget_) widget_->removeEventFilter(this);
  }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }

 private:
  QPointer<QWidget> widget_;
};

// Runs `tick` every 20 ms while it lives. A QTimer runs in every round of events, so the ticks
// show when the program handled events, and of what kind.
class Ticker {
 public:
  explicit Ticker(std::function<void()> tick) {
    QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
    timer_.start(20);
  }

 private:
  QTimer timer_;
};

class WaitingTest : public gui_test::GuiTest {
 protected:
  QWidget* start(int port, bool logged_in) {
    app::start({Text("127.0.0.1"), port, port});
    if (logged_in) {
      app::session().account_id = "u1";
      app::session().session_token = "tok";
    }
    return open_window("MainWindow");
  }

  // Opens AccountWindow with the account u1 and the password pw typed.
  QWidget* open_account() {
    QTest::mouseClick(control<QAbstractButton>(open_window("MainWindow"), "按钮_登陆"),
                      Qt::LeftButton);
    QWidget* account = open_window("AccountWindow");
    control<QLineEdit>(account, "编辑框1")->setText(QStringLiteral("u1"));
    control<QLineEdit>(account, "编辑框2")->setText(QStringLiteral("pw"));
    return account;
  }

  static bool has_picture(QWidget* main) {
    return !control<QLabel>(main, "图片框1")->pixmap().isNull();
  }
};

TEST_F(WaitingTest, BothRequestsRepaintAndShowTheBusyCursorWhileTheyWait) {
  struct Row {
    const char* name;
    std::string reply;
    // Clicks what starts the request; returns once its handler has ended.
    std::function<void(QWidget* main)> act;
  };
  const std::vector<Row> rows = {
      {"winhttp_request (login)", text_reply(ZH("密码错误")),
       [this](QWidget*) {
         QTest::mouseClick(control<QAbstractButton>(open_account(), "按钮1"), Qt::LeftButton);
       }},
      {"wininet_request (channel picture)", picture(),
       [](QWidget* main) {
         QTest::mouseClick(control<QAbstractButton>(main, "单选框_微信"), Qt::LeftButton);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gui_test::close_all_windows();
    app::session() = {};
    // The server answers 1000 ms after it has read the request: every tick within 600 ms of
    // the first one that sees the request recorded falls inside the wait.
    ScriptedServer server({{wait_ms(1000), send(row.reply)}});
    QWidget* main = start(server.port(), /*logged_in=*/true);
    PaintCounter paints(main);
    QElapsedTimer since_request;
    int paints_at_start = -1, paints_while_waiting = 0;
    int busy_ticks = 0, plain_ticks = 0;
    MessageBoxCatcher boxes;
    Ticker ticker([&] {
      if (server.requests().empty()) return;
      if (!since_request.isValid()) {
        since_request.start();
        paints_at_start = paints.count;
      }
      if (since_request.elapsed() > 600) return;
      main->update();
      paints_while_waiting = paints.count - paints_at_start;
      (busy_cursor() ? busy_ticks : plain_ticks) += 1;
    });
    row.act(main);
    EXPECT_GE(paints_while_waiting, 3) << "repainted while the request waits";
    EXPECT_GE(busy_ticks, 3);
    EXPECT_EQ(plain_ticks, 0) << "the busy cursor throughout the wait";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "and the cursor restored afterwards";
  }
}

TEST_F(WaitingTest, CursorIsRestoredOnEveryPath) {
  test_support::RefusingPort refusing;
  EXPECT_TRUE(
      winhttp_request(Text("http://127.0.0.1:" + std::to_string(refusing.port()) + "/")).empty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "after a refused connection";

  ScriptedServer late({{wait_ms(300), send(text_reply(ZH("登陆成功|t")))}});
  EXPECT_EQ(winhttp_request(Text(late.url("/"))), ZH("登陆成功|t"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "after an answer";

  // Nested: a login clicked while an outer request waits runs at the outer request's dispatch
  // point, with its own request and its own box; the box shows the ordinary cursor, though
  // the outer request still runs.
  ScriptedServer accounts({{wait_ms(300), send(text_reply(ZH("密码错误")))}});
  start(accounts.port(), /*logged_in=*/false);
  QWidget* account = open_account();
  std::optional<bool> box_cursor_busy;
  MessageBoxCatcher boxes([&](QDialog&) { box_cursor_busy = busy_cursor(); });
  QTimer::singleShot(50, [&] { gui_test::queue_click(control<QWidget>(account, "按钮1")); });
  EXPECT_EQ(winhttp_request(Text(late.url("/"))), ZH("登陆成功|t"));
  ASSERT_TRUE(boxes.next(0)) << "the nested login ran inside the outer request";
  EXPECT_EQ(box_cursor_busy, false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "after nested requests";
}

TEST_F(WaitingTest, InputDuringAWininetWaitIsHandledAfterItReturns) {
  ScriptedServer server({{wait_ms(600), send(picture())}});
  QWidget* main = start(server.port(), /*logged_in=*/true);
  auto* login = control<QAbstractButton>(main, "按钮_登陆");
  auto* sign_up = control<QAbstractButton>(main, "按钮_注册");

  // Each handler notes whether the picture request had returned when it ran.
  std::vector<std::string> handled;
  QObject::connect(sign_up, &QAbstractButton::clicked,
                   [&] { handled.push_back(has_picture(main) ? "key after" : "key during"); });
  QObject::connect(login, &QAbstractButton::clicked,
                   [&] { handled.push_back(has_picture(main) ? "click after" : "click during"); });
  bool queued_during_wait = false;
  QTimer::singleShot(150, [&] {
    queued_during_wait = !has_picture(main) && !server.requests().empty();
    sign_up->setFocus();  // the click on 微信 took the focus
    gui_test::queue_key(main, Qt::Key_Space, QStringLiteral(" "));
    gui_test::queue_click(login);
  });
  QTest::mouseClick(control<QAbstractButton>(main, "单选框_微信"), Qt::LeftButton);
  EXPECT_TRUE(queued_during_wait);
  EXPECT_TRUE(handled.empty()) << "nothing handled while the request ran";
  EXPECT_TRUE(QTest::qWaitFor([&] { return handled.size() == 2; }));
  EXPECT_EQ(handled, (std::vector<std::string>{"key after", "click after"}));
  EXPECT_NE(open_window("AccountWindow"), nullptr) << "the click's own handler ran too";
}

TEST_F(WaitingTest, ClickDuringAWinhttpWaitIsHandledAtItsNextDispatchPoint) {
  // The reply comes after 600 ms; the first dispatch point after the wait is its first header
  // line.
  ScriptedServer server({{wait_ms(600), send(text_reply(ZH("密码错误")))}});
  start(server.port(), /*logged_in=*/false);
  QWidget* account = open_account();
  QPushButton other("other");
  other.show();
  QElapsedTimer since_login;
  qint64 handled_at = -1;
  int boxes_before_handler = -1;
  MessageBoxCatcher boxes;
  QObject::connect(&other, &QPushButton::clicked, [&] {
    handled_at = since_login.elapsed();
    boxes_before_handler = boxes.closed();
  });
  QTimer::singleShot(150, [&] { gui_test::queue_click(&other); });
  since_login.start();
  QTest::mouseClick(control<QAbstractButton>(account, "按钮1"), Qt::LeftButton);
  ASSERT_TRUE(boxes.next());
  EXPECT_GE(handled_at, 550) << "not before the reply arrived";
  EXPECT_EQ(boxes_before_handler, 0) << "inside the request, before the login's box";
}

TEST_F(WaitingTest, CloseDuringAWaitIsHonouredAtOnce) {
  // AccountWindow closed while a login waits (by the window manager, or by Escape), with a key
  // typed before it: the window goes within 100 ms, the key stays queued, and the login
  // completes without the window.
  struct Row {
    const char* name;
    std::function<void(QWidget* account)> close;
  };
  const std::vector<Row> rows = {
      {"window manager", [](QWidget* account) { gui_test::queue_close(account); }},
      {"Escape", [](QWidget* account) { gui_test::queue_key(account, Qt::Key_Escape); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gui_test::close_all_windows();
    app::session() = {};
    ScriptedServer server({{wait_ms(600), send(text_reply(ZH("登陆成功|t")))}});
    QWidget* main = start(server.port(), /*logged_in=*/false);
    QPointer<QWidget> account = open_account();
    auto* edit = control<QLineEdit>(account, "编辑框1");
    bool open_at_100 = false, open_at_250 = true;
    QTimer::singleShot(100, [&] {
      open_at_100 = account && account->isVisible();
      account->activateWindow();
      edit->setFocus();
      gui_test::queue_key(account, Qt::Key_X, QStringLiteral("x"));
      row.close(account);
    });
    QTimer::singleShot(250, [&] { open_at_250 = account && account->isVisible(); });
    MessageBoxCatcher boxes;
    QTest::mouseClick(control<QAbstractButton>(account, "按钮1"), Qt::LeftButton);
    ASSERT_TRUE(boxes.next());
    EXPECT_TRUE(open_at_100);
    EXPECT_FALSE(open_at_250) << "closed within 100 ms, while the login waited";
    EXPECT_EQ(app::session().account_id, Text("u1"));
    EXPECT_EQ(main->windowTitle(), QString::fromUtf8("当前账号:u1"));
  }

  // MainWindow closed while a channel picture waits: it goes at once; the handler, finding no
  // window when the picture arrives, ends quietly.
  gui_test::close_all_windows();
  ScriptedServer pictures({{wait_ms(400), send(picture())}});
  QPointer<QWidget> main = start(pictures.port(), /*logged_in=*/true);
  bool open_at_200 = true;
  QTimer::singleShot(100, [&] { gui_test::queue_close(main); });
  QTimer::singleShot(200, [&] { open_at_200 = main && main->isVisible(); });
  QTest::mouseClick(control<QAbstractButton>(main, "单选框_微信"), Qt::LeftButton);
  EXPECT_FALSE(open_at_200);
  EXPECT_TRUE(!main || !main->isVisible());
}

TEST_F(WaitingTest, ClosingTheLastWindowEndsTheProgramWhateverTheServerDoes) {
  // The event loop runs as in the program; the server never answers. Once the last window has
  // closed, the request in flight is abandoned, nothing further waits or shows a box, and the
  // loop ends.
  struct Row {
    const char* name;
    bool logged_in;
    // Starts the waiting action; returns the windows to close while it waits.
    std::function<std::vector<QWidget*>(QWidget* main)> act;
  };
  const std::vector<Row> rows = {
      {"stalled login", false,
       [this](QWidget* main) {
         QWidget* account = open_account();
         QTimer::singleShot(0, [account] {
           QTest::mouseClick(control<QAbstractButton>(account, "按钮1"), Qt::LeftButton);
         });
         return std::vector<QWidget*>{account, main};
       }},
      {"stalled order chain", true,
       [](QWidget* main) {
         app::session().order_id = "A1";
         QTimer::singleShot(0, [main] {
           QTest::mouseClick(control<QAbstractButton>(main, "单选框_月版"), Qt::LeftButton);
         });
         return std::vector<QWidget*>{main};
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gui_test::close_all_windows();
    app::session() = {};
    ScriptedServer server({{test_support::stay_silent()}});
    QWidget* main = start(server.port(), row.logged_in);
    const std::vector<QWidget*> windows = row.act(main);
    QElapsedTimer since_close;
    QTimer::singleShot(300, [&] {
      for (QWidget* window : windows) gui_test::queue_close(window);
      since_close.start();
    });
    MessageBoxCatcher boxes;
    gui_test::environment->application().run();
    ASSERT_TRUE(since_close.isValid());
    EXPECT_LT(since_close.elapsed(), 1000) << "the loop ended soon after the last close";
    EXPECT_EQ(server.requests().size(), 1u) << "nothing requested after the close";
    EXPECT_EQ(boxes.closed(), 0);
    EXPECT_TRUE(app::session().account_id.empty() || row.logged_in);
  }
}

TEST_F(WaitingTest, SilentServerKeepsTheWindowsAliveUntilTheLoginGivesUp) {
  // The login's 30 s limits, cut to 2 s.
  const int longest_wait = platform::stack::testing::set_longest_wait(2000);
  ScriptedServer server({{test_support::stay_silent()}});
  QWidget* main = start(server.port(), /*logged_in=*/false);
  QWidget* account = open_account();
  PaintCounter paints(main);
  int paints_while_waiting = 0;
  MessageBoxCatcher boxes;
  Ticker ticker([&] {
    if (boxes.closed() > 0) return;
    main->update();
    paints_while_waiting = paints.count;
  });
  QTest::mouseClick(control<QAbstractButton>(account, "按钮1"), Qt::LeftButton);
  const auto box = boxes.next();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, ZH("712 服务器未响应!"));
  EXPECT_GE(paints_while_waiting, 20) << "repainted throughout the 2 s";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  platform::stack::testing::set_longest_wait(longest_wait);
}

}  // namespace
