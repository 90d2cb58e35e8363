#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/events/events.h"
#include "platform/gui/wait.h"
#include "platform/gui/win32_shared.h"

namespace platform::gui {

bool wait_dispatching(std::chrono::nanoseconds duration) {
  using namespace std::chrono;
  using Ticks = std::chrono::duration<long long, std::ratio<1, 10'000'000>>;  // 100 ns

  if (duration <= nanoseconds::zero()) return true;
  if (platform::quit_requested()) return false;
  duration = std::min(duration, nanoseconds::max() / 2);
  if (!win32::gui_exists()) {
    std::this_thread::sleep_for(duration);
    return true;
  }

  // A one-shot synchronisation timer, due relative to now (a negative due time).
  HANDLE timer = CreateWaitableTimerA(nullptr, FALSE, nullptr);
  if (!timer) return true;
  LARGE_INTEGER due;
  due.QuadPart = -ceil<Ticks>(duration).count();
  if (!SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
    CloseHandle(timer);
    return true;
  }
  // Woken by the timer and by every kind of message; the messages are dispatched and the wait
  // goes on.
  constexpr DWORD kEveryMessage = QS_ALLEVENTS | QS_SENDMESSAGE;
  bool reached = true;
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &timer, FALSE, INFINITE, kEveryMessage);
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
    platform::process_events();
    if (platform::quit_requested()) {
      reached = false;
      break;
    }
  }
  CloseHandle(timer);
  return reached;
}

}  // namespace platform::gui
