#include "platform/gui/window_manager.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// The atoms of `names`, interned together: one round trip for all that are not known yet.
template <std::size_t N>
std::array<xcb_atom_t, N> atoms(xcb_connection_t* c, const std::array<const char*, N>& names) {
  static std::map<std::string, xcb_atom_t, std::less<>> known;
  std::array<xcb_intern_atom_cookie_t, N> asked{};
  for (std::size_t i = 0; i < N; ++i) {
    if (!known.contains(names[i])) {
      asked[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    }
  }
  std::array<xcb_atom_t, N> found{};
  for (std::size_t i = 0; i < N; ++i) {
    if (const auto it = known.find(names[i]); it != known.end()) {
      found[i] = it->second;
      continue;
    }
    auto reply = owned(xcb_intern_atom_reply(c, asked[i], nullptr));
    found[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    if (found[i] != XCB_ATOM_NONE) known.emplace(names[i], found[i]);
  }
  return found;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  return atoms<1>(c, {name})[0];
}

xcb_get_property_cookie_t ask_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                       xcb_atom_t type, std::uint32_t longest) {
  return xcb_get_property(c, 0, window, name, type, 0, longest);
}

auto property_reply(xcb_connection_t* c, xcb_get_property_cookie_t asked) {
  return owned(xcb_get_property_reply(c, asked, nullptr));
}

// The window a _NET_SUPPORTING_WM_CHECK property names; XCB_WINDOW_NONE when it names none.
xcb_window_t named_window(const xcb_get_property_reply_t* reply) {
  if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply) != 4)
    return XCB_WINDOW_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
}

bool holds_atom(const xcb_get_property_reply_t* reply, xcb_atom_t wanted) {
  if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) return false;
  const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / 4;
  return std::find(held, held + count, wanted) != held + count;
}

// The window of the running EWMH window manager when it can answer _NET_REQUEST_FRAME_EXTENTS:
// the root names the manager, the manager names itself (a stale name left by a manager that has
// gone does not), and the root lists the request among those supported. XCB_WINDOW_NONE
// otherwise. Three round trips: the atoms, the root's two properties, the manager's own.
xcb_window_t answering_manager(xcb_connection_t* c, xcb_window_t root) {
  const auto [check, supported, request] =
      atoms<3>(c, {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_REQUEST_FRAME_EXTENTS"});
  const xcb_get_property_cookie_t root_check = ask_property(c, root, check, XCB_ATOM_WINDOW, 1);
  const xcb_get_property_cookie_t root_supported =
      ask_property(c, root, supported, XCB_ATOM_ATOM, 4096);
  const xcb_window_t manager = named_window(property_reply(c, root_check).get());
  const bool answers = holds_atom(property_reply(c, root_supported).get(), request);
  if (manager == XCB_WINDOW_NONE || !answers) return XCB_WINDOW_NONE;
  const auto itself = property_reply(c, ask_property(c, manager, check, XCB_ATOM_WINDOW, 1));
  return named_window(itself.get()) == manager ? manager : xcb_window_t{XCB_WINDOW_NONE};
}

// In device pixels.
std::optional<QMargins> read_frame_extents(xcb_connection_t* c, xcb_window_t window) {
  auto reply = property_reply(
      c, ask_property(c, window, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4));
  if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) != 16) {
    return std::nullopt;
  }
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  // The property holds left, right, top, bottom.
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
}

using Clock = std::chrono::steady_clock;

// What the manager said of one kind of window, in device pixels.
struct LearntFrame {
  std::optional<QMargins> extents;
  bool asked = false;
  Clock::time_point asked_at;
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

// The window that asked ahead (ask_frame_extents) and what it learns, until it reads the answer:
// it then need not find the manager again.
struct AskedAhead {
  QPointer<QWidget> window;
  LearntFrame* learnt = nullptr;
};
AskedAhead& asked_ahead() {
  static AskedAhead ahead;
  return ahead;
}

constexpr std::chrono::milliseconds kLongestFrameWait{200};

// What is known of `window`'s kind under the running manager; nullptr where no manager that
// answers runs.
LearntFrame* learnt_frame(xcb_connection_t* c, QWidget* window) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return nullptr;
  const xcb_window_t manager = answering_manager(c, screen->root);
  if (manager == XCB_WINDOW_NONE) return nullptr;
  return &learnt_frames()[{manager, static_cast<int>(window->windowFlags())}];
}

// Sends the manager the request for `window`'s frame. Makes the native window.
void ask(xcb_connection_t* c, LearntFrame& learnt, QWidget* window) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const auto w = static_cast<xcb_window_t>(window->winId());
  learnt.asked = true;
  learnt.asked_at = Clock::now();
  learnt.asking = window;
  learnt.asking_native = w;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = w;
  message.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  xcb_send_event(c, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(c);
}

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
  const auto [name, utf8] = atoms<2>(c, {"_NET_WM_NAME", "UTF8_STRING"});
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, name, utf8, 8, 0, nullptr);
  // A manager that finds no name at all shows one of its own ("Unnamed Window"); the legacy name
  // holds a blank so that such a manager shows an empty title too.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, " ");
  xcb_flush(c);
}

void ask_frame_extents(QWidget* window) {
  xcb_connection_t* c = connection();
  if (!c) return;
  LearntFrame* learnt = learnt_frame(c, window);
  if (!learnt || learnt->asked) return;
  ask(c, *learnt, window);
  asked_ahead() = {window, learnt};
}

std::optional<QMargins> frame_extents(QWidget* window) {
  xcb_connection_t* c = connection();
  if (!c) return std::nullopt;
  AskedAhead& ahead = asked_ahead();
  LearntFrame* learnt = ahead.window == window ? ahead.learnt : learnt_frame(c, window);
  ahead = {};
  if (!learnt) return std::nullopt;
  if (!learnt->asked) ask(c, *learnt, window);
  if (!learnt->extents && learnt->asking_exists()) {
    // The answer is a property on the asking window; Qt reads the connection's events, so ask
    // for it. The window that asked waits for it; a later one reads an answer that came late.
    // A manager usually answers within a fraction of a millisecond: the pauses between the
    // questions start short and grow to 2 ms.
    const Clock::time_point deadline =
        learnt->asking == window ? learnt->asked_at + kLongestFrameWait : Clock::time_point();
    std::chrono::microseconds pause{100};
    while (!(learnt->extents = read_frame_extents(c, learnt->asking_native)) &&
           Clock::now() < deadline) {
      std::this_thread::sleep_for(pause);
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
    }
  }
  if (!learnt->extents) return std::nullopt;
  learnt->asking = nullptr;
  // Device pixels to the device-independent pixels that widgets are placed in.
  const qreal ratio = window->devicePixelRatio();
  const QMargins& e = *learnt->extents;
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
