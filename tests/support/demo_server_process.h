// The bundled demo server as a child process on ephemeral loopback ports, for tests that talk
// to the real server. Needs DEMO_SERVER_PATH (link the demo_server_for_tests target). Pass
// --memory or --data FILE: without them the server keeps its accounts in the user's own data
// folder.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peak_memory.h"
#include "tools/demo-server/http_library.h"

extern char** environ;

namespace test_support {

inline constexpr std::chrono::seconds kPatience{10};  // a hang check, not a speed limit

// Collects everything a file descriptor delivers until end of file, on its own thread.
class Collector {
 public:
  explicit Collector(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Collector() {
    resume();
    thread_.join();
    ::close(fd_);
  }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

  // Stops reading once the read in progress returns, so that the writer finds the pipe full;
  // resume() reads on.
  void stall() {
    std::lock_guard lock(mutex_);
    stalled_ = true;
  }
  void resume() {
    std::lock_guard lock(mutex_);
    stalled_ = false;
    changed_.notify_all();
  }

  // Everything, once the writer has closed its end; what came so far on timeout.
  std::string all() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return closed_; });
    return text_;
  }

  // Waits until `pattern` matches part of the collected text; the match and its groups, or
  // empty on timeout.
  std::optional<std::vector<std::string>> wait_for(const std::regex& pattern) {
    std::unique_lock lock(mutex_);
    std::smatch match;
    if (!changed_.wait_for(lock, kPatience,
                           [&] { return std::regex_search(text_, match, pattern); })) {
      return std::nullopt;
    }
    return std::vector<std::string>(match.begin(), match.end());
  }

 private:
  void run() {
    char buffer[4096];
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !stalled_; });
      }
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      text_.append(buffer, static_cast<size_t>(n));
      changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  int fd_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  bool closed_ = false;
  bool stalled_ = false;
  std::thread thread_;
};

// A fresh folder for the server's database, removed with everything in it at the end.
class DataDir {
 public:
  DataDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "demo-server-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~DataDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;

  // The path of `name` inside the folder; empty names the folder itself.
  std::string file(const std::string& name = {}) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// What the server's standard output is: a pipe, or a terminal (a pseudo-terminal whose
// line discipline takes Ctrl+S and Ctrl+Q as a user's terminal does).
enum class Output { pipe, terminal };

class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args, Output output = Output::pipe) {
    int out[2];
    int err[2];
    if (!(output == Output::pipe ? ::pipe2(out, O_CLOEXEC) == 0 : open_terminal(out))) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    args.insert(args.begin(), DEMO_SERVER_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, DEMO_SERVER_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = std::make_unique<Collector>(out[0]);
    err_ = std::make_unique<Collector>(err[0]);
    terminal_ = output == Output::terminal ? out[0] : -1;
  }

  ~ServerProcess() {
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads the two ports from the first lines of standard output; false on timeout.
  bool read_ports() {
    const auto match = out_->wait_for(std::regex("^account port (\\d+)\npayment port (\\d+)\n"));
    if (!match) return false;
    account_port = std::stoi((*match)[1]);
    payment_port = std::stoi((*match)[2]);
    return true;
  }

  void signal(int number) { ::kill(pid_, number); }

  // Standard output stops taking bytes (the pipe is no longer read; the terminal gets Ctrl+S)
  // and takes them again.
  void pause_output() {
    if (terminal_ >= 0) {
      (void)!::write(terminal_, "\x13", 1);
    } else {
      out_->stall();
    }
  }
  void resume_output() {
    if (terminal_ >= 0) {
      (void)!::write(terminal_, "\x11", 1);
    } else {
      out_->resume();
    }
  }

  // The server's peak resident memory so far in KiB; -1 when it cannot be read.
  long peak_rss_kib() const { return status_kib("VmHWM:", pid_); }

  // The exit code once the process has ended; empty on timeout or death by a signal.
  std::optional<int> wait_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    for (;;) {
      const pid_t reaped = ::waitpid(pid_, &status, WNOHANG);
      if (reaped == pid_) break;
      if (reaped < 0 && errno != EINTR) return std::nullopt;
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (*exit_code_ < 0) return std::nullopt;
    return exit_code_;
  }

  Collector& out() { return *out_; }
  Collector& err() { return *err_; }

  int account_port = 0;
  int payment_port = 0;

 private:
  // A pseudo-terminal: ends[0] the side the test reads, ends[1] the server's. Raw, so that the
  // output arrives as written, but with Ctrl+S and Ctrl+Q.
  static bool open_terminal(int ends[2]) {
    if (::openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0) return false;
    termios mode{};
    ::tcgetattr(ends[1], &mode);
    ::cfmakeraw(&mode);
    mode.c_iflag |= IXON;
    ::tcsetattr(ends[1], TCSANOW, &mode);
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    return true;
  }

  pid_t pid_ = -1;
  int terminal_ = -1;  // the test's side of the terminal, owned by out_
  std::optional<int> exit_code_;
  std::unique_ptr<Collector> out_;
  std::unique_ptr<Collector> err_;
};

}  // namespace test_support
