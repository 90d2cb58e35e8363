// The two windows under a real X server and window manager (Xvfb with openbox, started here):
// what the manager is told and how it frames and places them, read back from the X properties.
// Skipped only where Xvfb cannot start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/session.h"
#include "app/startup.h"
#include "app/windows.h"
#include "platform/gui/gui.h"

namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for `done`, running Qt's events meanwhile when a GUI exists.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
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

// Xvfb and openbox for the whole test program, and the GUI platform on them.
class WindowManagerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    if (::pipe(fds) != 0) return;
    xvfb_ = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp"},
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
    if (number.empty()) return;  // no X server: the tests are skipped
    display_ = ":" + number;

    x_ = std::make_unique<X>(display_);
    openbox_ = std::make_unique<Child>(std::vector<std::string>{"openbox"}, display_);
    manager_up_ = x_->ok() && wait_until([this] {
                    return x_->property(x_->root(), "_NET_SUPPORTING_WM_CHECK").has_value();
                  }) &&
                  x_->manager_answers();
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    application_ = std::make_unique<platform::gui::Application>(argc_, argv_);
  }
  void TearDown() override {
    application_.reset();
    openbox_.reset();
    x_.reset();
    xvfb_.reset();
  }

  bool x_server() const { return !display_.empty(); }
  bool manager_up() const { return manager_up_; }
  X& x() { return *x_; }

 private:
  int argc_ = 1;
  char arg0_[16] = "wm_test";
  char* argv_[2] = {arg0_, nullptr};
  std::unique_ptr<Child> xvfb_;
  std::unique_ptr<Child> openbox_;
  std::unique_ptr<X> x_;
  std::string display_;
  bool manager_up_ = false;
  std::unique_ptr<platform::gui::Application> application_;
};

auto* const environment = static_cast<WindowManagerEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment));

QWidget* window_named(const char* name) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->objectName() == QLatin1String(name)) return w;
  }
  return nullptr;
}

TEST(WindowManagerTest, WindowsHaveTheirFrameSizeAndPlace) {
  if (!environment->x_server()) GTEST_SKIP() << "Xvfb could not start";
  ASSERT_TRUE(environment->manager_up()) << "openbox did not start";
  X& x = environment->x();

  app::start({Text("127.0.0.1"), 9, 9});
  app::open_account_window();
  struct Row {
    const char* name;
    QSize outer;
  };
  for (const Row& row : {Row{"MainWindow", {537, 354}}, Row{"AccountWindow", {349, 224}}}) {
    SCOPED_TRACE(row.name);
    QWidget* widget = window_named(row.name);
    ASSERT_NE(widget, nullptr);
    const auto w = static_cast<xcb_window_t>(widget->winId());
    // Managed: framed, with its actions, and the frame drawn where the window asked.
    ASSERT_TRUE(wait_until([&] {
      return x.cardinals(w, "_NET_FRAME_EXTENTS").size() == 4 &&
             x.property(w, "_NET_WM_ALLOWED_ACTIONS").has_value() && widget->isVisible() &&
             x.property(w, "WM_STATE").has_value();
    }));

    std::vector<std::string> actions;
    const std::optional<std::string> allowed = x.property(w, "_NET_WM_ALLOWED_ACTIONS");
    for (std::size_t i = 0; i + 4 <= allowed->size(); i += 4) {
      xcb_atom_t a;
      std::memcpy(&a, allowed->data() + i, 4);
      actions.push_back(x.atom_name(a));
    }
    for (const char* offered : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                "_NET_WM_ACTION_RESIZE"}) {
      EXPECT_EQ(std::count(actions.begin(), actions.end(), offered), 0) << offered;
    }
    for (const char* offered : {"_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE"}) {
      EXPECT_EQ(std::count(actions.begin(), actions.end(), offered), 1) << offered;
    }
    // What the window asks for (openbox offers full screen to every normal window whatever it
    // asks, so that action is read here, not from the manager's list): moving, minimising and
    // closing; a title bar, system menu and minimise button.
    EXPECT_EQ(x.cardinals(w, "_MOTIF_WM_HINTS"),
              (std::vector<std::uint32_t>{3, 4 | 8 | 32, 2 | 8 | 16 | 32, 0, 0}));

    const std::vector<std::uint32_t> e = x.cardinals(w, "_NET_FRAME_EXTENTS");  // l, r, t, b
    const QRect client = x.client_rect(w);
    SCOPED_TRACE("client " + std::to_string(client.x()) + "," + std::to_string(client.y()) + " " +
                 std::to_string(client.width()) + "x" + std::to_string(client.height()) +
                 ", frame " + std::to_string(e[0]) + " " + std::to_string(e[1]) + " " +
                 std::to_string(e[2]) + " " + std::to_string(e[3]));
    const QRect outer = client.adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
    EXPECT_EQ(outer.size(), row.outer);
    const QSize screen = x.screen();
    // Centred within a pixel: twice the left margin equals the screen less the width, give or
    // take one for an odd difference.
    EXPECT_LE(std::abs(2 * outer.left() - (screen.width() - outer.width())), 1);
    EXPECT_LE(std::abs(2 * outer.top() - (screen.height() - outer.height())), 1);
  }

  const auto account = static_cast<xcb_window_t>(window_named("AccountWindow")->winId());
  EXPECT_EQ(x.property(account, "_NET_WM_NAME"), std::string()) << "an empty title stays empty";
  EXPECT_EQ(
      x.property(static_cast<xcb_window_t>(window_named("MainWindow")->winId()), "_NET_WM_NAME"),
      std::string("Zentravo-----请登陆后使用"));
}

}  // namespace
