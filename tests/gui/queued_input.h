// Input as the window system delivers it: queued, and handled at the next point where the program
// dispatches events (the event loop or `platform::process_events`), never while a request only
// repaints. QTest's clicks and key presses, by contrast, are handled at once, and a QTimer runs
// in every round of events, the repaint-only ones included; so a test that acts "during a wait"
// queues its input with these.
#pragma once

#include <qpa/qwindowsysteminterface.h>

#include <QWidget>
#include <QWindow>

namespace gui_test {

// A left click at the middle of `widget`.
inline void queue_click(QWidget* widget) {
  QWidget* window = widget->window();
  const QPoint middle = widget->rect().center();
  const QPointF local = widget->mapTo(window, middle);
  const QPointF global = widget->mapToGlobal(middle);
  using Queued = QWindowSystemInterface::AsynchronousDelivery;
  QWindowSystemInterface::handleMouseEvent<Queued>(window->windowHandle(), local, global,
                                                   Qt::LeftButton, Qt::LeftButton,
                                                   QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent<Queued>(window->windowHandle(), local, global,
                                                   Qt::NoButton, Qt::LeftButton,
                                                   QEvent::MouseButtonRelease);
}

// A key pressed and released in `window` (it goes to the window's focused control).
inline void queue_key(QWidget* window, Qt::Key key, const QString& text = QString()) {
  using Queued = QWindowSystemInterface::AsynchronousDelivery;
  QWindow* handle = window->window()->windowHandle();
  QWindowSystemInterface::handleKeyEvent<Queued>(handle, QEvent::KeyPress, key, Qt::NoModifier,
                                                 text);
  QWindowSystemInterface::handleKeyEvent<Queued>(handle, QEvent::KeyRelease, key, Qt::NoModifier,
                                                 text);
}

// The window manager's request to close `window` (its close button).
inline void queue_close(QWidget* window) {
  QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window->window()->windowHandle());
}

}  // namespace gui_test
