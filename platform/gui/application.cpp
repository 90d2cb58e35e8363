// The GUI platform's lifetime: the Qt application, its texts, icon and font, and the pumps that
// platform::process_events, platform::repaint_while_waiting and platform::BusyScope run on it.
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <QWindow>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "platform/events/events.h"
#include "platform/gui/form_windows.h"
#include "platform/gui/gui.h"

namespace platform::gui {
namespace {

// The least time between two rounds of the repaint pump. A waiting loop may call the pump many
// times a millisecond, and a round of events costs more than that is worth. A loop calls it at
// least every 50 ms (the promise of platform::repaint_while_waiting); a call dropped here is at
// most this long after a round, so rounds come at most 50 + 10 ms apart while a loop waits.
constexpr qint64 kRepaintThrottleMs = 10;

bool on_gui_thread() {
  return QCoreApplication::instance() &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool is_user_input(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::NativeGesture:
      return true;
    default:
      return false;
  }
}

// The window system's input as it reaches the program's windows, held back while the program
// only repaints (a request waits) and handed on, in its order, at the next point where the
// program dispatches events. Close requests are not input here: the window manager's close, and
// Escape in a window that closes on it, go through at once.
class InputHold : public QObject {
 public:
  InputHold() {
    QCoreApplication::instance()->installEventFilter(this);
    // Held input goes on at the first round of events that is not a repaint-only one.
    release_timer_.setInterval(0);
    connect(&release_timer_, &QTimer::timeout, this, [this] {
      if (!holding_) release();
    });
  }
  ~InputHold() override { QCoreApplication::instance()->removeEventFilter(this); }
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

  // Holds input while `round` runs.
  template <typename Round>
  void holding(Round round) {
    const bool outer = holding_;
    holding_ = true;
    round();
    holding_ = outer;
  }

  // Hands the held input on, oldest first. A handler that one of them starts may wait and
  // dispatch in turn: the rest then goes on from there, still in order.
  void release() {
    while (!held_.empty() && !holding_) {
      Held next = std::move(held_.front());
      held_.pop_front();
      if (!next.window || !next.window->isVisible()) continue;
      in_delivery_.push_back(next.event.get());
      // notify (not sendEvent) keeps the event spontaneous, as the window system sent it.
      QCoreApplication::instance()->notify(next.window, next.event.get());
      in_delivery_.pop_back();
    }
    if (held_.empty()) release_timer_.stop();
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!receiver->isWindowType() || !is_user_input(event->type())) return false;
    for (const QEvent* delivered : in_delivery_) {
      if (delivered == event) return false;
    }
    auto* window = static_cast<QWindow*>(receiver);
    if (!holding_) {
      release();  // what was held comes first
      return false;
    }
    if (closes_window(window, event)) return false;
    held_.push_back({window, std::unique_ptr<QEvent>(event->clone())});
    release_timer_.start();
    return true;
  }

 private:
  struct Held {
    QPointer<QWindow> window;
    std::unique_ptr<QEvent> event;
  };

  static bool closes_window(const QWindow* window, const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
           detail::closes_on_escape(window);
  }

  bool holding_ = false;
  std::deque<Held> held_;
  std::vector<const QEvent*> in_delivery_;
  QTimer release_timer_;
};

// The program's icon: a PNG of each size, as :/window-icon/<size>x<size>/zentravo.png. Each is
// read as PNG by Qt's own reader, without probing the image format plugins for it.
QIcon window_icon() {
  QIcon icon;
  for (QDirIterator it(QStringLiteral(":/window-icon"), QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();) {
    QImageReader reader(it.next(), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

// Gives the windows the program's icon once the first window is on the screen (its first
// exposure), right after its first paint: the window manager takes the icon as an update, and
// the first window waits neither for the icon's pictures to be decoded nor for the window
// manager to read them.
class IconAfterFirstWindow : public QObject {
 public:
  IconAfterFirstWindow() { QCoreApplication::instance()->installEventFilter(this); }
  ~IconAfterFirstWindow() override { QCoreApplication::instance()->removeEventFilter(this); }
  IconAfterFirstWindow(const IconAfterFirstWindow&) = delete;
  IconAfterFirstWindow& operator=(const IconAfterFirstWindow&) = delete;

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() == QEvent::Expose && receiver->isWindowType() && !posted_) {
      posted_ = true;
      QCoreApplication::instance()->removeEventFilter(this);
      QTimer::singleShot(0, this, [] { QApplication::setWindowIcon(window_icon()); });
    }
    return false;
  }

 private:
  bool posted_ = false;
};

}  // namespace

struct Application::Impl {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QTranslator> qt_texts;
  std::function<void()> previous_pump;
  std::function<void()> previous_repaint_pump;
  std::function<void(bool)> previous_busy_indicator;
  QElapsedTimer since_repaint;
  int busy_depth = 0;  // BusyScopes alive on the GUI thread
  bool busy_cursor_shown = false;
  std::unique_ptr<InputHold> input_hold;
  std::unique_ptr<IconAfterFirstWindow> icon_after_first_window;
  bool running = false;  // run's event loop is on
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  impl_->app = std::make_unique<QApplication>(argc, argv);
  // What a desktop matches the windows with: the installed desktop entry, and the window class
  // (WM_CLASS) that the entry names as StartupWMClass.
  QCoreApplication::setApplicationName(QStringLiteral("zentravo"));
  QGuiApplication::setDesktopFileName(QStringLiteral("example.zentravo.client"));
  impl_->icon_after_first_window = std::make_unique<IconAfterFirstWindow>();
  QApplication::setQuitOnLastWindowClosed(true);
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(12);
  QApplication::setFont(font);

  // Qt's own texts in the language of the program.
  impl_->qt_texts = std::make_unique<QTranslator>();
  if (impl_->qt_texts->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                            QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(impl_->qt_texts.get());
  }
  detail::install_form_window_accessibility();

  // The last window closed while the loop runs: the program is ending, and every wait in the
  // handlers still running gives up, so that the loop can end within moments.
  QObject::connect(impl_->app.get(), &QGuiApplication::lastWindowClosed, impl_->app.get(),
                   [impl = impl_.get()] {
                     if (impl->running) platform::set_quit_requested(true);
                   });

  impl_->input_hold = std::make_unique<InputHold>();
  impl_->previous_pump = set_event_pump([hold = impl_->input_hold.get()] {
    hold->release();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  });
  // A round runs only when the last one is kRepaintThrottleMs old. The busy cursor goes up with
  // the first round of a wait, so that a request too quick to wait for shows none (and costs
  // nothing).
  impl_->previous_repaint_pump = set_repaint_pump([impl = impl_.get()] {
    if (!on_gui_thread()) return;
    if (impl->since_repaint.isValid() && impl->since_repaint.elapsed() < kRepaintThrottleMs) return;
    if (impl->busy_depth > 0 && !impl->busy_cursor_shown) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      impl->busy_cursor_shown = true;
    }
    // Everything pending, for at most a few milliseconds, with the input held back (close
    // requests excepted).
    impl->input_hold->holding([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    impl->since_repaint.start();
  });
  impl_->previous_busy_indicator = set_busy_indicator([impl = impl_.get()](bool busy) {
    if (!on_gui_thread()) return;
    if (busy) {
      ++impl->busy_depth;
    } else if (--impl->busy_depth == 0 && impl->busy_cursor_shown) {
      QApplication::restoreOverrideCursor();
      impl->busy_cursor_shown = false;
    }
  });
}

Application::~Application() {
  impl_->input_hold.reset();
  impl_->icon_after_first_window.reset();
  set_busy_indicator(std::move(impl_->previous_busy_indicator));
  set_repaint_pump(std::move(impl_->previous_repaint_pump));
  set_event_pump(std::move(impl_->previous_pump));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Windows still open at the end go with the platform.
  std::vector<QPointer<QWidget>> windows;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->parentWidget()) windows.emplace_back(widget);
  }
  for (QPointer<QWidget>& window : windows) delete window.data();
  detail::forget_retired_windows();
  impl_->qt_texts.reset();
  impl_->app.reset();
}

void Application::run() {
  bool any_open = false;
  for (QWidget* widget : QApplication::topLevelWidgets())
    any_open = any_open || widget->isVisible();
  if (!any_open) return;
  impl_->running = true;
  QApplication::exec();
  impl_->running = false;
  platform::set_quit_requested(false);  // the handlers it ended have all returned
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace platform::gui
