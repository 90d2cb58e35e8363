#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace demo {

// The server's log on an output file descriptor (standard output). Lines are queued and written
// by a thread of its own with writes that never block: while the output does not take them (a
// pipe nobody reads, a terminal paused with Ctrl+S), lines beyond kMaxQueuedBytes are dropped
// and counted, and a line saying how many follows once the output moves again. Callers never
// wait for the output.
class Log {
 public:
  static constexpr std::size_t kMaxQueuedBytes = 1 << 20;
  // How long the destructor keeps trying to write what is still queued.
  static constexpr std::chrono::milliseconds kFlushTime{200};

  explicit Log(int fd);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // Queues `line`, which ends with a line feed.
  void write(std::string line);

 private:
  void run();
  // Writes all of `bytes`; false when the output stalled past the flush time after stopping.
  bool write_out(std::string_view bytes);

  int fd_;       // the output, or a non-blocking description of it opened for the log
  bool own_fd_;  // fd_ is that description and closes with the log
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t queued_bytes_ = 0;
  std::size_t dropped_ = 0;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point give_up_at_;  // once stopping
  std::thread writer_;
};

// The local time as 2024-05-01T12:34:56.789+0200.
std::string time_stamp();

// One request as a log line: time, server, method, target, status. Every byte outside printable
// ASCII (the blank included) is written as %XX, so that nothing a client sends reaches a
// terminal as a control sequence or splits the line's fields. Query values are written only for
// uid, price and pay_id; every other value, the password (pwd) and the token (sign) among them,
// is written as ***, however its name is spelt or encoded.
// Example: GET "/lg.jsp?uid=a b&pwd=x" -> "<time> account GET /lg.jsp?uid=a%20b&pwd=*** 200".
std::string request_line(std::string_view server, std::string_view method, std::string_view target,
                         int status);

}  // namespace demo
