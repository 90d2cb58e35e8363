// The GUI layer itself: radio groups, texts in CP936, guarded window handles, the message box
// and the event pump.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/literal.h"
#include "platform/codepage/codepage.h"
#include "platform/events/events.h"
#include "platform/gui/gui.h"
#include "tests/gui/gui_test_support.h"
#include "tests/gui/message_box_catcher.h"

namespace {

using gui_test::control;
using gui_test::MessageBoxCatcher;
using platform::gui::ControlKind;
using platform::gui::Window;

platform::gui::WindowDescription test_window_description() {
  // clang-format off
  return {
      .name = "TestWindow",
      .width = 320,
      .height = 240,
      .title = "test",
      .controls = {
          {.name = "a1", .kind = ControlKind::radio_button, .left = 10, .top = 10, .width = 60,
           .height = 20, .caption = "A1", .checked = true},
          {.name = "a2", .kind = ControlKind::radio_button, .left = 80, .top = 10, .width = 60,
           .height = 20, .caption = "A2"},
          {.name = "box", .kind = ControlKind::group_box, .left = 10, .top = 40, .width = 200,
           .height = 40},
          {.name = "b1", .kind = ControlKind::radio_button, .parent = "box", .left = 8, .top = 16,
           .width = 60, .height = 16, .caption = "B1", .checked = true},
          {.name = "b2", .kind = ControlKind::radio_button, .parent = "box", .left = 80, .top = 16,
           .width = 60, .height = 16, .caption = "B2"},
          {.name = "go", .kind = ControlKind::push_button, .left = 10, .top = 90, .width = 80,
           .height = 30, .caption = "Go"},
          {.name = "label", .kind = ControlKind::label, .left = 10, .top = 130, .width = 200,
           .height = 24},
          {.name = "copyable", .kind = ControlKind::label, .left = 220, .top = 130, .width = 90,
           .height = 24, .selectable = true},
          {.name = "edit", .kind = ControlKind::edit_box, .left = 10, .top = 160, .width = 200,
           .height = 24},
      }};
  // clang-format on
}

class PlatformGuiTest : public gui_test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    handle = platform::gui::create_window(test_window_description());
    handle.show();
    widget = gui_test::open_window("TestWindow");
    ASSERT_NE(widget, nullptr);
  }

  Window handle;
  QPointer<QWidget> widget;
};

TEST_F(PlatformGuiTest, RadioButtonsSwitchWithinTheirParentBeforeTheHandlerRuns) {
  std::string seen;  // the checked radios, as the handler found them
  for (const char* radio : {"a1", "a2", "b1", "b2"}) {
    ASSERT_TRUE(handle.on_click(radio, [&] {
      seen.clear();
      for (const char* r : {"a1", "a2", "b1", "b2"}) {
        if (handle.checked(r)) seen += r;
      }
    }));
  }
  const struct {
    const char* click;
    const char* checked;
  } rows[] = {
      {"a2", "a2b1"},
      {"b2", "a2b2"},
      {"b2", "a2b2"},  // an already checked button still reports its click
      {"a1", "a1b2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.click);
    seen = "handler did not run";
    QTest::mouseClick(control(widget, row.click), Qt::LeftButton);
    EXPECT_EQ(seen, row.checked);
  }
  EXPECT_FALSE(handle.checked("go"));
  EXPECT_FALSE(handle.on_click("label", [] {})) << "only buttons are clicked";
  EXPECT_FALSE(handle.on_click("nothing", [] {}));
}

TEST_F(PlatformGuiTest, TextsCrossInCp936) {
  handle.set_caption("label", ZH("订单编号:<b>12</b>").view());
  EXPECT_EQ(control<QLabel>(widget, "label")->text(), QString::fromUtf8("订单编号:<b>12</b>"));
  EXPECT_EQ(Text(handle.text("label")), ZH("订单编号:<b>12</b>"));

  // Chinese comes in through the input method, the rest as keys.
  QInputMethodEvent typed;
  typed.setCommitString(QString::fromUtf8("张三"));
  QCoreApplication::sendEvent(control(widget, "edit"), &typed);
  QTest::keyClicks(control(widget, "edit"), " a&b");
  EXPECT_EQ(Text(handle.text("edit")), ZH("张三 a&b"));

  handle.set_title(ZH("当前账号:张三").view());
  EXPECT_EQ(widget->windowTitle(), QString::fromUtf8("当前账号:张三"));
  EXPECT_EQ(Text(handle.title()), ZH("当前账号:张三"));

  EXPECT_TRUE(handle.visible("label"));
  handle.set_visible("label", false);
  EXPECT_TRUE(control(widget, "label")->isHidden());
  EXPECT_FALSE(handle.visible("label"));
}

void expect_gone(Window& w) {
  EXPECT_FALSE(w.alive());
  EXPECT_FALSE(w.checked("a1"));
  EXPECT_EQ(w.text("edit"), "");
  EXPECT_EQ(w.title(), "");
  EXPECT_FALSE(w.visible("label"));
  EXPECT_FALSE(w.minimised());
  EXPECT_FALSE(w.on_click("go", [] {}));
  w.set_caption("label", "x");
  w.set_title("x");
  w.set_visible("label", true);
  w.show();
  w.bring_to_front();
  w.destroy();
  EXPECT_FALSE(w.alive());
}

TEST_F(PlatformGuiTest, GoneWindowIgnoresEveryOperation) {
  Window never;
  expect_gone(never);

  const struct {
    const char* name;
    std::function<void(QWidget*, Window&)> end;
  } rows[] = {
      {"closed by the user", [](QWidget* w, Window&) { w->windowHandle()->close(); }},
      {"destroyed", [](QWidget*, Window& h) { h.destroy(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Window copy = handle;
    row.end(widget, handle);
    EXPECT_FALSE(widget && widget->isVisible());
    expect_gone(handle);
    expect_gone(copy);
    platform::process_events();
    EXPECT_TRUE(widget.isNull()) << "deleted once events are dispatched";

    handle = platform::gui::create_window(test_window_description());
    handle.show();
    widget = gui_test::open_window("TestWindow");
    ASSERT_NE(widget, nullptr);
  }
}

// A handler may wait in a nested loop while its own window goes away; the window must outlive
// the handler (and Qt's delivery of the click under it) and go once the handler has returned.
TEST_F(PlatformGuiTest, WindowGoneDuringItsOwnHandlerIsDeletedAfterIt) {
  const struct {
    const char* name;
    bool user_closes;  // else the handler destroys its window itself
  } rows[] = {{"closed by the user meanwhile", true}, {"destroyed by the handler", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool alive_after_wait = true;
    bool deleted_during_handler = true;
    QPointer<QWidget> guard = widget;
    handle.on_click("go", [&, w = handle]() mutable {
      if (row.user_closes) {
        QTimer::singleShot(0, guard, [&] { guard->windowHandle()->close(); });
      } else {
        w.destroy();
      }
      platform::process_events();
      platform::process_events();
      alive_after_wait = w.alive();
      w.set_caption("label", "late");
      deleted_during_handler = guard.isNull();
    });
    QTest::mouseClick(control(widget, "go"), Qt::LeftButton);
    EXPECT_FALSE(alive_after_wait);
    EXPECT_FALSE(deleted_during_handler);
    platform::process_events();
    EXPECT_TRUE(guard.isNull());

    handle = platform::gui::create_window(test_window_description());
    handle.show();
    widget = gui_test::open_window("TestWindow");
    ASSERT_NE(widget, nullptr);
  }
}

TEST_F(PlatformGuiTest, EditBoxesTakeOnlyWhatCodePage936Holds) {
  auto* edit = control<QLineEdit>(widget, "edit");
  widget->activateWindow();
  edit->setFocus();
  struct Row {
    const char* name;
    QString typed;  // each character typed, as a keyboard or an input method delivers it
    QString kept;
  };
  const std::vector<Row> rows = {
      {"ASCII and Chinese", QString::fromUtf8("bob中文?x"), QString::fromUtf8("bob中文?x")},
      {"an emoji among them", QString::fromUtf8("bob😀x"), QStringLiteral("bobx")},
      {"a character outside GBK", QString::fromUtf8("a\u0E01b"), QStringLiteral("ab")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    edit->clear();
    for (qsizetype i = 0; i < row.typed.size(); ++i) {
      const qsizetype n = row.typed[i].isHighSurrogate() ? 2 : 1;
      QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, row.typed.mid(i, n));
      QCoreApplication::sendEvent(edit, &key);
      i += n - 1;
    }
    EXPECT_EQ(edit->text(), row.kept);
  }

  // An input method's commit, and pastes: a paste with a character the code page lacks is
  // refused whole.
  edit->clear();
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("密码"));
  QCoreApplication::sendEvent(edit, &commit);
  EXPECT_EQ(handle.text("edit"), ZH("密码").bytes());
  QGuiApplication::clipboard()->setText(QString::fromUtf8("🙂x"));
  edit->paste();
  EXPECT_EQ(edit->text(), QString::fromUtf8("密码"));
  QGuiApplication::clipboard()->setText(QString::fromUtf8("，好"));
  edit->paste();
  EXPECT_EQ(edit->text(), QString::fromUtf8("密码，好"));
}

TEST_F(PlatformGuiTest, SelectableLabelsCopyTheirCaption) {
  handle.set_caption("copyable", "A1-42");
  auto* copyable = control<QLabel>(widget, "copyable");
  EXPECT_EQ(copyable->textInteractionFlags(),
            Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  EXPECT_FALSE(control<QLabel>(widget, "label")->textInteractionFlags() &
               Qt::TextSelectableByMouse);
  widget->activateWindow();
  copyable->setFocus();
  QTest::keyClick(copyable, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(copyable, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("A1-42"));
}

TEST_F(PlatformGuiTest, MessageBoxShowsItsTextAsItIsAndReturnsWhenClosed) {
  const Text texts[] = {Text(""), ZH("登陆成功"), ZH("<b>￥5</b> & <i>x</i>\r\n第二行"),
                        Text("CR\rLF\nCR LF\r\n\r\ntab\there\n")};
  for (const Text& text : texts) {
    SCOPED_TRACE(text.bytes());
    MessageBoxCatcher boxes;
    platform::gui::message_box(text.view());
    EXPECT_EQ(boxes.closed(), 1) << "returns once the box is closed";
    const auto box = boxes.next(0);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, ZH("信息："));
    EXPECT_EQ(box->text, text);
    EXPECT_TRUE(box->plain_text);
    EXPECT_TRUE(box->application_modal);
    EXPECT_FALSE(box->has_owner);
    EXPECT_EQ(box->buttons, std::vector<QDialogButtonBox::StandardButton>{QDialogButtonBox::Ok});
    EXPECT_EQ(box->ok_text, QString::fromUtf8("确定"));
  }
}

// A screen reader reads the text as the box opens: the box's accessible description is the
// text, or its first 4000 characters when it is longer (cut between two characters, before the
// box holds the whole text).
TEST_F(PlatformGuiTest, MessageBoxTextIsItsAccessibleDescription) {
  std::string chinese, euro, lines;
  while (chinese.size() < (1u << 20)) chinese += ZH("服务器内部错误，请稍后再试。").bytes();
  while (euro.size() < 9000) euro += ZH("€中€€文").bytes();
  for (int i = 1; lines.size() < 9000; ++i) lines += "line " + std::to_string(i) + "\r\n";
  struct Row {
    const char* name;
    Text text;
    bool whole;  // the description holds the whole text
  };
  const std::vector<Row> rows = {
      {"short", ZH("登陆成功"), true},
      {"empty", Text(""), true},
      {"lines", Text("CR\rLF\nCR LF\r\n"), true},
      {"1 MB of Chinese", Text(chinese), false},
      {"euro signs and Chinese", Text(euro), false},
      {"many lines", Text(lines), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MessageBoxCatcher boxes;
    platform::gui::message_box(row.text.view());
    const auto box = boxes.next(0);
    ASSERT_TRUE(box.has_value());
    const std::u16string whole = platform::codepage::cp936_to_utf16(row.text.view());
    const std::u16string description(
        reinterpret_cast<const char16_t*>(box->accessible_description.utf16()),
        static_cast<std::size_t>(box->accessible_description.size()));
    if (row.whole) {
      EXPECT_EQ(description, whole);
    } else {
      EXPECT_EQ(description.size(), 4000u);
      EXPECT_TRUE(whole.starts_with(description)) << "the text's first characters";
    }
  }
}

// Any text fits the screen: the box stays within the available area, its OK button shows, a
// long text scrolls (never sideways) and all of it can be copied out; a short one shows whole. A
// large one appears with its first part only, cut between two characters: the copy taken as the
// box appears joins that part to the rest, so a character cut in two shows there.
TEST_F(PlatformGuiTest, MessageBoxFitsAnyTextOnTheScreen) {
  std::string page;  // about 1 MB of an HTML error page, in lines
  for (int i = 0; page.size() < (1u << 20); ++i) {
    page += ZH("<tr><td>第").bytes() + std::to_string(i) + ZH("行</td><td>服务器错误").bytes() +
            " 500 Internal Server Error</td></tr>\r\n";
  }
  std::string one_line;  // 1 MB without a line end: letters, then Chinese
  while (one_line.size() < (1u << 19)) one_line += "abcdefghijklmnopqrstuvwxyz0123456789";
  while (one_line.size() < (1u << 20)) one_line += ZH("服务器内部错误").bytes();
  // Without a byte below 0x40 (every byte of a double-byte character is 0x40 or more), and with
  // the euro sign, the one byte of 0x80 or more that stands alone (80 D6 D0 is "€中").
  std::string chinese, euro;
  while (chinese.size() < (1u << 20)) chinese += ZH("服务器内部错误，请稍后再试。").bytes();
  while (euro.size() < (1u << 20)) euro += ZH("€中€€文").bytes();
  // A pair the code page leaves unassigned (A2 AB): the converter reads its lead byte alone and
  // the trail byte with the byte after it, so every pair after it is read shifted by one.
  std::string shifted = "\xA2\xAB";
  while (shifted.size() < (1u << 16)) shifted += ZH("中").bytes();
  std::string lines_300;
  for (int i = 1; i <= 300; ++i) lines_300 += "line " + std::to_string(i) + "\n";
  std::string html_4k = "<html><head><title>500</title></head><body>";
  while (html_4k.size() < 4096) html_4k += "<p>Internal Server Error: the request failed.</p>\n";
  html_4k += "</body></html>";

  struct Row {
    const char* name;
    Text text;
    bool scrolls;
    bool in_pieces;  // appears with a first part of about 16 KB
  };
  const std::vector<Row> rows = {
      {"1 MB reply in lines", Text(page), true, true},
      {"1 MB on one line", Text(one_line), true, true},
      {"1 MB of Chinese alone", Text(chinese), true, true},
      {"1 MB of euro signs and Chinese", Text(euro), true, true},
      {"an unassigned pair shifts the rest", Text(shifted), true, false},
      {"300 lines", Text(lines_300), true, false},
      {"4 KB HTML page", Text(html_4k), true, false},
      {"short", ZH("登陆成功"), false, false},
      {"empty", Text(""), false, false},
  };
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QRect box_rect, ok_rect;
    int title_width = 0;
    bool ok_visible = false;
    int vertical_range = -1, horizontal_range = -1;
    MessageBoxCatcher boxes([&](QDialog& box) {
      box_rect = box.frameGeometry();
      title_width = box.fontMetrics().horizontalAdvance(box.windowTitle());
      auto* ok = box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      ok_visible = ok->isVisible();
      ok_rect = QRect(ok->mapTo(&box, QPoint(0, 0)), ok->size());
      auto* area = box.findChild<QPlainTextEdit*>();
      vertical_range = area->verticalScrollBar()->maximum();
      horizontal_range = area->horizontalScrollBar()->maximum();
    });
    platform::gui::message_box(row.text.view());
    const auto box = boxes.next(0);
    ASSERT_TRUE(box.has_value());
    // The whole text, as the code page reads it (what it cannot read becomes "?" on the way
    // back; every other row reads back byte for byte).
    const std::string whole =
        platform::codepage::utf16_to_cp936(platform::codepage::cp936_to_utf16(row.text.view()));
    EXPECT_TRUE(box->text == Text(whole)) << "the whole text, as it is";
    if (row.in_pieces) {
      EXPECT_LT(box->characters_at_show, 20000) << "appears with its first part, not the whole";
    }
    EXPECT_TRUE(screen.contains(box_rect)) << "within the screen";
    EXPECT_GE(box_rect.width(), title_width + 100) << "room for the title and its buttons";
    EXPECT_TRUE(ok_visible);
    EXPECT_TRUE(QRect(QPoint(0, 0), box_rect.size()).contains(ok_rect)) << "OK inside the box";
    EXPECT_EQ(vertical_range > 0, row.scrolls);
    EXPECT_EQ(horizontal_range, 0) << "long lines wrap";
  }
}

TEST_F(PlatformGuiTest, QtTextsAreChinese) {
  QLineEdit edit;
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_EQ(menu->actions().first()->text().section(u'\t', 0, 0), QString::fromUtf8("撤消(&U)"));
}

TEST_F(PlatformGuiTest, ProcessEventsDispatchesPendingEventsAndDeletions) {
  bool dispatched = false;
  QTimer::singleShot(0, widget, [&] { dispatched = true; });
  QPointer<QObject> doomed = new QObject;
  doomed->deleteLater();
  platform::process_events();
  EXPECT_TRUE(dispatched);
  EXPECT_TRUE(doomed.isNull());
}

}  // namespace
