/*
 * Runs an HTTP test server whose shared State is owned by ScriptedServer. The constructor binds a
 * listening loopback socket and starts an accepting thread, which starts one thread per
 * connection. Each connection thread records its requests under the mutex and answers each one
 * with the script chosen by that request's overall number. Every blocking wait is cut into kPollMs
 * slices or is a condition wait, so setting stopping lets the destructor join all threads. The
 * condition variable also wakes test threads that wait for requests or connections.
 */
#include "tests/support/scripted_server.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <mutex>
#include <thread>

#include "tests/support/sockets.h"

namespace test_support {
namespace {

using sockets::Ready;
using sockets::Socket;

constexpr int kPollMs = 20;  // how soon a blocked thread notices that the server ends

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_case_blind(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// The position of the header line named `name` in `headers` and its length with CR LF;
// npos when there is none.
std::pair<std::size_t, std::size_t> find_header(std::string_view headers, std::string_view name) {
  // Lines are split at CR LF, and a final line without one runs to the end. Only the text before
  // the first colon is compared, so "accept" in "Host: x\r\nAccept: y\r\n" matches at 9 with
  // length 11.
  for (std::size_t at = 0; at < headers.size();) {
    std::size_t end = headers.find("\r\n", at);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(at, end - at);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && equal_case_blind(line.substr(0, colon), name)) {
      return {at, std::min(end + 2, headers.size()) - at};
    }
    at = end + 2;
  }
  return {std::string_view::npos, 0};
}

}  // namespace

Action send(std::string bytes) {
  return {Action::Kind::send, std::move(bytes), 0};
}
Action wait_ms(int ms) {
  return {Action::Kind::wait, {}, ms};
}
Action drip(std::string bytes, int ms_per_byte) {
  return {Action::Kind::drip, std::move(bytes), ms_per_byte};
}
Action close_connection() {
  return {Action::Kind::close, {}, 0};
}
Action stay_silent() {
  return {Action::Kind::silent, {}, 0};
}
Action send_endlessly(std::string bytes) {
  return {Action::Kind::endless, std::move(bytes), 0};
}

std::string reply(std::string_view status, std::string_view body, std::string_view extra_headers) {
  std::string out = "HTTP/1.1 ";
  out.append(status).append("\r\n").append(extra_headers);
  out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n");
  out.append(body);
  return out;
}

std::string RecordedRequest::headers_without(std::string_view name) const {
  const auto [at, length] = find_header(headers, name);
  if (at == std::string_view::npos) return headers;
  std::string out = headers;
  out.erase(at, length);
  return out;
}

std::string RecordedRequest::header(std::string_view name) const {
  const auto [at, length] = find_header(headers, name);
  if (at == std::string_view::npos) return {};
  std::string_view line = std::string_view(headers).substr(at, length);
  line.remove_suffix(2);
  // Only spaces after the colon are dropped; spaces or tabs at the end of the value stay.
  line.remove_prefix(line.find(':') + 1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return std::string(line);
}

struct ScriptedServer::State {
  std::vector<Script> scripts;
  Socket listening = sockets::kNone;
  int port = 0;
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;
  // A connection was accepted, a request recorded, or the server ends.
  mutable std::condition_variable changed;
  // recorded and accepted are guarded by mutex. scripts, listening and port are written before the
  // accepting thread starts and are only read afterwards.
  std::vector<RecordedRequest> recorded;
  int accepted = 0;

  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Connection> connections;  // touched by the accepting thread and the destructor
  std::thread acceptor;

  // Waits `ms`; false when the server ends first.
  bool pause(int ms) {
    std::unique_lock lock(mutex);
    // With the predicate, a stop that happened before the wait still counts. A true result means
    // the full time passed.
    return !changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping.load(); });
  }

  // Waits until `socket` is readable (or failed); false when the server ends first.
  bool readable(Socket socket) {
    while (!stopping) {
      // A failed wait also counts as readable, so the receive that follows reports the error.
      if (sockets::wait_readable(socket, kPollMs) != Ready::not_yet) return true;
    }
    return false;
  }

  // Sends `bytes` again and again until the client hangs up or the server ends; waits for room
  // with a bound, so that a client that stops reading does not hold the server up at its end.
  void send_endlessly(Socket socket, std::string_view piece) {
    // The piece repeated to at least 64 KiB, so that each send hands the system much at once.
    std::string bytes(piece);
    while (!piece.empty() && bytes.size() < 65536) bytes.append(piece);
    std::size_t at = 0;
    // at wraps modulo the size of bytes, which is a whole number of pieces, so the stream stays
    // the piece repeated. A 100-byte piece becomes 65600 bytes, and an empty piece sends nothing.
    while (!stopping && !bytes.empty()) {
      const Ready room = sockets::wait_writable(socket, kPollMs);
      if (room == Ready::failed) return;
      if (room == Ready::not_yet) continue;
      // The non-blocking send may take 0 bytes when the room has gone again; the loop then simply
      // waits once more.
      const long n = sockets::send_some(socket, bytes.data() + at, bytes.size() - at, false);
      if (n < 0) return;
      at = (at + static_cast<std::size_t>(n)) % bytes.size();
    }
  }

  bool send_all(Socket socket, std::string_view bytes) {
    while (!bytes.empty()) {
      const long n = sockets::send_some(socket, bytes.data(), bytes.size(), true);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads one request from `socket` (bytes left over from the last one in `pending`) and records
  // it; the number of the request (0-based), or -1 when the connection or the server ends.
  int read_request(Socket socket, int connection, std::string& pending) {
    std::size_t header_end;
    char chunk[16384];
    const auto fill = [&] {
      if (!readable(socket)) return false;
      const long n = sockets::receive(socket, chunk, sizeof chunk);
      if (n <= 0) return false;
      pending.append(chunk, static_cast<std::size_t>(n));
      return true;
    };
    // A connection that ends before the empty line, even partway through a request, records
    // nothing.
    while ((header_end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return -1;
    }
    RecordedRequest request;
    request.connection = connection;
    const std::size_t line_end = pending.find("\r\n");
    request.request_line = pending.substr(0, line_end);
    request.headers = pending.substr(line_end + 2, header_end + 2 - (line_end + 2));
    // A missing or unreadable Content-Length gives 0, so the body is empty.
    const std::size_t length = std::strtoul(request.header("Content-Length").c_str(), nullptr, 10);
    while (pending.size() < header_end + 4 + length) {
      if (!fill()) return -1;
    }
    request.body = pending.substr(header_end + 4, length);
    // Only this request's bytes are removed, and anything after them starts the next request.
    pending.erase(0, header_end + 4 + length);
    std::lock_guard lock(mutex);
    recorded.push_back(std::move(request));
    changed.notify_all();
    // The number is read under the same lock as the push, so it counts requests over all
    // connections in recording order; it is what picks the script.
    return static_cast<int>(recorded.size()) - 1;
  }

  void serve(Socket socket, int connection) {
    std::string pending;
    bool open = true;
    while (open) {
      const int index = read_request(socket, connection, pending);
      // With no scripts at all, the connection closes after its first request without an answer.
      if (index < 0 || scripts.empty()) break;
      // The number is clamped to the last script. With two scripts, requests 0 and 1 get their
      // own, and every later request gets the second.
      const Script& script = scripts[std::min<std::size_t>(index, scripts.size() - 1)];
      for (const Action& action : script) {
        switch (action.kind) {
          case Action::Kind::send:
            open = send_all(socket, action.bytes);
            break;
          case Action::Kind::wait:
            open = pause(action.ms);
            break;
          case Action::Kind::drip:
            for (char byte : action.bytes) {
              // The drip waits before each byte. A server that ends, or a send that fails, stops
              // both the drip and the connection.
              if (!(open = pause(action.ms) && send_all(socket, std::string_view(&byte, 1)))) break;
            }
            break;
          case Action::Kind::close:
            open = false;
            break;
          case Action::Kind::endless:
            send_endlessly(socket, action.bytes);
            open = false;
            break;
          case Action::Kind::silent:
            // Until the client hangs up (readable at end of file) or the server ends.
            while (readable(socket)) {
              char sink[4096];
              if (sockets::receive(socket, sink, sizeof sink) <= 0) break;
            }
            open = false;
            break;
        }
        // An empty script, or one whose actions all succeed without closing, leaves open true, and
        // the loop then reads the next request.
        if (!open) break;
      }
    }
    // Every way out of the loop closes the socket here, before the thread marks itself done.
    sockets::close_socket(socket);
  }

  void accept_loop() {
    while (readable(listening)) {
      const Socket socket = sockets::accept_connection(listening);
      if (socket == sockets::kNone) continue;
      // Finished connection threads are joined and dropped here, so the list does not grow with
      // every connection. A std::list keeps each element in place, so the reference captured by a
      // running thread stays valid.
      connections.remove_if([](Connection& c) {
        if (!c.done) return false;
        c.thread.join();
        return true;
      });
      int number;
      {
        std::lock_guard lock(mutex);
        // accepted is raised under the mutex before waiters are notified. The number given to
        // serve is therefore 1-based and matches what wait_for_connections sees.
        number = ++accepted;
      }
      changed.notify_all();
      Connection& c = connections.emplace_back();
      c.thread = std::thread([this, socket, number, &c] {
        serve(socket, number);
        c.done = true;
      });
    }
  }
};

ScriptedServer::ScriptedServer(std::vector<Script> scripts) : state_(std::make_shared<State>()) {
  state_->scripts = std::move(scripts);
  state_->listening = sockets::bound_socket(true);
  state_->port = sockets::local_port(state_->listening);
  // The thread gets a raw pointer; the destructor joins the thread before the State can go.
  state_->acceptor = std::thread([s = state_.get()] { s->accept_loop(); });
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard lock(state_->mutex);
    // stopping is set under the mutex, so a pause that has checked it but not yet slept cannot
    // miss the notify.
    state_->stopping = true;
  }
  state_->changed.notify_all();
  // The accepting thread is joined first because it alone adds to connections. After that, the
  // list stays stable for the remaining joins.
  state_->acceptor.join();
  for (auto& c : state_->connections) c.thread.join();
  sockets::close_socket(state_->listening);
}

int ScriptedServer::port() const {
  return state_->port;
}

std::string ScriptedServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

bool ScriptedServer::wait_for_requests(int n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit,
                                  [&] { return static_cast<int>(state_->recorded.size()) >= n; });
}

bool ScriptedServer::wait_for_connections(int n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->accepted >= n; });
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->recorded;
}

int ScriptedServer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

RefusingPort::RefusingPort()
    : socket_(sockets::bound_socket(false)), port_(sockets::local_port(socket_)) {}

RefusingPort::~RefusingPort() {
  sockets::close_socket(socket_);
}

}  // namespace test_support
