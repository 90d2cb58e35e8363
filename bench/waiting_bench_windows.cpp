// The windows while a request waits, on Windows: the figure of waiting_bench's
// BM_RepaintGapDuringSilentLogin for the Win32 windows (Google Benchmark is not built for
// Windows here, so this is a plain program that prints its counters).
//
// A login against a scripted server that stays silent for 3 s before it answers, with MainWindow
// asked to repaint every 5 ms (InvalidateRect from a timer); the longest gap between two
// WM_PAINTs of MainWindow from the click until the answer's box shows. Beside it, in the same
// run, the same login with the repaint pump removed (the windows frozen for the whole wait), and
// the longest of 3 s of 25 ms sleeps: how late this machine wakes a sleeping process. Prints
// gap_ms (the median over three logins of each one's longest gap), worst_gap_ms,
// gap_without_pump_ms, sleep_25ms_worst_ms and meets_target (gap_ms <= 100).
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/account.h"
#include "app/startup.h"
#include "app/windows.h"
#include "base/literal.h"
#include "platform/events/events.h"
#include "platform/gui/gui.h"
#include "tests/support/scripted_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Log {
  Clock::time_point start;
  std::vector<double> paints;
  double box_shown = -1;
  HWND main = nullptr;
};
Log* current = nullptr;

LRESULT CALLBACK note_paint(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                            DWORD_PTR) {
  if (message == WM_PAINT && current) current->paints.push_back(ms_since(current->start));
  return DefSubclassProc(window, message, wparam, lparam);
}

void CALLBACK ask_repaint(HWND, UINT, UINT_PTR, DWORD) {
  if (current && IsWindow(current->main)) InvalidateRect(current->main, nullptr, FALSE);
}

void CALLBACK close_box(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND box = FindWindowW(L"ZentravoMessageBox", nullptr);
  if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// Notes when the message box is made and closes it from its own loop.
LRESULT CALLBACK on_hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND && current && current->box_shown < 0) {
    wchar_t name[64] = {};
    GetClassNameW(reinterpret_cast<HWND>(wparam), name, 64);
    if (std::wstring_view(name) == L"ZentravoMessageBox") {
      current->box_shown = ms_since(current->start);
      SetTimer(nullptr, 0, 0, close_box);
    }
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The longest gap between two repaints from the click until the box shows (the click and the
// box count as the ends), in ms.
double longest_repaint_gap() {
  test_support::ScriptedServer server(
      {{test_support::wait_ms(3000),
        test_support::send(test_support::reply("200 OK", ZH("密码错误").bytes()))}});
  app::start({Text("127.0.0.1"), server.port(), server.port()});
  Log log;
  std::pair<int, HWND> wanted{app::main_window_description().width, nullptr};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) {
        RECT r;
        GetWindowRect(window, &r);
        auto* w = reinterpret_cast<std::pair<int, HWND>*>(data);
        if (IsWindowVisible(window) && r.right - r.left == w->first) w->second = window;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&wanted));
  log.main = wanted.second;
  if (!log.main) return -1;
  platform::process_events();  // the first paint
  current = &log;
  SetWindowSubclass(log.main, note_paint, 1, 0);
  HHOOK hook = SetWindowsHookExW(WH_CBT, on_hook, nullptr, GetCurrentThreadId());
  const UINT_PTR asks = SetTimer(nullptr, 0, 5, ask_repaint);
  log.start = Clock::now();
  app::login(Text("u"), Text("p"));
  KillTimer(nullptr, asks);
  UnhookWindowsHookEx(hook);
  RemoveWindowSubclass(log.main, note_paint, 1);
  current = nullptr;
  double longest = 0;
  double last = 0;
  for (double t : log.paints) {
    if (t > log.box_shown) break;
    longest = std::max(longest, t - last);
    last = t;
  }
  longest = std::max(longest, log.box_shown - last);
  app::main_window().destroy();
  platform::process_events();
  return longest;
}

// The machine's own lateness: the longest interval in 3 s of 25 ms sleeps.
double longest_sleep_ms() {
  Clock::time_point last = Clock::now();
  const Clock::time_point end = last + std::chrono::seconds(3);
  double longest = 0;
  while (last < end) {
    Sleep(25);
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  platform::gui::Application gui(argc, argv);
  std::vector<double> gaps;
  for (int i = 0; i < 3; ++i) gaps.push_back(longest_repaint_gap());
  auto pump = platform::set_repaint_pump({});
  const double gap_without = longest_repaint_gap();
  platform::set_repaint_pump(std::move(pump));
  const double sleep_worst = longest_sleep_ms();
  const double worst = *std::max_element(gaps.begin(), gaps.end());
  std::sort(gaps.begin(), gaps.end());
  const double median = gaps[gaps.size() / 2];
  std::printf(
      "RepaintGapDuringSilentLogin gap_ms=%.1f worst_gap_ms=%.1f gap_without_pump_ms=%.1f "
      "sleep_25ms_worst_ms=%.1f meets_target=%d\n",
      median, worst, gap_without, sleep_worst, median <= 100 ? 1 : 0);
  return gaps.front() < 0 ? 1 : 0;
}
