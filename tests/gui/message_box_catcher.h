// Observes the message boxes the program shows and closes them the way a user would.
//
//   MessageBoxCatcher boxes;
//   QTest::mouseClick(login_button, Qt::LeftButton);  // the handler shows a box and waits
//   std::optional<MessageBoxCatcher::Box> box = boxes.next();
//   EXPECT_EQ(box->text, ZH("登陆成功"));
//
// While the catcher lives, every message box that is shown is recorded and then closed by a
// click on its OK button from inside the box's own modal loop, so the code that showed it goes
// on. Create the catcher before the action that shows the box.
//
// The box's text is read the way a user takes it out: select all in its text area and copy.
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/codepage/codepage.h"

namespace gui_test {

class MessageBoxCatcher : public QObject {
 public:
  struct Box {
    Text title;  // CP936 bytes, as the program's texts
    Text text;
    bool plain_text = false;         // shown as it is, not as markup
    bool application_modal = false;  // blocks every other window of the program
    bool has_owner = false;
    std::vector<QDialogButtonBox::StandardButton> buttons;
    QString ok_text;
    // What a screen reader reads out as the box appears, besides its title.
    QString accessible_description;
    // Characters in the text area when the box appeared (a large text shows its first part at
    // once and the rest later).
    int characters_at_show = 0;
  };

  // `while_open` runs for every box while it is still open, just before the catcher closes it.
  explicit MessageBoxCatcher(std::function<void(QDialog&)> while_open = {})
      : while_open_(std::move(while_open)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~MessageBoxCatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
  MessageBoxCatcher(const MessageBoxCatcher&) = delete;
  MessageBoxCatcher& operator=(const MessageBoxCatcher&) = delete;

  // The next box not yet returned, once it has been shown and closed; waits up to `timeout_ms`
  // for it, dispatching events. Empty when no further box came.
  std::optional<Box> next(int timeout_ms = 5000) {
    if (!QTest::qWaitFor([this] { return returned_ < closed_; }, timeout_ms)) return std::nullopt;
    return boxes_[returned_++];
  }

  int closed() const { return static_cast<int>(closed_); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* box = qobject_cast<QDialog*>(watched);
    if (!box || box->objectName() != QLatin1String("message_box") || box->property(kSeen).toBool())
      return false;
    box->setProperty(kSeen, true);

    Box seen;
    seen.title = Text(cp936(box->windowTitle()));
    seen.application_modal = box->windowModality() == Qt::ApplicationModal;
    seen.has_owner = box->parentWidget() != nullptr;
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box)) {
      seen.accessible_description = accessible->text(QAccessible::Description);
    }
    auto* area = box->findChild<QPlainTextEdit*>(QStringLiteral("message_text"));
    if (area) {
      seen.plain_text = true;
      seen.characters_at_show = area->document()->characterCount() - 1;
      QGuiApplication::clipboard()->clear();  // copying nothing leaves the clipboard as it was
      area->selectAll();
      area->copy();
      seen.text = Text(cp936(QGuiApplication::clipboard()->text()));
      area->moveCursor(QTextCursor::Start);
    }
    auto* button_box = box->findChild<QDialogButtonBox*>();
    if (button_box) {
      for (QAbstractButton* b : button_box->buttons()) {
        seen.buttons.push_back(button_box->standardButton(b));
      }
      if (QAbstractButton* ok = button_box->button(QDialogButtonBox::Ok)) seen.ok_text = ok->text();
    }
    boxes_.push_back(std::move(seen));

    // Closed from the box's own loop, once it runs.
    QTimer::singleShot(0, box, [this, box, button_box] {
      if (while_open_) while_open_(*box);
      QPointer<QDialog> guard(box);
      if (QAbstractButton* ok = button_box ? button_box->button(QDialogButtonBox::Ok) : nullptr) {
        QTest::mouseClick(ok, Qt::LeftButton);
      }
      if (guard && guard->isVisible()) guard->close();
      ++closed_;
    });
    return false;
  }

 private:
  static constexpr const char* kSeen = "message_box_catcher_seen";

  static std::string cp936(const QString& s) {
    return platform::codepage::utf16_to_cp936(
        {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())});
  }

  std::function<void(QDialog&)> while_open_;
  std::vector<Box> boxes_;
  std::size_t closed_ = 0;
  std::size_t returned_ = 0;
};

}  // namespace gui_test
