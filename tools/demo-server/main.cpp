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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "tools/demo-server/listener.h"
#include "tools/demo-server/log.h"
#include "tools/demo-server/options.h"
#include "tools/demo-server/routes.h"
#include "tools/demo-server/store.h"

namespace demo {
namespace {

// How long replies being written may take to finish once a signal asks the server to end.
constexpr std::chrono::milliseconds kStopGrace{300};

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

// Blocks the signals that end the server, for sigwait; every thread started from here on
// inherits the mask. SIGUSR1 reports a listener that ended by itself.
sigset_t block_stop_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// The database file the options name (empty for --memory), its folder made when it is the
// default one; nothing, once it has said why on standard error, when there is none to use.
std::optional<std::string> data_path(const Options& options) {
  if (options.memory) return std::string();
  const std::string path = options.data.empty() ? default_data_path() : options.data;
  if (path.empty()) {
    std::fprintf(stderr, "zentravo-demo-server: HOME is not set: give --data FILE or --memory\n");
    return std::nullopt;
  }
  std::error_code error;
  if (options.data.empty()) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  }
  if (error) {
    std::fprintf(stderr, "zentravo-demo-server: cannot make the folder for %s: %s\n", path.c_str(),
                 error.message().c_str());
    return std::nullopt;
  }
  return path;
}

// Runs both listeners until a signal asks the server to end, then ends their connections within
// kStopGrace. False when a listener ended by itself.
bool serve_until_signal(Listener& accounts, Listener& payments, Store& store,
                        const sigset_t& signals) {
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
  store.stop_hashing();
  accounts.stop_serving();
  payments.stop_serving();
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  accounts.end_connections(deadline);
  payments.end_connections(deadline);
  account_thread.join();
  payment_thread.join();
  return signal_number != SIGUSR1;
}

int run(const Options& options) {
  const sigset_t signals = block_stop_signals();
  const std::optional<Content> content = make_content();
  if (!content) return 1;
  // The database holds password hashes: its files are for this user alone.
  ::umask(077);
  const std::optional<std::string> path = data_path(options);
  if (!path) return 1;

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
  store = Store::open(*path, &error);
  if (!store) {
    std::fprintf(stderr, "zentravo-demo-server: %s: %s\n",
                 options.memory ? "memory" : path->c_str(), error.c_str());
    return 1;
  }
  serve_accounts(accounts, *store, *content);
  serve_payments(payments, *store, *content);
  log.write("account port " + std::to_string(account_port) + "\npayment port " +
            std::to_string(payment_port) + "\nlistening on " + Listener::kHost +
            "; accounts and orders " +
            (options.memory ? std::string("in memory only") : "in " + *path) +
            "; Ctrl+C ends the server\n");

  if (!serve_until_signal(accounts, payments, *store, signals)) {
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
