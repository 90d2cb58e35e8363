#include "tools/demo-server/listener.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace demo {
namespace {

using Clock = std::chrono::steady_clock;

// Workers beyond kMaxConnections, free to refuse connections while all others serve.
constexpr int kSpareWorkers = 8;

// Waits until `fd` is ready for `events` (or has an error to report) or `deadline` passes;
// false on timeout.
bool wait_until(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, events, 0};
    const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (n != 0 && !(n < 0 && errno == EINTR)) return n > 0;
  }
}

void endpoint(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(raw, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

// One accepted connection as the library reads and writes it, with the time and size limits
// that the library's own socket stream lacks (its line reader grows without bound).
class Connection final : public httplib::Stream {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  // Waits up to `idle` for the next request to begin; true when bytes, the end of the stream
  // or an error are there to read.
  bool await_request(std::chrono::milliseconds idle) const {
    return begin_ < end_ || wait_until(fd_, POLLIN, Clock::now() + idle);
  }

  // Starts the time and byte allowance of the next request.
  void begin_request() {
    deadline_ = Clock::now() + Listener::kRequestTime;
    allowance_ = Listener::kMaxHeadBytes + Listener::kMaxBodyBytes;
  }

  bool is_readable() const override {
    return begin_ < end_ || wait_until(fd_, POLLIN, read_deadline());
  }
  bool is_writable() const override {
    return wait_until(fd_, POLLOUT, Clock::now() + Listener::kWriteTime);
  }

  // At most `size` bytes; 0 at the end of the stream; -1 on error, on timeout, or once the
  // request has used its allowance.
  ssize_t read(char* ptr, size_t size) override {
    if (allowance_ == 0) return -1;
    if (begin_ == end_) {
      if (!wait_until(fd_, POLLIN, read_deadline())) return -1;
      const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
      if (n <= 0) return n == 0 ? 0 : -1;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min({size, end_ - begin_, allowance_});
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    allowance_ -= n;
    return static_cast<ssize_t>(n);
  }

  // All `size` bytes, or -1 when they cannot be sent within kWriteTime.
  ssize_t write(const char* ptr, size_t size) override {
    const Clock::time_point deadline = Clock::now() + Listener::kWriteTime;
    size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
                 !wait_until(fd_, POLLOUT, deadline)) {
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    endpoint(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    endpoint(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

  // Ends the connection once the current reply is written.
  void end_after_reply() { ending_ = true; }
  bool ending() const { return ending_; }

 private:
  Clock::time_point read_deadline() const {
    return std::min(deadline_, Clock::now() + Listener::kIdleTime);
  }

  int fd_;
  std::array<char, 4096> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  Clock::time_point deadline_;
  size_t allowance_ = 0;
  bool ending_ = false;
};

// The connection that the calling worker thread serves, for the logger that the library calls
// on that thread after each reply.
thread_local Connection* serving = nullptr;

}  // namespace

Listener::Listener(std::string name, Log* log) : name_(std::move(name)), log_(log) {
  new_task_queue = [] { return new httplib::ThreadPool(kMaxConnections + kSpareWorkers); };
  set_socket_options([](socket_t fd) {
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Bodies are refused unread: one declared longer than kMaxBodyBytes, and one of a length
  // not declared (chunked), which could only be measured by reading it.
  set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Transfer-Encoding")) {
      res.status = 411;
    } else if (req.get_header_value<std::uint64_t>("Content-Length") > kMaxBodyBytes) {
      res.status = 413;
    } else {
      return HandlerResponse::Unhandled;
    }
    res.set_header("Connection", "close");
    return HandlerResponse::Handled;
  });
  set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    log_->write(request_line(name_, req.method, req.target, res.status));
    // After an error reply the connection ends: what follows a malformed request or a body
    // left unread is no request.
    if (res.status >= 400 && serving != nullptr) serving->end_after_reply();
  });
}

int Listener::bind_port(int port) {
  const int bound = port == 0 ? bind_to_any_port(kHost) : bind_to_port(kHost, port) ? port : -1;
  // The library listens with a backlog of 5, which a burst of connections overflows: the
  // kernel then drops connection requests and clients retry only after a second.
  if (bound >= 0) ::listen(svr_sock_, SOMAXCONN);
  return bound;
}

void Listener::stop_serving() {
  stop();
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (const socket_t fd : open_) ::shutdown(fd, SHUT_RD);
}

void Listener::end_connections(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  if (!released_.wait_until(lock, deadline, [&] { return open_.empty(); })) {
    for (const socket_t fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
}

bool Listener::process_and_close_socket(socket_t sock) {
  if (const char* refusal = admit(sock)) {
    refuse(sock, refusal);
    return false;
  }
  Connection connection(sock);
  serving = &connection;
  bool closed = false;
  for (int left = kRequestsPerConnection; left > 0 && !closed && !connection.ending(); --left) {
    if (!connection.await_request(kIdleTime)) break;
    connection.begin_request();
    bool last = left == 1;
    {
      std::lock_guard lock(mutex_);
      last = last || stopping_;
    }
    if (!process_request(connection, last, closed, nullptr)) break;
  }
  serving = nullptr;
  release(sock);
  return true;
}

const char* Listener::admit(socket_t sock) {
  std::lock_guard lock(mutex_);
  if (stopping_) return "the server is stopping";
  if (open_.size() >= static_cast<size_t>(kMaxConnections)) return "all connections are in use";
  open_.insert(sock);
  return nullptr;
}

void Listener::refuse(socket_t sock, const char* reason) {
  static constexpr char kBusy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  ::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(sock);
  log_->write(time_stamp() + " " + name_ + " refused a connection: " + reason + "\n");
}

void Listener::release(socket_t sock) {
  // Closed under the lock, so that stop_serving() never shuts down a reused descriptor.
  std::lock_guard lock(mutex_);
  open_.erase(sock);
  ::close(sock);
  if (open_.empty()) released_.notify_all();
}

}  // namespace demo
