#include "tools/demo-server/log.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace demo {
namespace {

// A description of its own for a pipe or terminal `fd`, opened without blocking: setting
// O_NONBLOCK on the inherited description would change it for the shell that shares it. -1 for
// anything else (a regular file never stalls) or when it cannot be opened again.
int nonblocking_copy(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode))) {
    return -1;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// Names of query parameters whose values the log shows; every other value is masked.
bool shown(std::string_view name) {
  return name == "uid" || name == "price" || name == "pay_id";
}

void append_escaped(std::string* out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const unsigned char c : bytes) {
    if (c > 0x20 && c < 0x7F) {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0x0F]);
    }
  }
}

}  // namespace

Log::Log(int fd) {
  const int copy = nonblocking_copy(fd);
  own_fd_ = copy >= 0;
  fd_ = own_fd_ ? copy : fd;
  writer_ = std::thread([this] { run(); });
}

Log::~Log() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    give_up_at_ = std::chrono::steady_clock::now() + kFlushTime;
  }
  changed_.notify_one();
  writer_.join();
  if (own_fd_) ::close(fd_);
}

void Log::write(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (queued_bytes_ + line.size() > kMaxQueuedBytes) {
      ++dropped_;
      return;
    }
    queued_bytes_ += line.size();
    lines_.push_back(std::move(line));
  }
  changed_.notify_one();
}

void Log::run() {
  std::string chunk;
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !lines_.empty() || dropped_ > 0 || stopping_; });
    if (lines_.empty() && dropped_ == 0) return;
    chunk.clear();
    for (const std::string& line : lines_) chunk.append(line);
    lines_.clear();
    queued_bytes_ = 0;
    if (dropped_ > 0) {
      chunk.append(time_stamp())
          .append(" log: ")
          .append(std::to_string(dropped_))
          .append(" lines dropped while the output did not take them\n");
      dropped_ = 0;
    }
    lock.unlock();
    const bool written = write_out(chunk);
    lock.lock();
    if (!written) return;
  }
}

bool Log::write_out(std::string_view bytes) {
  // Waiting for room before each write of at most PIPE_BUF bytes keeps even a blocking
  // description from blocking: a pipe that reports room has PIPE_BUF bytes of it.
  while (!bytes.empty()) {
    pollfd ready{fd_, POLLOUT, 0};
    if (::poll(&ready, 1, 50) == 1) {
      const ssize_t n = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return true;  // the output is gone (closed pipe, failed device): these lines are lost
      }
    }
    std::lock_guard lock(mutex_);
    if (stopping_ && std::chrono::steady_clock::now() >= give_up_at_) return false;
  }
  return true;
}

std::string time_stamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  char text[48];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  n += static_cast<std::size_t>(
      std::snprintf(text + n, sizeof text - n, ".%03ld", now.tv_nsec / 1000000));
  n += std::strftime(text + n, sizeof text - n, "%z", &local);
  return std::string(text, n);
}

std::string request_line(std::string_view server, std::string_view method, std::string_view target,
                         int status) {
  std::string line = time_stamp();
  line.reserve(line.size() + server.size() + method.size() + target.size() + 16);
  line.append(" ").append(server).append(" ");
  append_escaped(&line, method);
  line.push_back(' ');
  const std::size_t question = target.find('?');
  append_escaped(&line, target.substr(0, question));
  if (question != std::string_view::npos) {
    line.push_back('?');
    std::string_view rest = target.substr(question + 1);
    for (;;) {
      const std::size_t amp = rest.find('&');
      const std::string_view pair = rest.substr(0, amp);
      const std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos || !shown(pair.substr(0, equals))) {
        // A secret may hold '&' itself (a client that does not encode it): the first value not
        // shown hides the rest of the query with it.
        if (equals != std::string_view::npos) append_escaped(&line, pair.substr(0, equals));
        line.append(equals != std::string_view::npos ? "=***" : "***");
        break;
      }
      append_escaped(&line, pair);
      if (amp == std::string_view::npos) break;
      line.push_back('&');
      rest.remove_prefix(amp + 1);
    }
  }
  line.append(" ").append(std::to_string(status)).append("\n");
  return line;
}

}  // namespace demo
