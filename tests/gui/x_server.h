// A private X server for a test program (Xvfb, started and ended by the test), its children,
// a connection of the test's own to read (or write) what a window manager sees, and the test
// environment that runs a window manager and the GUI platform on it for a whole test program.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QRect>
#include <QSize>
#include <QTest>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/gui/gui.h"

// A size in a failure's message as 529x330.
inline void PrintTo(const QSize& size, std::ostream* os) {
  *os << size.width() << "x" << size.height();
}

namespace x_test {

using namespace std::chrono_literals;

// Waits up to `limit` for `done`, running Qt's events meanwhile when a GUI exists.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (QCoreApplication::instance()) {
      QTest::qWait(20);
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  return true;
}

// A child process, ended (and waited for) with the object.
class Child {
 public:
  // Runs `argv` with DISPLAY set to `display` (unless empty) and the output discarded, keeping
  // `keep_fd` open in the child.
  Child(std::vector<std::string> argv, const std::string& display, int keep_fd = -1) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != keep_fd) ::close(fd);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Our own connection to the X server, to read what the window manager sees.
class X {
 public:
  explicit X(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}
  ~X() { xcb_disconnect(c_); }
  X(const X&) = delete;
  X& operator=(const X&) = delete;

  bool ok() const { return xcb_connection_has_error(c_) == 0; }
  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }
  QSize screen() const {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    return QSize(s->width_in_pixels, s->height_in_pixels);
  }

  xcb_atom_t atom(const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr),
        &std::free);
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }
  std::string atom_name(xcb_atom_t a) {
    Reply<xcb_get_atom_name_reply_t> r(
        xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr), &std::free);
    return r ? std::string(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()))
             : std::string();
  }

  // The property's bytes, or nothing when the window does not have it.
  std::optional<std::string> property(xcb_window_t w, const char* name) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
            nullptr),
        &std::free);
    if (!r || r->type == XCB_ATOM_NONE) return std::nullopt;
    return std::string(static_cast<const char*>(xcb_get_property_value(r.get())),
                       xcb_get_property_value_length(r.get()));
  }
  std::vector<std::uint32_t> cardinals(xcb_window_t w, const char* name) {
    const std::optional<std::string> bytes = property(w, name);
    std::vector<std::uint32_t> values(bytes ? bytes->size() / 4 : 0);
    if (bytes) std::memcpy(values.data(), bytes->data(), values.size() * 4);
    return values;
  }

  // True once the window manager answers a request for the frame of a window not yet shown, as
  // the client's windows ask it: the manager's loop runs (a manager sets its root properties
  // before it has loaded its theme and started answering).
  bool manager_answers() {
    const xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = w;
    message.type = atom("_NET_REQUEST_FRAME_EXTENTS");
    // Asked again and again: a request sent before the manager listens is lost.
    const bool answered = wait_until([&] {
      xcb_send_event(c_, 0, root(),
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&message));
      xcb_flush(c_);
      std::this_thread::sleep_for(100ms);
      return cardinals(w, "_NET_FRAME_EXTENTS").size() == 4;
    });
    xcb_destroy_window(c_, w);
    xcb_flush(c_);
    return answered;
  }

  // The window's client area in root coordinates.
  QRect client_rect(xcb_window_t w) {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr),
                                      &std::free);
    Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root(), 0, 0),
                                        nullptr),
        &std::free);
    if (!g || !t) return {};
    return QRect(t->dst_x, t->dst_y, g->width, g->height);
  }

 private:
  xcb_connection_t* c_;
};

// Starts Xvfb with one screen of `size` ("1024x768x24") into `server` and returns its display
// (":N"), once it takes connections; empty where it cannot start.
inline std::string start_xvfb(const std::string& size, std::unique_ptr<Child>& server) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  server =
      std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                       "-screen", "0", size, "-nolisten", "tcp"},
                              "", fds[1]);
  ::close(fds[1]);
  // Xvfb writes its display number once it takes connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (::poll(&p, 1, 30000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  return number.empty() ? std::string() : ":" + number;
}

// openbox on the display, ended with the object.
class Openbox {
 public:
  Openbox(const std::string& display, X& x) : openbox_({"openbox"}, display) {
    up_ =
        x.ok() &&
        wait_until([&x] { return x.property(x.root(), "_NET_SUPPORTING_WM_CHECK").has_value(); }) &&
        x.manager_answers();
  }

  // Running and answering as the client's windows ask it.
  bool up() const { return up_; }

 private:
  Child openbox_;
  bool up_ = false;
};

// Xvfb with one screen of `screen` ("1024x768x24"), a window manager on it and the GUI platform
// (on Qt's xcb platform) for a whole test program. `Manager` is made from the display and the
// environment's own connection once Xvfb takes connections, says with `up()` whether it serves,
// and ends before Xvfb does. `settings` are environment variables for the platform (e.g.
// QT_SCALE_FACTOR). Where Xvfb cannot start, there is no display and the tests are to skip.
template <typename Manager>
class DesktopEnvironment : public ::testing::Environment {
 public:
  explicit DesktopEnvironment(std::string screen,
                              std::vector<std::pair<std::string, std::string>> settings = {})
      : screen_(std::move(screen)), settings_(std::move(settings)) {}

  void SetUp() override {
    display_ = start_xvfb(screen_, xvfb_);
    if (display_.empty()) return;
    x_ = std::make_unique<X>(display_);
    manager_ = std::make_unique<Manager>(display_, *x_);
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus. Without an address, Qt's accessibility bridge on xcb has D-Bus autolaunch
    // one for the private display: a forked helper that copies the test's memory and threads
    // (the stand-in manager's among them) and reports them lost under valgrind when it exits.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    for (const auto& [name, value] : settings_) ::setenv(name.c_str(), value.c_str(), 1);
    application_ = std::make_unique<platform::gui::Application>(argc_, argv_);
  }
  void TearDown() override {
    application_.reset();
    manager_.reset();
    x_.reset();
    xvfb_.reset();
  }

  bool x_server() const { return !display_.empty(); }
  // Null without an X server.
  Manager* manager() { return manager_.get(); }
  bool manager_up() const { return manager_ && manager_->up(); }
  X& x() { return *x_; }

 private:
  std::string screen_;
  std::vector<std::pair<std::string, std::string>> settings_;
  int argc_ = 1;
  char arg0_[16] = "x_test";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<Child> xvfb_;
  std::string display_;
  std::unique_ptr<X> x_;
  std::unique_ptr<Manager> manager_;
  std::unique_ptr<platform::gui::Application> application_;
};

}  // namespace x_test
