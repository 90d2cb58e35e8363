// A call into the system's HTTP service that blocks until the network answers (the synchronous
// WinHTTP and WinINet calls of the Windows stacks). The calling thread, the GUI's, must not
// block with it: the windows would stop repainting for as long as a server takes. So the call
// runs on a worker thread while the caller keeps the windows alive, as the libcurl engine does
// in its own wait: it repaints (platform::repaint_while_waiting) every 25 ms until the call
// returns. Once the program is ending (platform::quit_requested), `abandon` runs on the calling
// thread, once: it closes what the call works on, so that the call returns, failing, instead of
// keeping the ending program alive; the wait then goes on until it has returned.
//
// The call must not touch the caller's objects while it runs: give it the values it needs. A
// call made while another waits (a request started inside a wait) gets a worker of its own.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "platform/events/events.h"

namespace platform::stack {

inline constexpr std::chrono::milliseconds kRepaintEvery{25};

namespace detail {
// Runs `task` on an idle worker thread, or on a new one when none is idle. Workers stay for the
// life of the process.
void run_on_worker(std::function<void()> task);
}  // namespace detail

template <typename Call, typename Abandon>
auto call_while_repainting(Call call, Abandon abandon) -> decltype(call()) {
  using Result = decltype(call());
  // Shared with the worker, which may still be leaving the task when the result is ready.
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(call));
  std::future<Result> result = task->get_future();
  detail::run_on_worker([task] { (*task)(); });
  bool abandoned = false;
  while (result.wait_for(kRepaintEvery) != std::future_status::ready) {
    if (!abandoned && quit_requested()) {
      abandon();
      abandoned = true;
    }
    if (!abandoned) repaint_while_waiting();
  }
  return result.get();
}

}  // namespace platform::stack
