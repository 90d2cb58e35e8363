// The GUI platform's lifetime: the Qt application, its texts, icon and font, and the pumps that
// platform::process_events, platform::repaint_while_waiting and platform::BusyScope run on it.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QThread>
#include <QTranslator>
#include <QWidget>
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
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  impl_->app = std::make_unique<QApplication>(argc, argv);
  // What a desktop matches the windows with: the installed desktop entry, and the window class
  // (WM_CLASS) that the entry names as StartupWMClass.
  QCoreApplication::setApplicationName(QStringLiteral("zentravo"));
  QGuiApplication::setDesktopFileName(QStringLiteral("example.zentravo.client"));
  QIcon icon;  // a PNG of each size, as :/window-icon/<size>x<size>/zentravo.png
  for (QDirIterator it(QStringLiteral(":/window-icon"), QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();)
    icon.addFile(it.next());
  QApplication::setWindowIcon(icon);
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

  impl_->previous_pump = set_event_pump([] {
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
    // Everything pending that is not input, for at most a few milliseconds.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    // The round took the dispatcher's wake-up while it left the input queued; without a new
    // one, the next round that takes input would not look at the queue until more input came.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
      dispatcher->wakeUp();
    }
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
  QApplication::exec();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace platform::gui
