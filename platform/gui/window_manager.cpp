#include "platform/gui/window_manager.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace platform::gui::window_manager {
namespace {

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  static std::map<std::string, xcb_atom_t> known;
  if (const auto it = known.find(name); it != known.end()) return it->second;
  auto reply = owned(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  if (a != XCB_ATOM_NONE) known.emplace(name, a);
  return a;
}

auto property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
              std::uint32_t longest) {
  return owned(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, longest), nullptr));
}

// The window of the running EWMH window manager, if one runs: the root names it, and it names
// itself (a stale name left by a manager that has gone does not). XCB_WINDOW_NONE otherwise.
xcb_window_t running_manager(xcb_connection_t* c, xcb_window_t root) {
  const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
  const auto window_of = [&](xcb_window_t w) -> xcb_window_t {
    auto reply = property(c, w, check, XCB_ATOM_WINDOW, 1);
    if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) != 4)
      return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  };
  const xcb_window_t manager = window_of(root);
  return manager != XCB_WINDOW_NONE && window_of(manager) == manager
             ? manager
             : xcb_window_t{XCB_WINDOW_NONE};
}

bool manager_supports(xcb_connection_t* c, xcb_window_t root, xcb_atom_t feature) {
  auto reply = property(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
  if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  for (int i = 0; i < count; ++i) {
    if (atoms[i] == feature) return true;
  }
  return false;
}

// In device pixels.
std::optional<QMargins> read_frame_extents(xcb_connection_t* c, xcb_window_t window) {
  auto reply = property(c, window, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
  if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) != 16) {
    return std::nullopt;
  }
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // The property holds left, right, top, bottom.
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
}

// What the manager said of one kind of window, in device pixels.
struct LearntFrame {
  std::optional<QMargins> extents;
  bool asked = false;
  // The window that asked, and its native window, while no answer has come.
  QPointer<QWidget> asking;
  xcb_window_t asking_native = XCB_WINDOW_NONE;

  // The asking window as it asked, while it exists.
  bool asking_exists() const {
    return asking && asking->testAttribute(Qt::WA_WState_Created) &&
           static_cast<xcb_window_t>(asking->winId()) == asking_native;
  }
};

// The manager's window and the asking window's flags.
using FrameKind = std::pair<xcb_window_t, int>;

std::map<FrameKind, LearntFrame>& learnt_frames() {
  static std::map<FrameKind, LearntFrame> frames;
  return frames;
}

constexpr std::chrono::milliseconds kLongestFrameWait{200};

}  // namespace

void offer_fixed_frame(QWidget* window) {
  xcb_connection_t* c = connection();
  if (!c || !window->testAttribute(Qt::WA_WState_Created)) return;
  // flags, functions, decorations, input mode, status.
  enum : std::uint32_t { kFunctions = 1, kDecorations = 2 };
  enum : std::uint32_t { kMove = 4, kMinimise = 8, kClose = 32 };
  enum : std::uint32_t { kBorder = 2, kTitle = 8, kMenu = 16, kMinimiseButton = 32 };
  const std::uint32_t hints[5] = {kFunctions | kDecorations, kMove | kMinimise | kClose,
                                  kBorder | kTitle | kMenu | kMinimiseButton, 0, 0};
  const xcb_atom_t motif = atom(c, "_MOTIF_WM_HINTS");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), motif,
                      motif, 32, 5, hints);
  xcb_flush(c);
}

void clear_title(QWidget* window) {
  xcb_connection_t* c = connection();
  if (!c || !window->testAttribute(Qt::WA_WState_Created)) return;
  const auto w = static_cast<xcb_window_t>(window->winId());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"),
                      8, 0, nullptr);
  // A manager that finds no name at all shows one of its own ("Unnamed Window"); the legacy name
  // holds a blank so that such a manager shows an empty title too.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, " ");
  xcb_flush(c);
}

std::optional<QMargins> frame_extents(QWidget* window) {
  xcb_connection_t* c = connection();
  if (!c) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return std::nullopt;
  const xcb_window_t root = screen->root;
  const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_window_t manager = running_manager(c, root);
  if (manager == XCB_WINDOW_NONE || !manager_supports(c, root, request)) return std::nullopt;

  LearntFrame& learnt = learnt_frames()[{manager, static_cast<int>(window->windowFlags())}];
  if (!learnt.extents && learnt.asked) {
    // An answer that came late.
    if (learnt.asking_exists()) learnt.extents = read_frame_extents(c, learnt.asking_native);
  } else if (!learnt.extents) {
    const auto w = static_cast<xcb_window_t>(window->winId());
    learnt.asked = true;
    learnt.asking = window;
    learnt.asking_native = w;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = request;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    // The answer is a property on the window; Qt reads the connection's events, so ask for it.
    // A manager usually answers within a fraction of a millisecond: the pauses between the
    // questions start short and grow to 2 ms.
    using namespace std::chrono;
    const steady_clock::time_point deadline = steady_clock::now() + kLongestFrameWait;
    microseconds pause{100};
    while (!(learnt.extents = read_frame_extents(c, w)) && steady_clock::now() < deadline) {
      std::this_thread::sleep_for(pause);
      pause = std::min<microseconds>(pause * 2, milliseconds(2));
    }
  }
  if (!learnt.extents) return std::nullopt;
  learnt.asking = nullptr;
  // Device pixels to the device-independent pixels that widgets are placed in.
  const qreal ratio = window->devicePixelRatio();
  const QMargins& e = *learnt.extents;
  return QMargins(qRound(e.left() / ratio), qRound(e.top() / ratio), qRound(e.right() / ratio),
                  qRound(e.bottom() / ratio));
}

void centre(QWidget* window, QMargins frame, bool reported) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect outer(QPoint(0, 0), window->size().grownBy(frame));
  outer.moveCenter(screen->availableGeometry().center());
  if (reported) {
    window->setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), window->size()));
  } else {
    window->move(outer.topLeft());  // before the window is made: the frame's position
  }
}

}  // namespace platform::gui::window_manager
