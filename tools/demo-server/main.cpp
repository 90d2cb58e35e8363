// A stand-in for the account and payment server, for trying the client on one machine.
// Listens on 127.0.0.1 only; keeps accounts and orders in an SQLite file; answers in CP936.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "tools/demo-server/cp936.h"
#include "tools/demo-server/listener.h"
#include "tools/demo-server/log.h"
#include "tools/demo-server/picture.h"
#include "tools/demo-server/store.h"

namespace demo {
namespace {

constexpr const char* kHtml = "text/html; charset=gbk";

// How long replies being written may take to finish once a signal asks the server to end.
constexpr std::chrono::milliseconds kStopGrace{300};

constexpr const char* kUsage =
    "usage: zentravo-demo-server [--account-port N] [--payment-port N] [--data FILE | --memory]\n"
    "\n"
    "A demo account and payment server for trying the client. It listens on 127.0.0.1 only\n"
    "and keeps accounts and orders in an SQLite database file. Ctrl+C ends it.\n"
    "\n"
    "  --account-port N   sign-up, login and the channel pictures (default 8012)\n"
    "  --payment-port N   payment orders (default 999)\n"
    "  --data FILE        the database file (default\n"
    "                     $XDG_DATA_HOME/zentravo/demo-server.sqlite3, where XDG_DATA_HOME\n"
    "                     defaults to ~/.local/share); made on first start\n"
    "  --memory           keep everything in memory until the server ends\n"
    "  --help             show this text\n"
    "\n"
    "The client always uses ports 8012 and 999; other ports serve tests. A port of 0 picks a\n"
    "free one. The first two lines on standard output name the ports in use, as\n"
    "\"account port N\" and \"payment port N\", the third where the data lives; then one\n"
    "line per reply follows.\n"
    "Ports below 1024 need root or the CAP_NET_BIND_SERVICE capability.\n";

struct Options {
  int account_port = 8012;
  int payment_port = 999;
  std::string data;  // empty: the default file
  bool memory = false;
};

enum class Parse { run, help, error };

Parse parse_options(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return Parse::help;
    if (arg == "--memory") {
      options->memory = true;
      continue;
    }
    const bool data = arg == "--data";
    int* port = arg == "--account-port"   ? &options->account_port
                : arg == "--payment-port" ? &options->payment_port
                                          : nullptr;
    if (port == nullptr && !data) {
      std::fprintf(stderr, "zentravo-demo-server: unknown option '%s'\n", argv[i]);
      return Parse::error;
    }
    if (i + 1 == argc) {
      std::fprintf(stderr, "zentravo-demo-server: %s needs %s\n", argv[i],
                   data ? "a file" : "a port number");
      return Parse::error;
    }
    const std::string_view value = argv[++i];
    if (data) {
      options->data = value;
      continue;
    }
    int number = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size() || number < 0 || number > 65535) {
      std::fprintf(stderr, "zentravo-demo-server: %s: '%s' is not a port number (0 to 65535)\n",
                   argv[i - 1], argv[i]);
      return Parse::error;
    }
    *port = number;
  }
  if (options->memory && !options->data.empty()) {
    std::fprintf(stderr, "zentravo-demo-server: --data and --memory exclude each other\n");
    return Parse::error;
  }
  if (options->account_port != 0 && options->account_port == options->payment_port) {
    std::fprintf(stderr,
                 "zentravo-demo-server: the account and payment ports must differ (both %d)\n",
                 options->account_port);
    return Parse::error;
  }
  return Parse::run;
}

// $XDG_DATA_HOME/zentravo/demo-server.sqlite3, with ~/.local/share for an unset or relative
// XDG_DATA_HOME; empty when HOME is not set either.
std::string default_data_path() {
  std::string dir;
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
    dir = data_home;
  } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    dir = std::string(home) + "/.local/share";
  } else {
    return {};
  }
  return dir + "/zentravo/demo-server.sqlite3";
}

// The reply texts as CP936 bytes, converted once at start-up.
struct Replies {
  std::string sign_up_ok;
  std::string sign_up_exists;
  std::string sign_up_empty;
  std::string login_ok;  // the success marker; the token follows it
  std::string wrong_password;
  std::string unknown_account;
  std::string server_error;
  std::string bad_sign;
  std::string bad_price;
  std::string order_page_head;  // ends with the amount marker; the price follows it
  std::string cancelled;
  std::string no_such_order;
};

std::optional<Replies> make_replies() {
  Replies r;
  const std::pair<std::string*, const char*> table[] = {
      {&r.sign_up_ok, "注册成功"},
      {&r.sign_up_exists, "账号已存在"},
      {&r.sign_up_empty, "账号和密码不能为空"},
      {&r.login_ok, "登陆成功|"},
      {&r.wrong_password, "密码错误"},
      {&r.unknown_account, "账号不存在"},
      {&r.server_error, "服务器错误，请稍后再试"},
      {&r.bad_sign, "登陆已失效，请重新登陆"},
      {&r.bad_price, "金额无效"},
      {&r.order_page_head,
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">"
       "<title>支付订单</title></head><body><p>请支付：<b>￥"},
      {&r.cancelled, "订单已取消"},
      {&r.no_such_order, "订单不存在"},
  };
  for (const auto& [field, utf8] : table) {
    std::optional<std::string> bytes = to_cp936(utf8);
    if (!bytes) return std::nullopt;
    *field = std::move(*bytes);
  }
  return r;
}

// Made-up payment addresses; the pictures are real QR codes of these texts.
const std::pair<const char*, const char*> kChannels[] = {
    {"alipay", "https://pay.example/demo/alipay"},
    {"weixin", "https://pay.example/demo/weixin"},
    {"qq", "https://pay.example/demo/qq"},
};

void server_error(const Replies& replies, httplib::Response& res) {
  res.status = 500;
  res.set_content(replies.server_error, kHtml);
}

void serve_accounts(httplib::Server& server, Store& store, const Replies& replies,
                    const std::map<std::string, std::string>& pictures) {
  server.Get(R"(/zc\.jsp)", [&](const httplib::Request& req, httplib::Response& res) {
    switch (store.sign_up(req.get_param_value("uid"), req.get_param_value("pwd"))) {
      case Store::SignUp::created:
        return res.set_content(replies.sign_up_ok, kHtml);
      case Store::SignUp::exists:
        return res.set_content(replies.sign_up_exists, kHtml);
      case Store::SignUp::empty_value:
        return res.set_content(replies.sign_up_empty, kHtml);
      case Store::SignUp::failed:
        return server_error(replies, res);
    }
  });
  server.Get(R"(/lg\.jsp)", [&](const httplib::Request& req, httplib::Response& res) {
    std::string token;
    switch (store.login(req.get_param_value("uid"), req.get_param_value("pwd"), &token)) {
      case Store::Login::ok:
        return res.set_content(replies.login_ok + token, kHtml);
      case Store::Login::wrong_password:
        return res.set_content(replies.wrong_password, kHtml);
      case Store::Login::unknown_account:
        return res.set_content(replies.unknown_account, kHtml);
      case Store::Login::failed:
        return server_error(replies, res);
    }
  });
  server.Get(R"(/images/(\w+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
    const auto it = pictures.find(req.matches[1].str());
    if (it == pictures.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second, "image/png");
  });
}

void serve_payments(httplib::Server& server, Store& store, const Replies& replies) {
  server.Get(R"(/pay\.jsp)", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string uid = req.get_param_value("uid");
    if (req.has_param("pay_id")) {
      switch (store.cancel_order(uid, req.get_param_value("pay_id"))) {
        case Store::Cancel::cancelled:
          return res.set_content(replies.cancelled, kHtml);
        case Store::Cancel::no_such_order:
          return res.set_content(replies.no_such_order, kHtml);
        case Store::Cancel::failed:
          return server_error(replies, res);
      }
    }
    const std::string price = req.get_param_value("price");
    std::string order_id;
    switch (store.create_order(uid, req.get_param_value("sign"), price, &order_id)) {
      case Store::Order::bad_sign:
        return res.set_content(replies.bad_sign, kHtml);
      case Store::Order::bad_price:
        return res.set_content(replies.bad_price, kHtml);
      case Store::Order::failed:
        return server_error(replies, res);
      case Store::Order::created:
        break;
    }
    // The price is digits with an optional decimal point and the id digits only, so neither
    // needs escaping in HTML or JSON.
    std::string page;
    page.reserve(replies.order_page_head.size() + 128);
    page.append(replies.order_page_head)
        .append(price)
        .append("</b></p><script>var order = {\"pay_id\":\"")
        .append(order_id)
        .append("\",\"price\":\"")
        .append(price)
        .append("\"};</script></body></html>");
    res.set_content(page, kHtml);
  });
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// Tries the bind again with a plain socket to learn why it failed; 0 when it now succeeds.
int bind_error(int port) {
  const Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return errno;
  const int yes = 1;
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, Listener::kHost, &addr.sin_addr);
  return ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 0
                                                                                         : errno;
}

std::string own_path() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("demo-server");
}

void explain_bind_failure(const char* role, int port) {
  const int error = bind_error(port);
  std::fprintf(stderr, "zentravo-demo-server: cannot listen on %s:%d (the %s port): %s\n",
               Listener::kHost, port, role, error != 0 ? std::strerror(error) : "reason unknown");
  if (error == EACCES && port < 1024) {
    std::fprintf(stderr,
                 "  Ports below 1024 need root or the CAP_NET_BIND_SERVICE capability;\n"
                 "  scripts/run grants it with sudo. By hand:\n"
                 "    sudo setcap cap_net_bind_service=+ep %s\n",
                 own_path().c_str());
  } else if (error == EADDRINUSE) {
    std::fprintf(stderr,
                 "  Another program, perhaps another demo-server, holds that port; the client\n"
                 "  always uses ports 8012 and 999, so end that program first. It shows in:\n"
                 "    ss -ltnp 'sport = :%d'\n",
                 port);
  }
}

int run(const Options& options) {
  // Signals are taken by sigwait below; every thread started from here on inherits the mask.
  // SIGUSR1 reports a listener that ended by itself.
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const std::optional<Replies> replies = make_replies();
  if (!replies) {
    std::fprintf(stderr, "zentravo-demo-server: cannot convert the reply texts to CP936 (iconv)\n");
    return 1;
  }
  std::map<std::string, std::string> pictures;
  for (const auto& [channel, address] : kChannels) {
    std::optional<std::string> png = qr_png(address);
    if (!png) {
      std::fprintf(stderr, "zentravo-demo-server: cannot make the QR picture for %s\n", channel);
      return 1;
    }
    pictures.emplace(channel, std::move(*png));
  }

  // The database holds password hashes: its files are for this user alone.
  ::umask(077);
  std::string path;
  if (!options.memory) {
    path = options.data.empty() ? default_data_path() : options.data;
    if (path.empty()) {
      std::fprintf(stderr, "zentravo-demo-server: HOME is not set: give --data FILE or --memory\n");
      return 1;
    }
    std::error_code error;
    if (options.data.empty()) {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    }
    if (error) {
      std::fprintf(stderr, "zentravo-demo-server: cannot make the folder for %s: %s\n",
                   path.c_str(), error.message().c_str());
      return 1;
    }
  }
  // The ports first: a second server on them ends here, before it touches the database.
  std::unique_ptr<Store> store;  // outlives the listeners whose handlers use it
  Log log(STDOUT_FILENO);
  Listener accounts("account", &log);
  Listener payments("payment", &log);
  const int account_port = accounts.bind_port(options.account_port);
  if (account_port < 0) {
    explain_bind_failure("account", options.account_port);
    return 1;
  }
  const int payment_port = payments.bind_port(options.payment_port);
  if (payment_port < 0) {
    explain_bind_failure("payment", options.payment_port);
    return 1;
  }

  std::string error;
  store = Store::open(path, &error);
  if (!store) {
    std::fprintf(stderr, "zentravo-demo-server: %s: %s\n", options.memory ? "memory" : path.c_str(),
                 error.c_str());
    return 1;
  }
  serve_accounts(accounts, *store, *replies, pictures);
  serve_payments(payments, *store, *replies);
  log.write("account port " + std::to_string(account_port) + "\npayment port " +
            std::to_string(payment_port) + "\nlistening on " + Listener::kHost +
            "; accounts and orders " +
            (options.memory ? std::string("in memory only") : "in " + path) +
            "; Ctrl+C ends the server\n");

  // httplib's stop() ends only a server whose listen loop already runs, so the signal is taken
  // once each server runs or has ended by itself.
  std::atomic<bool> stopping = false;
  std::atomic<bool> account_ended = false;
  std::atomic<bool> payment_ended = false;
  auto listen = [&stopping](httplib::Server* server, std::atomic<bool>* ended) {
    server->listen_after_bind();
    *ended = true;
    if (!stopping) ::kill(::getpid(), SIGUSR1);
  };
  std::thread account_thread(listen, &accounts, &account_ended);
  std::thread payment_thread(listen, &payments, &payment_ended);
  while (!(accounts.is_running() || account_ended) || !(payments.is_running() || payment_ended)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int signal_number = 0;
  sigwait(&signals, &signal_number);
  stopping = true;
  store->stop_hashing();
  accounts.stop_serving();
  payments.stop_serving();
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  accounts.end_connections(deadline);
  payments.end_connections(deadline);
  account_thread.join();
  payment_thread.join();

  if (signal_number == SIGUSR1) {
    std::fprintf(stderr, "zentravo-demo-server: a listener stopped unexpectedly\n");
    return 1;
  }
  log.write("zentravo-demo-server ended\n");
  return 0;
}

}  // namespace
}  // namespace demo

int main(int argc, char** argv) {
  demo::Options options;
  switch (demo::parse_options(argc, argv, &options)) {
    case demo::Parse::help:
      std::fputs(demo::kUsage, stdout);
      return 0;
    case demo::Parse::error:
      std::fputs(demo::kUsage, stderr);
      return 2;
    case demo::Parse::run:
      break;
  }
  return demo::run(options);
}
