// Not a Google benchmark: start-up of the client against a bare Qt program that shows the same
// window (startup_bare_window.cpp), run by startup_bench.sh on an X server with a window manager.
//
//   startup_bench RUNS CLIENT BASELINE
//
// Each run starts one program and takes the time from just before exec until the first window
// is mapped on the root (the window manager's frame, or the window itself without one), then,
// after the window has had time to paint, the program's peak resident size (VmHWM), and kills
// it. The two programs alternate, RUNS times each; the medians and their ratios are printed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double ms = 0;
  double peak_mib = 0;
  bool ok = false;
};

double peak_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
  }
  return 0;
}

// Every event now queued, thrown away.
void drain(xcb_connection_t* c) {
  while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
}

Run run_once(xcb_connection_t* c, const char* program) {
  drain(c);
  Run run;
  const Clock::time_point start = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const Clock::time_point deadline = start + std::chrono::seconds(20);
  while (!run.ok && Clock::now() < deadline) {
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    if (!event) {
      if (xcb_connection_has_error(c)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
      run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      run.ok = true;
    }
    std::free(event);
  }
  // The first paint and what follows the map settle before the peak is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  run.peak_mib = peak_mib(child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s RUNS CLIENT BASELINE\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "no X server\n");
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);

  std::vector<double> client_ms, bare_ms, client_mib, bare_mib;
  for (int i = 0; i < runs; ++i) {
    for (const bool client : {true, false}) {
      const Run run = run_once(c, client ? argv[2] : argv[3]);
      if (!run.ok) {
        std::fprintf(stderr, "%s: no window mapped\n", client ? argv[2] : argv[3]);
        return 1;
      }
      (client ? client_ms : bare_ms).push_back(run.ms);
      (client ? client_mib : bare_mib).push_back(run.peak_mib);
    }
  }
  const double cm = median(client_ms), bm = median(bare_ms);
  const double cr = median(client_mib), br = median(bare_mib);
  std::printf(
      "time to the first mapped window, median of %d: client %.1f ms, bare Qt %.1f ms, "
      "ratio %.2f\n",
      runs, cm, bm, cm / bm);
  std::printf("peak resident size, median: client %.1f MiB, bare Qt %.1f MiB, ratio %.2f\n", cr, br,
              cr / br);
  xcb_disconnect(c);
  return 0;
}
