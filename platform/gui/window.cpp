// The window builder: form windows made from their window descriptions, their controls reached
// by form name, and when a closed window may be deleted.
#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <QWidget>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gui/form_windows.h"
#include "platform/gui/gui.h"
#include "platform/gui/qt_text.h"
#include "platform/gui/window_manager.h"
#include "platform/picture/picture.h"

namespace platform::gui {
namespace {

// A closed window must not be deleted while one of our click handlers runs: the handler (and
// Qt's delivery of the click under it) may belong to that very window and resume after a nested
// event loop. Windows closed meanwhile wait here until the outermost handler has returned, then
// go through Qt's ordinary deferred deletion.
int handler_depth = 0;
std::vector<QPointer<QWidget>>& graveyard() {
  static std::vector<QPointer<QWidget>> windows;
  return windows;
}

void retire(QWidget* window) {
  if (handler_depth == 0) {
    window->deleteLater();
  } else {
    graveyard().emplace_back(window);
  }
}

class HandlerScope {
 public:
  HandlerScope() { ++handler_depth; }
  ~HandlerScope() {
    if (--handler_depth > 0) return;
    for (QPointer<QWidget>& window : graveyard()) {
      if (window) window->deleteLater();
    }
    graveyard().clear();
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
};

class FormWindow : public QWidget {
 public:
  explicit FormWindow(bool escape_closes) : escape_closes_(escape_closes) {}

  bool gone() const { return gone_; }
  bool escape_closes() const { return escape_closes_; }
  void set_default_button(QPushButton* button) { default_button_ = button; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    if (!gone_) {
      gone_ = true;
      retire(this);
    }
  }

  // Keys that no control took: Return and Enter press the default button, Escape closes the
  // window when it was made to (WindowDescription::escape_closes).
  void keyPressEvent(QKeyEvent* event) override {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool plain = mods == Qt::NoModifier || mods == Qt::KeypadModifier;
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && plain && default_button_ &&
        default_button_->isVisible()) {
      if (default_button_->isEnabled()) default_button_->click();
      return;
    }
    if (key == Qt::Key_Escape && mods == Qt::NoModifier && escape_closes_) {
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }

  // Qt writes its own frame hints, and the program's name for an empty title, whenever it makes
  // the native window or sets the title; what the window manager reads is put right after it.
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WinIdChange) window_manager::offer_fixed_frame(this);
    if ((event->type() == QEvent::WinIdChange || event->type() == QEvent::WindowTitleChange) &&
        windowTitle().isEmpty()) {
      window_manager::clear_title(this);
    }
    return handled;
  }

 private:
  bool escape_closes_;
  bool gone_ = false;
  QPointer<QPushButton> default_button_;
};

// Every edit box takes only text that code page 936 holds: a character it lacks is refused as it
// is typed, pasted or committed by an input method (the whole paste then), so that no two
// different inputs reach the program as the same bytes.
class CodePageValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    const std::u16string_view units(reinterpret_cast<const char16_t*>(input.utf16()),
                                    static_cast<std::size_t>(input.size()));
    return codepage::cp936_holds(units) ? Acceptable : Invalid;
  }
};

// Screen readers meet a form window as a frame (as they do a main window), not as a filler
// panel.
QAccessibleInterface* form_window_accessible(const QString&, QObject* object) {
  if (auto* window = dynamic_cast<FormWindow*>(object)) {
    return new QAccessibleWidget(window, QAccessible::Window);
  }
  return nullptr;
}

QWidget* make_control(const ControlDescription& description, QWidget* parent) {
  const QString caption = to_qstring(description.caption);
  switch (description.kind) {
    case ControlKind::push_button: {
      auto* button = new QPushButton(caption, parent);
      button->setAutoDefault(true);  // Return presses the focused button
      button->setDefault(description.default_button);
      return button;
    }
    case ControlKind::radio_button:
      return new QRadioButton(caption, parent);  // grouped and checked once all exist
    case ControlKind::group_box:
      return new QGroupBox(caption, parent);
    case ControlKind::label: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      label->setText(caption);
      if (description.selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      }
      return label;
    }
    case ControlKind::edit_box: {
      auto* edit = new QLineEdit(caption, parent);
      edit->setMaxLength(std::numeric_limits<int>::max());
      edit->setValidator(new CodePageValidator(edit));
      return edit;
    }
    case ControlKind::picture_box: {
      auto* picture = new QLabel(parent);
      picture->setAlignment(Qt::AlignCenter);
      return picture;
    }
  }
  return new QWidget(parent);
}

// Radio buttons with the same parent form one explicit exclusive group, so that Qt's implicit
// groups (which reach into group boxes) play no part. Tab reaches a group at its checked button
// only; Qt keeps that so whenever a button of the group takes the focus.
void group_radio_buttons(QWidget* window,
                         const std::vector<std::pair<QRadioButton*, bool>>& radios) {
  std::map<QWidget*, QButtonGroup*> groups;
  for (const auto& [radio, checked] : radios) {
    QButtonGroup*& group = groups[radio->parentWidget()];
    if (!group) group = new QButtonGroup(window);
    group->addButton(radio);
    if (checked) radio->setChecked(true);
  }
  for (const auto& [parent, group] : groups) {
    QAbstractButton* tab_stop = group->checkedButton();
    if (!tab_stop) tab_stop = group->buttons().value(0);
    for (QAbstractButton* button : group->buttons()) {
      const Qt::FocusPolicy policy = button->focusPolicy();
      button->setFocusPolicy(button == tab_stop ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                                : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
  }
}

constexpr QMargins kNominalFrame(kFrameBorder, kTitleBarHeight, kFrameBorder, kFrameBorder);

// Sizes the client area to the outer size less the nominal frame, and asks the window manager for
// its frame, whose answer comes while the controls are made. The nominal size is set first, so
// that the native window is made with size hints that already hold it.
void size_and_ask_frame(QWidget* window, QSize outer) {
  window->setFixedSize(outer.shrunkBy(kNominalFrame));
  window_manager::ask_frame_extents(window);
}

// Sizes the client area to the outer size less the frame, and centres the outer rectangle on the
// screen: the frame the window manager reports where one does, else the nominal frame.
void place(QWidget* window, QSize outer) {
  const std::optional<QMargins> reported = window_manager::frame_extents(window);
  if (reported) window->setFixedSize(outer.shrunkBy(*reported));
  window_manager::centre(window, reported.value_or(kNominalFrame), reported.has_value());
}

}  // namespace

namespace detail {
struct WindowState {
  QPointer<FormWindow> window;
  std::map<std::string, QPointer<QWidget>, std::less<>> controls;

  FormWindow* live() const { return window && !window->gone() ? window.data() : nullptr; }
  QWidget* control(std::string_view name) const {
    if (!live()) return nullptr;
    const auto it = controls.find(name);
    return it == controls.end() ? nullptr : it->second.data();
  }
};
}  // namespace detail

bool Window::alive() const {
  return state_ && state_->live();
}

bool Window::on_click(std::string_view control, std::function<void()> handler) {
  auto* button = qobject_cast<QAbstractButton*>(state_ ? state_->control(control) : nullptr);
  if (!button || !handler) return false;
  // `clicked` comes after a radio button's automatic switch.
  QObject::connect(button, &QAbstractButton::clicked, button, [handler = std::move(handler)] {
    HandlerScope scope;
    const auto run = handler;  // outlives the connection should the handler drop it
    run();
  });
  return true;
}

bool Window::checked(std::string_view control) const {
  auto* radio = qobject_cast<QRadioButton*>(state_ ? state_->control(control) : nullptr);
  return radio && radio->isChecked();
}

std::string Window::text(std::string_view control) const {
  QWidget* widget = state_ ? state_->control(control) : nullptr;
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return from_qstring(edit->text());
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return from_qstring(button->text());
  if (auto* label = qobject_cast<QLabel*>(widget)) return from_qstring(label->text());
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return from_qstring(group->title());
  return {};
}

bool Window::visible(std::string_view control) const {
  QWidget* widget = state_ ? state_->control(control) : nullptr;
  return widget && !widget->isHidden();
}

std::string Window::title() const {
  FormWindow* window = state_ ? state_->live() : nullptr;
  return window ? from_qstring(window->windowTitle()) : std::string();
}

void Window::set_caption(std::string_view control, std::string_view caption) {
  QWidget* widget = state_ ? state_->control(control) : nullptr;
  if (!widget) return;
  const QString text = to_qstring(caption);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  }
}

void Window::set_visible(std::string_view control, bool visible) {
  if (QWidget* widget = state_ ? state_->control(control) : nullptr) widget->setVisible(visible);
}

void Window::set_picture(std::string_view control, std::string_view bytes) {
  auto* box = qobject_cast<QLabel*>(state_ ? state_->control(control) : nullptr);
  if (!box) return;
  std::optional<platform::picture::Image> image =
      platform::picture::decode_png(bytes, platform::picture::PixelLayout::argb32_premultiplied);
  if (!image) {
    box->clear();
    return;
  }
  // The pixmap made from the QImage may go on sharing its pixels, so the QImage takes the
  // decoded pixels over and frees them with its last copy (no second copy of a large picture).
  using Pixels = std::vector<std::uint8_t>;
  auto pixels = std::make_unique<Pixels>(std::move(image->pixels));
  QImage picture(
      pixels->data(), image->width, image->height, image->width * 4,
      QImage::Format_ARGB32_Premultiplied, [](void* p) { delete static_cast<Pixels*>(p); },
      pixels.get());
  if (picture.isNull()) {
    box->clear();
    return;
  }
  pixels.release();  // `picture` owns them now
  // A QR code must keep hard module edges: a picture that fits is enlarged by the largest whole
  // factor that still fits (pixels repeated, none blended), or shown at its own size; only one
  // larger than the box is shrunk, smoothly, aspect kept. Either way it stands in the centre.
  // The factor counts screen pixels: at a display scaling of 1.5 or 2 the pixmap carries that
  // ratio and is painted one pixel to one screen pixel, never smoothed by the scaling.
  const qreal ratio = box->devicePixelRatioF();
  QPixmap pixmap = QPixmap::fromImage(std::move(picture));
  const QSize room = (QSizeF(box->contentsRect().size()) * ratio).toSize();
  if (pixmap.width() > room.width() || pixmap.height() > room.height()) {
    pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  } else if (const int factor =
                 qMin(room.width() / pixmap.width(), room.height() / pixmap.height());
             factor > 1) {
    pixmap = pixmap.scaled(pixmap.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  pixmap.setDevicePixelRatio(ratio);
  box->setAlignment(Qt::AlignCenter);
  box->setPixmap(pixmap);
}

void Window::set_title(std::string_view title) {
  if (FormWindow* window = state_ ? state_->live() : nullptr) {
    window->setWindowTitle(to_qstring(title));
  }
}

void Window::show() {
  if (FormWindow* window = state_ ? state_->live() : nullptr) {
    window->show();
    window->raise();
    window->activateWindow();
  }
}

void Window::bring_to_front() {
  if (FormWindow* window = state_ ? state_->live() : nullptr) {
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
  }
}

bool Window::minimised() const {
  FormWindow* window = state_ ? state_->live() : nullptr;
  return window && window->isMinimized();
}

void Window::destroy() {
  if (FormWindow* window = state_ ? state_->live() : nullptr) window->close();
}

Window create_window(const WindowDescription& description) {
  if (!gui_exists()) return Window();
  auto state = std::make_shared<detail::WindowState>();
  // Owned by Qt's deferred deletion once closed.
  auto* window = new FormWindow(description.escape_closes);
  state->window = window;
  window->setObjectName(to_qstring(description.name));
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint);
  window->setWindowTitle(to_qstring(description.title));
  if (!description.accessible_name.empty())
    window->setAccessibleName(to_qstring(description.accessible_name));
  size_and_ask_frame(window, QSize(description.width, description.height));

  // Made in the order of the table, which is also the order Tab visits them in.
  std::vector<std::pair<QRadioButton*, bool>> radios;
  for (const ControlDescription& c : description.controls) {
    QWidget* parent = window;
    if (!c.parent.empty()) {
      const auto it = state->controls.find(c.parent);
      if (it != state->controls.end() && qobject_cast<QGroupBox*>(it->second.data())) {
        parent = it->second.data();
      }
    }
    QWidget* control = make_control(c, parent);
    control->setObjectName(to_qstring(c.name));
    control->setGeometry(c.left, c.top, c.width, c.height);
    if (c.hidden) control->hide();
    if (!c.accessible_name.empty()) control->setAccessibleName(to_qstring(c.accessible_name));
    if (auto* radio = qobject_cast<QRadioButton*>(control)) radios.emplace_back(radio, c.checked);
    if (auto* button = qobject_cast<QPushButton*>(control); button && c.default_button) {
      window->set_default_button(button);
    }
    state->controls.emplace(c.name, control);
  }
  group_radio_buttons(window, radios);
  for (const ControlDescription& c : description.controls) {
    if (c.names.empty()) continue;
    auto* label = qobject_cast<QLabel*>(state->control(c.name));
    if (label) label->setBuddy(state->control(c.names));
  }

  place(window, QSize(description.width, description.height));
  return Window(std::move(state));
}

namespace detail {

void install_form_window_accessibility() {
  static const bool installed = (QAccessible::installFactory(form_window_accessible), true);
  (void)installed;
}

bool closes_on_escape(const QWindow* window) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowHandle() != window) continue;
    auto* form = dynamic_cast<FormWindow*>(widget);
    return form && form->escape_closes() && !form->gone();
  }
  return false;
}

void forget_retired_windows() {
  graveyard().clear();
}

}  // namespace detail

}  // namespace platform::gui
