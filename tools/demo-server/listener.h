#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>

#include "tools/demo-server/http_library.h"
#include "tools/demo-server/log.h"

namespace demo {

// An HTTP server on one port of 127.0.0.1 that keeps answering whatever its clients do:
// - each connection has a worker thread of its own, at most kMaxConnections at once; a
//   connection beyond them is answered 503 and closed at once;
// - a connection waits at most kIdleTime for a request to begin; a request must then arrive
//   whole within kRequestTime, pausing no longer than kIdleTime; a reply must be taken within
//   kWriteTime;
// - a request brings at most kMaxHeadBytes + kMaxBodyBytes: a request line or headers running
//   past that end the connection; a body declared longer than kMaxBodyBytes is answered 413,
//   one of undeclared length (chunked) 411, both unread;
// - an error reply (status 400 and above) ends its connection;
// - stop_serving() and end_connections() end every connection within a deadline.
// Every reply is logged as one line.
class Listener : public httplib::Server {
 public:
  static constexpr const char* kHost = "127.0.0.1";
  static constexpr int kMaxConnections = 128;
  static constexpr std::chrono::milliseconds kIdleTime{2000};
  static constexpr std::chrono::milliseconds kRequestTime{5000};
  static constexpr std::chrono::milliseconds kWriteTime{2000};
  static constexpr std::size_t kMaxHeadBytes = 16 * 1024;
  static constexpr std::size_t kMaxBodyBytes = 64 * 1024;
  static constexpr int kRequestsPerConnection = 8;

  // `name` starts each of its log lines.
  Listener(std::string name, Log* log);
  ~Listener() override = default;

  // Binds kHost:port, or a free port for 0. A port that anything else holds is refused: the
  // socket has SO_REUSEADDR (a restart may reuse a port with closing connections), never
  // SO_REUSEPORT. The port bound, or -1.
  int bind_port(int port);

  // Ends the listening loop and asks every connection to end: each finishes the reply it is
  // writing and reads no further request.
  void stop_serving();
  // After stop_serving(): waits until `deadline` for the connections to end and cuts those
  // still open then (a client that does not take its reply). listen_after_bind() returns soon
  // after.
  void end_connections(std::chrono::steady_clock::time_point deadline);

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Counts the connection in; the reason to refuse it otherwise.
  const char* admit(socket_t sock);
  void refuse(socket_t sock, const char* reason);
  void release(socket_t sock);

  std::string name_;
  Log* log_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<socket_t> open_;  // connections being served
  bool stopping_ = false;
};

}  // namespace demo
