// Talking to the demo server the way the client does (query values as given, replies read as
// CP936 bytes), and byte for byte over a plain socket, for the tests and benchmarks that start
// the real server.
#pragma once

#include <arpa/inet.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "tools/demo-server/http_library.h"

namespace demo_client {

// CP936 bytes of a UTF-8 literal; empty when it cannot be converted.
inline std::string gbk(const std::string& utf8) {
  const iconv_t handle = iconv_open("CP936", "UTF-8");
  if (handle == reinterpret_cast<iconv_t>(-1)) return {};
  const std::unique_ptr<void, int (*)(iconv_t)> owner(handle, iconv_close);
  std::string out(utf8.size(), '\0');  // CP936 never needs more bytes than UTF-8
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char* o = out.data();
  size_t out_left = out.size();
  if (iconv(handle, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - out_left);
  return out;
}

struct Reply {
  int status = 0;  // 0: no response
  std::string content_type;
  std::string body;
};

// Sends `target` as it stands: it is already percent-encoded where the caller wants that.
inline Reply get(int port, const std::string& target) {
  httplib::Client client("127.0.0.1", port);
  client.set_url_encode(false);
  const httplib::Result result = client.Get(target);
  if (!result) return {};
  return {result->status, result->get_header_value("Content-Type"), result->body};
}

// The text between the first `left` and the next `right`, as the client cuts it; empty if
// either marker is missing.
inline std::string between(const std::string& text, const std::string& left,
                           const std::string& right) {
  const size_t start = text.find(left);
  if (start == std::string::npos) return {};
  const size_t from = start + left.size();
  const size_t end = text.find(right, from);
  return end == std::string::npos ? std::string() : text.substr(from, end - from);
}

inline const std::string kPayIdKey = "\"pay_id\":\"";

// The token of a login reply, or empty for any other reply.
inline std::string token_of(const std::string& login_reply) {
  const std::string marker = gbk("登陆成功|");
  return login_reply.rfind(marker, 0) == 0 ? login_reply.substr(marker.size()) : std::string();
}

// A TCP connection to 127.0.0.1:port; fd() is -1 when it could not be made.
class Connection {
 public:
  explicit Connection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 &&
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }

  bool send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Everything the server sends until it closes the connection or `patience` passes.
  std::string receive_all(std::chrono::milliseconds patience) const {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) break;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

  // True when the server closes (or resets) the connection within `patience`, reading and
  // dropping whatever it sends first.
  bool closed_within(std::chrono::milliseconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) {
        return false;
      }
      char buffer[4096];
      if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
    }
  }

 private:
  int fd_;
};

// Sends `bytes` on a new connection and returns what comes back until the server closes it.
inline std::string exchange(int port, std::string_view bytes,
                            std::chrono::milliseconds patience = std::chrono::seconds(10)) {
  const Connection connection(port);
  if (connection.fd() < 0 || !connection.send(bytes)) return {};
  return connection.receive_all(patience);
}

}  // namespace demo_client
