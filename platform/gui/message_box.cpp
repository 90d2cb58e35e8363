// The message box: a small dialog whose text area fits any text on the screen.
//
// A text of a megabyte would take seconds to lay out at once, and a single line of it longer
// still, so the text goes into the area in pieces (the first before the box shows, the rest while
// its loop is idle), and a long line is laid out in blocks of at most kBlockChars characters that
// wrap on like one line. Copying maps the selection back to the text itself, so the extra block
// breaks, and the line ends the area shows as its own, never reach the clipboard.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/events/events.h"
#include "platform/gui/gui.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/window_manager.h"

namespace platform::gui {
namespace {

constexpr qsizetype kBlockChars = 4096;         // the longest run laid out as one block
constexpr std::size_t kFirstPiece = 16 * 1024;  // bytes shown before the box appears
constexpr std::size_t kLaterPiece = 64 * 1024;  // bytes added each time the box is idle
// The box's accessible description, which a screen reader reads as the box opens: the text's
// first characters, at most this many UTF-16 units. The first piece always holds them (every
// character takes at most two bytes).
constexpr qsizetype kDescriptionChars = 4000;
static_assert(kDescriptionChars <= static_cast<qsizetype>(kFirstPiece / 2));
constexpr int kLargestAreaWidth = 640;
constexpr int kLargestAreaHeight = 440;
// Room the window manager's title bar needs beside the title: the window menu and the buttons.
constexpr int kTitleBarRoom = 160;

// A read-only, selectable area over a CP936 text of any size.
class TextArea : public QPlainTextEdit {
 public:
  explicit TextArea(std::string_view cp936, QWidget* parent)
      : QPlainTextEdit(parent), bytes_(cp936) {
    setObjectName(QStringLiteral("message_text"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    document()->setUndoRedoEnabled(false);
    origins_.push_back(0);
    add_piece(kFirstPiece);
    if (!complete()) {
      connect(&filler_, &QTimer::timeout, this, [this] {
        add_piece(kLaterPiece);
        if (complete()) filler_.stop();
      });
      filler_.start(0);
    }
  }

  bool complete() const { return converted_ == bytes_.size(); }

  // The first `most` UTF-16 units of the text so far, or fewer: cut between characters, never
  // between the two halves of a surrogate pair.
  QString opening(qsizetype most) const {
    qsizetype length = std::min(most, text_.size());
    if (length < text_.size() && length > 0 && text_[length - 1].isHighSurrogate()) --length;
    return text_.left(length);
  }

  // The size that shows the text (from its first part) within `largest`, and never narrower
  // than `narrowest`.
  QSize fitting_size(QSize narrowest, QSize largest) {
    const int frame = 2 * frameWidth();
    const int margin = 2 * static_cast<int>(document()->documentMargin());
    const int scroll_bar = verticalScrollBar()->sizeHint().width();
    const QFontMetrics metrics(font());
    const int lines_shown = largest.height() / std::max(1, metrics.lineSpacing()) + 1;

    int widest = 0;
    int blocks = 0;
    for (QTextBlock b = document()->begin(); b.isValid() && blocks < lines_shown;
         b = b.next(), ++blocks) {
      widest = std::max(widest, metrics.horizontalAdvance(b.text()));
      if (widest + frame + margin >= largest.width()) break;
    }
    // A cursor's width beside the widest line, so that it does not wrap.
    const int width =
        std::clamp(widest + frame + margin + cursorWidth(), narrowest.width(), largest.width());

    // Laid out at that width (the area is not shown yet, so it hears of its size only now).
    resize(width, largest.height());
    QResizeEvent resized(size(), QSize());
    QCoreApplication::sendEvent(this, &resized);
    qreal height = margin;
    bool all_shown = complete();
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
      height += blockBoundingRect(b).height();
      if (height + frame > largest.height()) {
        all_shown = false;
        break;
      }
    }
    if (!all_shown) {
      // Scrolls: the widest line keeps its room beside the scroll bar.
      return QSize(std::min(width + scroll_bar, largest.width()), largest.height());
    }
    return QSize(width, std::max(narrowest.height(), static_cast<int>(height) + frame + 1));
  }

 protected:
  QMimeData* createMimeDataFromSelection() const override {
    const QTextCursor cursor = textCursor();
    const qsizetype from = origin(cursor.selectionStart());
    const bool to_end = cursor.selectionEnd() >= document()->characterCount() - 1;
    const qsizetype to = to_end ? text_.size() : origin(cursor.selectionEnd());
    QString selected = text_.mid(from, to - from);
    // A selection that reaches the end takes what the area does not hold yet.
    if (to_end && !complete()) selected += to_qstring(std::string_view(bytes_).substr(converted_));
    auto* data = new QMimeData;
    data->setText(selected);
    return data;
  }

 private:
  // The offset in `text_` of a position in the document.
  qsizetype origin(int position) const {
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid()) return text_.size();
    return origins_[static_cast<std::size_t>(block.blockNumber())] + (position - block.position());
  }

  // Converts the next `at_least` bytes or a few more, ending on a character boundary, and adds
  // them to the area. The piece must convert exactly as it does inside the whole text:
  // - it ends where a character ends as the converter reads it
  //   (platform::bytes::is_converter_pair; the rule for searching, is_lead, pairs 80 too);
  // - that holds only while the converter reads the same characters, so a piece whose conversion
  //   shows a replacement (a malformed pair, or one the code page leaves unassigned, after which
  //   the converter reads the trail byte afresh) ends instead just after a byte below 0x80, which
  //   never starts a double-byte character, or at the end of the text.
  // Example: in 80 D6 D0 ("€中") the piece may end after 80 or after D0, never after D6.
  void add_piece(std::size_t at_least) {
    const auto byte = [this](std::size_t i) { return static_cast<unsigned char>(bytes_[i]); };
    const std::size_t wanted = std::min(bytes_.size(), converted_ + at_least);
    std::size_t end = converted_;
    while (end < wanted) {
      const bool pair =
          end + 1 < bytes_.size() && platform::bytes::is_converter_pair(byte(end), byte(end + 1));
      end += pair ? 2 : 1;
    }
    QString piece = to_qstring(std::string_view(bytes_).substr(converted_, end - converted_));
    if (end < bytes_.size() && byte(end - 1) >= 0x80 &&
        piece.contains(QChar::ReplacementCharacter)) {
      while (end < bytes_.size() && byte(end - 1) >= 0x80) ++end;
      piece = to_qstring(std::string_view(bytes_).substr(converted_, end - converted_));
    }
    converted_ = end;

    // The piece as the area shows it: CR LF, LF and CR each end a block, and a long line goes
    // on in a new block every kBlockChars characters (never between the two halves of a
    // surrogate pair). `origins_` records where in the text each block starts.
    QString shown;
    shown.reserve(piece.size() + piece.size() / kBlockChars + 1);
    const qsizetype base = text_.size();
    for (qsizetype i = 0; i < piece.size(); ++i) {
      const QChar c = piece[i];
      const qsizetype at = base + i;
      if (c == u'\n' && after_cr_) {
        after_cr_ = false;
        origins_.back() = at + 1;
        continue;
      }
      after_cr_ = c == u'\r';
      if (c == u'\n' || c == u'\r') {
        shown.append(u'\n');
        origins_.push_back(at + 1);
        block_length_ = 0;
        continue;
      }
      if (block_length_ >= kBlockChars && !c.isLowSurrogate()) {
        shown.append(u'\n');
        origins_.push_back(at);
        block_length_ = 0;
      }
      shown.append(c);
      ++block_length_;
    }
    text_.append(piece);

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
  }

  std::string bytes_;          // the whole text, CP936
  std::size_t converted_ = 0;  // bytes of it in the area so far
  QString text_;               // those bytes as UTF-16
  std::vector<qsizetype> origins_;
  qsizetype block_length_ = 0;  // characters in the last block so far
  bool after_cr_ = false;       // the last character so far is CR
  QTimer filler_;
};

class MessageDialog : public QDialog {
 public:
  explicit MessageDialog(std::string_view text) {
    setObjectName(QStringLiteral("message_box"));
    setWindowTitle(QString::fromUtf8("信息："));
    setWindowModality(Qt::ApplicationModal);
    auto* area = new TextArea(text, this);
    area->setAccessibleName(windowTitle());
    // Read out as the box opens, as a screen reader does for a standard message box.
    setAccessibleDescription(area->opening(kDescriptionChars));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(area);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Within the screen's available area, with room left for the frame; at least as wide as the
    // title bar needs.
    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 800, 600);
    const QMargins around = layout->contentsMargins();
    const int beside = around.left() + around.right();
    const int below =
        around.top() + around.bottom() + layout->spacing() + buttons->sizeHint().height();
    constexpr int kFrameRoom = 64;
    const QSize largest(std::min(kLargestAreaWidth, screen.width() - beside - kFrameRoom),
                        std::min(kLargestAreaHeight, screen.height() - below - kFrameRoom));
    const int title_width = fontMetrics().horizontalAdvance(windowTitle()) + kTitleBarRoom;
    const QSize narrowest(std::min(title_width - beside, largest.width()), 0);
    area->setFixedSize(area->fitting_size(narrowest, largest));
    ok->setFocus();

    // Centred on the screen by its outer size, the frame the window manager reports included.
    adjustSize();
    const std::optional<QMargins> frame = window_manager::frame_extents(this);
    window_manager::centre(this, frame.value_or(QMargins()), frame.has_value());
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
  }
};

// Screen readers meet the box as an alert, as they do a standard message box.
QAccessibleInterface* message_box_accessible(const QString&, QObject* object) {
  if (auto* dialog = dynamic_cast<MessageDialog*>(object)) {
    return new QAccessibleWidget(dialog, QAccessible::AlertMessage);
  }
  return nullptr;
}

// While a busy cursor is up (the box shows from a handler that runs inside a request), the box
// has the ordinary one.
class OrdinaryCursor {
 public:
  OrdinaryCursor() : pushed_(QApplication::overrideCursor() != nullptr) {
    if (pushed_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~OrdinaryCursor() {
    if (pushed_) QApplication::restoreOverrideCursor();
  }
  OrdinaryCursor(const OrdinaryCursor&) = delete;
  OrdinaryCursor& operator=(const OrdinaryCursor&) = delete;

 private:
  bool pushed_;
};

}  // namespace

void message_box(std::string_view text) {
  // A box for a program whose last window has closed would keep it alive for nobody.
  if (!gui_exists() || platform::quit_requested()) return;
  static const bool factory_installed = (QAccessible::installFactory(message_box_accessible), true);
  (void)factory_installed;
  OrdinaryCursor cursor;
  // The window that had the focus gets it back when the box closes: not every window system
  // (Wayland) hands it back by itself, and keys typed next belong to that window.
  const QPointer<QWidget> active = QApplication::activeWindow();
  {
    MessageDialog box(text);
    box.exec();
  }
  if (active && active->isVisible()) active->activateWindow();
}

}  // namespace platform::gui
