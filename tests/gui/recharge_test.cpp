// Plans, channels and payment orders driven through MainWindow against a scripted server that
// records the order of the requests (one server serves both ports here).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "app/session.h"
#include "app/startup.h"
#include "base/literal.h"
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

// A PNG whose header declares 100000 x 100000 pixels, with a few bytes of image data.
const std::string kHugePng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x01\x86\xa0\x00\x01\x86"
    "\xa0\x08\x02\x00\x00\x00\x27\x30\x9c\x9f\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x40"
    "\x05\x00\x00\x10\x00\x01\x39\xbd\x8f\x65\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

// Wraps `bytes` in a 200 OK reply typed as image/png; the default kPng is a picture the box can
// show, and the rows of PicturesThatCannotBeShownLeaveTheBoxEmpty pass other bytes through the
// same wrapper.
std::string picture(const std::string& bytes = kPng) {
  return test_support::reply("200 OK", bytes, "Content-Type: image/png\r\n");
}

// An order page as the payment endpoint answers it.
std::string order(const char* amount, const char* id) {
  // The amount sits between the prefix and `</b>`, and the id in the `pay_id` field; order("20",
  // "A1") must yield the captions 请输入指定金额:20元 and 订单编号:A1, so these markers are what the client
  // reads.
  const Text body = concat_text("<html><body>", ZH("请支付<b>￥"), amount, "</b>{\"pay_id\":\"", id,
                                "\",\"ok\":1}</body></html>");
  return test_support::reply("200 OK", body.bytes(), "Content-Type: text/html; charset=gbk\r\n");
}

// A 200 OK reply with no extra headers, used for bodies that carry none of the order markers.
std::string plain(const Text& body) {
  return test_support::reply("200 OK", body.bytes());
}

class RechargeTest : public gui_test::GuiTest {
 protected:
  // Starts the client against `server`, logged in as u1 with the token tok unless told otherwise.
  QWidget* start(const ScriptedServer& server, bool logged_in = true) {
    // Both ports are the same server's port, so picture fetches and pay.jsp requests land in one
    // ScriptedServer and targets() shows their combined order.
    app::start({Text("127.0.0.1"), server.port(), server.port()});
    if (logged_in) {
      // The logged-in state is only these two session fields; tests overwrite them after start
      // when they need other values.
      app::session().account_id = "u1";
      app::session().session_token = "tok";
    }
    return open_window("MainWindow");
  }

  // QTest::mouseClick runs the handler at once, so its network requests have finished when this
  // returns, and the checks after a click see them.
  static void click(QWidget* main, const char* name) {
    QTest::mouseClick(control<QAbstractButton>(main, name), Qt::LeftButton);
  }

  static QString caption(QWidget* main, const char* name) {
    return control<QLabel>(main, name)->text();
  }

  static bool has_picture(QWidget* main) {
    // A null pixmap means the picture box shows nothing.
    return !control<QLabel>(main, "图片框1")->pixmap().isNull();
  }

  // The request lines recorded so far, without " HTTP/1.1".
  static std::vector<std::string> targets(const ScriptedServer& server) {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      // Drops the last space-separated field: "GET /images/alipay.png HTTP/1.1" becomes "GET
      // /images/alipay.png".
      out.push_back(r.request_line.substr(0, r.request_line.rfind(' ')));
    }
    return out;
  }
};

TEST_F(RechargeTest, LoggedOutClicksOnlySwitchTheButtons) {
  ScriptedServer server({});
  QWidget* main = start(server, /*logged_in=*/false);
  for (const char* name : {"单选框_月版", "单选框_微信", "按钮_充值"}) click(main, name);
  // Lets any queued work run before checking that no connection was made.
  QTest::qWait(50);
  EXPECT_TRUE(control<QRadioButton>(main, "单选框_月版")->isChecked());
  EXPECT_TRUE(control<QRadioButton>(main, "单选框_微信")->isChecked());
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(control<QLabel>(main, "标签_扫一扫")->isHidden());
  EXPECT_FALSE(has_picture(main));
}

TEST_F(RechargeTest, PlansOrderAndCancelThePreviousOrder) {
  // First click: picture and order A1, with no previous order to cancel. Second click: cancel A1,
  // picture, order B2.
  ScriptedServer server({{send(picture())},
                         {send(order("20", "A1"))},
                         {send(plain(ZH("订单已取消")))},
                         {send(picture())},
                         {send(order("50", "B2"))}});
  QWidget* main = start(server);

  click(main, "单选框_月版");
  EXPECT_FALSE(control<QLabel>(main, "标签_扫一扫")->isHidden());
  EXPECT_EQ(targets(server), (std::vector<std::string>{"GET /images/alipay.png",
                                                       "GET /pay.jsp?uid=u1&price=20&sign=tok"}));
  EXPECT_EQ(caption(main, "标签_指定金额"), QString::fromUtf8("请输入指定金额:20元"));
  EXPECT_EQ(caption(main, "标签_PAYID"), QString::fromUtf8("订单编号:A1"));
  EXPECT_EQ(app::session().order_id, Text("A1"));
  EXPECT_TRUE(has_picture(main));

  QElapsedTimer clock;
  clock.start();
  // Timed around the whole second click, which includes the previous-order request and the pause
  // after it.
  click(main, "单选框_年版");
  EXPECT_GE(clock.elapsed(), 100) << "the pause after the previous-order request";
  EXPECT_EQ(targets(server), (std::vector<std::string>{
                                 "GET /images/alipay.png", "GET /pay.jsp?uid=u1&price=20&sign=tok",
                                 "GET /pay.jsp?uid=u1&pay_id=A1", "GET /images/alipay.png",
                                 "GET /pay.jsp?uid=u1&price=50&sign=tok"}));
  EXPECT_EQ(caption(main, "标签_指定金额"), QString::fromUtf8("请输入指定金额:50元"));
  EXPECT_EQ(caption(main, "标签_PAYID"), QString::fromUtf8("订单编号:B2"));
  EXPECT_EQ(app::session().order_id, Text("B2"));
}

TEST_F(RechargeTest, ReplyWithoutMarkersEndsTheChain) {
  ScriptedServer server({{send(plain(ZH("订单已取消")))},
                         {send(picture())},
                         {send(plain(ZH("登录已失效，请重新登录")))},
                         {send(picture())},
                         {send(order("5", "C3"))}});
  QWidget* main = start(server);
  // A stored order id makes the click start with the previous-order request for OLD.
  app::session().order_id = "OLD";
  // The empty token shows up as an empty `sign=` in the order request.
  app::session().session_token = Text();  // a later login gave no token

  MessageBoxCatcher boxes;
  // The third reply, to the order request, has no markers: a box appears, both captions lose their
  // values, the order id is cleared, and script entries four and five stay unused.
  click(main, "单选框_日版");
  ASSERT_TRUE(boxes.next());
  EXPECT_EQ(targets(server),
            (std::vector<std::string>{"GET /pay.jsp?uid=u1&pay_id=OLD", "GET /images/alipay.png",
                                      "GET /pay.jsp?uid=u1&price=5&sign="}));
  EXPECT_EQ(caption(main, "标签_指定金额"), QString::fromUtf8("请输入指定金额:元"));
  EXPECT_EQ(caption(main, "标签_PAYID"), QString::fromUtf8("订单编号:"));
  EXPECT_TRUE(app::session().order_id.empty());

  // Three earlier requests plus a picture and an order make five; index 3 being the picture shows
  // that no pay_id request came first, since the order id is empty.
  click(main, "单选框_月版");  // no previous-order request now
  EXPECT_EQ(targets(server).size(), 5u);
  EXPECT_EQ(targets(server)[3], "GET /images/alipay.png");
  EXPECT_EQ(app::session().order_id, Text("C3"));
}

TEST_F(RechargeTest, FailedOrderIsReportedAndInvitesNoPayment) {
  struct Row {
    const char* name;
    test_support::Script failure;  // what the order request meets
    Text shown;
  };
  // Each row is what the second order request meets, with the box text it must produce; for the
  // empty reply the box shows the status text "200 OK".
  const std::vector<Row> rows = {
      {"no reply", {test_support::close_connection()}, ZH("712 服务器未响应!")},
      {"empty reply", {send(test_support::reply("200 OK"))}, "200 OK"},
      {"text without markers", {send(plain(ZH("余额<b>不足")))}, ZH("余额<b>不足")},
      {"session replaced",
       {send(plain(ZH("登陆已失效，请重新登陆")))},
       ZH("登陆已失效，请重新登陆")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts with a fresh MainWindow and its own server, so nothing carries over between
    // rows.
    gui_test::close_all_windows();
    // The first click consumes entries one and two. The second click consumes the cancel, the
    // picture and row.failure. The last picture serves the 微信 click.
    ScriptedServer server({{send(picture())},
                           {send(order("20", "A1"))},
                           {send(plain(ZH("订单已取消")))},
                           {send(picture())},
                           row.failure,
                           {send(picture())}});
    QWidget* main = start(server);
    click(main, "单选框_月版");
    ASSERT_FALSE(control<QLabel>(main, "标签_扫一扫")->isHidden());

    MessageBoxCatcher boxes;
    click(main, "单选框_年版");
    const auto box = boxes.next();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, row.shown);
    EXPECT_TRUE(control<QLabel>(main, "标签_扫一扫")->isHidden());
    EXPECT_FALSE(has_picture(main));
    EXPECT_EQ(caption(main, "标签_指定金额"), QString::fromUtf8("请输入指定金额:元"));
    EXPECT_EQ(caption(main, "标签_PAYID"), QString::fromUtf8("订单编号:"));
    EXPECT_TRUE(app::session().order_id.empty());

    // A channel brings its picture back; the hint waits for an order with a number.
    click(main, "单选框_微信");
    EXPECT_TRUE(has_picture(main));
    EXPECT_TRUE(control<QLabel>(main, "标签_扫一扫")->isHidden());
    // No box may appear within 100 ms after the channel click.
    EXPECT_EQ(boxes.next(100), std::nullopt);
  }
}

TEST_F(RechargeTest, RechargeButtonFetchesThePictureTwiceThenOrders) {
  ScriptedServer server({{send(picture())}, {send(picture())}, {send(order("100", "D4"))}});
  QWidget* main = start(server, /*logged_in=*/false);
  // While logged out this click sends nothing, so only the radio button changes.
  click(main, "单选框_QQ钱包");  // logged out: switches only
  click(main, "单选框_无限版");
  // The id and the token hold characters that must be escaped in a query string: space becomes
  // %20, & becomes %26 and + becomes %2B, as the expected request line shows.
  app::session().account_id = "u 1&x";
  app::session().session_token = "t+k";
  // This click fetches the QQ钱包 picture twice before ordering the 无限版 price of 100.
  click(main, "按钮_充值");
  EXPECT_EQ(targets(server),
            (std::vector<std::string>{"GET /images/qq.png", "GET /images/qq.png",
                                      "GET /pay.jsp?uid=u%201%26x&price=100&sign=t%2Bk"}));
  EXPECT_EQ(caption(main, "标签_PAYID"), QString::fromUtf8("订单编号:D4"));
}

TEST_F(RechargeTest, PicturesThatCannotBeShownLeaveTheBoxEmpty) {
  struct Row {
    const char* name;
    std::string reply;
  };
  // Every row is a reply the box cannot display; the 404 row has no picture at all.
  const std::vector<Row> rows = {
      {"truncated PNG", picture(kPng.substr(0, 40))},
      {"random bytes", picture(std::string("\x13\x37\xfe\x00 not a picture at all", 25))},
      {"100000 x 100000 pixels", picture(kHugePng)},
      {"not found", test_support::reply("404 Not Found")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gui_test::close_all_windows();
    // A good picture first, so the second click has to clear a picture already shown rather than
    // merely fail to add one.
    ScriptedServer server({{send(picture())}, {send(row.reply)}});
    QWidget* main = start(server);
    click(main, "单选框_微信");
    EXPECT_TRUE(has_picture(main));
    click(main, "单选框_QQ钱包");
    EXPECT_FALSE(has_picture(main));
    EXPECT_EQ(targets(server),
              (std::vector<std::string>{"GET /images/weixin.png", "GET /images/qq.png"}));
  }
}

TEST_F(RechargeTest, ClickDuringTheWaitRunsNested) {
  ScriptedServer server({{send(plain(ZH("订单已取消")))},
                         {send(picture())},
                         {send(picture())},
                         {send(order("20", "E5"))}});
  QWidget* main = start(server);
  // A stored order makes the first request the previous-order one, and the singleShot fires during
  // that request.
  app::session().order_id = "A1";
  // Queued while the previous-order request runs, handled at its first dispatch point.
  QTimer::singleShot(0, main,
                     [main] { gui_test::queue_click(control<QWidget>(main, "单选框_微信")); });
  click(main, "单选框_月版");
  // The nested 微信 click fetches weixin.png. The outer chain then refreshes the picture for the
  // channel now checked, which is 微信 again, and orders the 月版 price of 20.
  EXPECT_EQ(targets(server),
            (std::vector<std::string>{"GET /pay.jsp?uid=u1&pay_id=A1", "GET /images/weixin.png",
                                      "GET /images/weixin.png",
                                      "GET /pay.jsp?uid=u1&price=20&sign=tok"}));
  EXPECT_EQ(app::session().order_id, Text("E5"));
}

TEST_F(RechargeTest, ClosingMainWindowDuringAnOrderEndsTheActionQuietly) {
  // No picture entry: with the window gone, no channel is checked, so no picture is requested, yet
  // the order is still placed.
  ScriptedServer server({{send(plain(ZH("订单已取消")))}, {send(order("20", "F6"))}});
  QPointer<QWidget> main = start(server);
  app::session().order_id = "A1";
  // Closed by the window manager while the previous-order request is under way (the request
  // is queued and handled at the request's first dispatch point); the pause, the picture
  // refresh (no window: no checked channel) and the captions then find no window.
  QTimer::singleShot(0, [main] {
    // The QPointer is null if the window was already deleted.
    if (main) gui_test::queue_close(main);
  });
  click(main, "单选框_月版");
  // The window may be deleted or only hidden; either passes.
  EXPECT_TRUE(!main || !main->isVisible());
  EXPECT_EQ(targets(server), (std::vector<std::string>{"GET /pay.jsp?uid=u1&pay_id=A1",
                                                       "GET /pay.jsp?uid=u1&price=20&sign=tok"}));
  EXPECT_EQ(app::session().order_id, Text("F6"));
}

}  // namespace
