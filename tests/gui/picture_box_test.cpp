// The channel picture in 图片框1 (176 x 160), through a click on a channel radio button against
// a scripted server: how a picture is fitted into the box, and a picture body that never ends.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <string>

#include "app/session.h"
#include "app/startup.h"
#include "platform/stack/testing.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/scripted_server.h"

namespace {

using gui_test::control;
using gui_test::open_window;
using test_support::ScriptedServer;
using test_support::send;

// A black-and-white picture of `width` x `height` modules of one pixel, as a QR code is drawn.
QImage modules(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, y, (x * 7 + y * 3) % 5 < 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
  }
  return image;
}

std::string png_of(const QImage& image) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "PNG"));
  return buffer.data().toStdString();
}

std::string picture_reply(const std::string& png) {
  return test_support::reply("200 OK", png, "Content-Type: image/png\r\n");
}

class PictureBoxTest : public gui_test::GuiTest {
 protected:
  QWidget* start(const ScriptedServer& server) {
    app::start({Text("127.0.0.1"), server.port(), server.port()});
    app::session().account_id = "u1";
    return open_window("MainWindow");
  }
  static void click(QWidget* main, const char* name) {
    QTest::mouseClick(control<QAbstractButton>(main, name), Qt::LeftButton);
  }
  static QLabel* box(QWidget* main) { return control<QLabel>(main, "图片框1"); }
};

// A picture that fits is enlarged by the largest whole factor that fits, every module a square
// of pure black or white pixels; one that does not fit is shrunk, aspect kept. Centred.
TEST_F(PictureBoxTest, PicturesFitTheBoxByWholeFactors) {
  struct Row {
    const char* name;
    int width, height;
    int shown_width, shown_height;
    int factor;  // 0: shrunk, smoothly
  };
  const Row rows[] = {
      {"a 41 x 41 QR code at 3x", 41, 41, 123, 123, 3},
      {"80 x 80 doubled to the box's height", 80, 80, 160, 160, 2},
      {"100 x 100 at its own size", 100, 100, 100, 100, 1},
      {"the box's own size", 176, 160, 176, 160, 1},
      {"wider than the box: shrunk", 352, 100, 176, 50, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gui_test::close_all_windows();
    const QImage source = modules(row.width, row.height);
    ScriptedServer server({{send(picture_reply(png_of(source)))}});
    QWidget* main = start(server);
    click(main, "单选框_微信");

    QLabel* label = box(main);
    EXPECT_TRUE(label->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(label->alignment() & Qt::AlignVCenter);
    const QImage shown = label->pixmap().toImage();
    ASSERT_EQ(shown.size(), QSize(row.shown_width, row.shown_height));
    if (row.factor == 0) continue;
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        if (shown.pixel(x, y) != source.pixel(x / row.factor, y / row.factor)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels other than their module's black or white";
  }
}

// At any display scaling (this test runs again with QT_SCALE_FACTOR 1.5 and 2) the factor counts
// screen pixels: a QR code keeps pure black and white modules, painted one pixel to one.
TEST_F(PictureBoxTest, PicturesStaySharpAtTheScreensScaling) {
  const QImage source = modules(41, 41);
  ScriptedServer server({{send(picture_reply(png_of(source)))}});
  QWidget* main = start(server);
  click(main, "单选框_微信");

  QLabel* label = box(main);
  const qreal ratio = label->devicePixelRatioF();
  const QPixmap pixmap = label->pixmap();
  EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
  const QSize room = (QSizeF(label->contentsRect().size()) * ratio).toSize();
  const int factor = std::min(room.width() / 41, room.height() / 41);
  ASSERT_EQ(pixmap.size(), QSize(41, 41) * factor);

  // What the screen shows: the box painted at the screen's ratio.
  QImage painted(label->size() * ratio, QImage::Format_RGB32);
  painted.setDevicePixelRatio(ratio);
  painted.fill(Qt::red);
  label->render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());
  // The picture's place: the pixels the red background no longer shows.
  QRect shown;
  for (int y = 0; y < painted.height(); ++y) {
    for (int x = 0; x < painted.width(); ++x) {
      if (painted.pixel(x, y) != qRgb(255, 0, 0)) shown |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_EQ(shown.size(), pixmap.size()) << "painted one pixel to one screen pixel";
  int wrong = 0;
  for (int y = 0; y < pixmap.height(); ++y) {
    for (int x = 0; x < pixmap.width(); ++x) {
      if (painted.pixel(shown.topLeft() + QPoint(x, y)) != source.pixel(x / factor, y / factor))
        ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "screen pixels other than their module's black or white";
}

// A picture whose body never ends (the limit lowered to 512 KiB): the click returns with the
// box empty, and the next click shows its picture.
TEST_F(PictureBoxTest, EndlessPictureBodyLeavesTheBoxEmpty) {
  const std::size_t previous = platform::stack::testing::set_body_limit(512u << 10);
  const std::string png = png_of(modules(41, 41));
  ScriptedServer server({
      {send(picture_reply(png))},
      {send("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n"),
       test_support::send_endlessly(std::string(4096, 'x'))},
      {send(picture_reply(png))},
  });
  QWidget* main = start(server);
  click(main, "单选框_微信");
  EXPECT_FALSE(box(main)->pixmap().isNull());

  const auto begin = std::chrono::steady_clock::now();
  click(main, "单选框_QQ钱包");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60)) << "hang check";
  EXPECT_TRUE(box(main)->pixmap().isNull());

  click(main, "单选框_支付宝");
  EXPECT_EQ(box(main)->pixmap().size(), QSize(123, 123));
  EXPECT_EQ(server.requests().size(), 3u);
  platform::stack::testing::set_body_limit(previous);
}

}  // namespace
