#include "platform/stack/blocking_call.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/events/events.h"

namespace {

using namespace std::chrono_literals;
using platform::stack::call_while_repainting;

// Installs a repaint pump for the test's life, and leaves the program not ending.
class RepaintPump {
 public:
  explicit RepaintPump(std::function<void()> pump)
      : previous_(platform::set_repaint_pump(std::move(pump))) {}
  ~RepaintPump() {
    platform::set_repaint_pump(previous_);
    platform::set_quit_requested(false);
  }

 private:
  std::function<void()> previous_;
};

TEST(BlockingCall, TheCallerRepaintsWhileTheCallWaits) {
  const std::thread::id caller = std::this_thread::get_id();
  int repaints = 0;
  bool on_caller = true;
  RepaintPump pump([&] {
    ++repaints;
    on_caller = on_caller && std::this_thread::get_id() == caller;
  });
  std::thread::id worker;
  const int answer = call_while_repainting(
      [&worker] {
        worker = std::this_thread::get_id();
        std::this_thread::sleep_for(300ms);
        return 42;
      },
      [] { FAIL() << "abandoned while the program was not ending"; });
  EXPECT_EQ(answer, 42);
  EXPECT_NE(worker, caller);
  EXPECT_GE(repaints, 5);  // every 25 ms over 300 ms, with room for a slow machine
  EXPECT_TRUE(on_caller);
}

TEST(BlockingCall, AnEndingProgramAbandonsTheCallOnceAndWaitsForIt) {
  std::atomic<bool> closed{false};
  int repaints_after_quit = 0;
  bool quitting = false;
  int repaints = 0;
  RepaintPump pump([&] {
    if (quitting) ++repaints_after_quit;
    if (++repaints == 2) {
      platform::set_quit_requested(true);
      quitting = true;
    }
  });
  int abandons = 0;
  const bool ok = call_while_repainting(
      [&closed] {
        // Stands for a call on a handle: it returns, failing, once the handle is closed.
        while (!closed) std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(60ms);  // returning takes a while after the close
        return false;
      },
      [&] {
        ++abandons;
        closed = true;
      });
  EXPECT_FALSE(ok);
  EXPECT_EQ(abandons, 1);
  EXPECT_EQ(repaints_after_quit, 0);
}

TEST(BlockingCall, ACallMadeInsideAWaitGetsAWorkerOfItsOwn) {
  std::atomic<bool> outer_may_end{false};
  bool inner_done = false;
  bool nested = false;
  RepaintPump pump([&] {
    if (nested) return;
    nested = true;
    // A request started inside the outer one's wait, while the outer call still blocks.
    inner_done = call_while_repainting([] { return true; }, [] {});
    outer_may_end = true;
  });
  const bool outer = call_while_repainting(
      [&outer_may_end] {
        while (!outer_may_end) std::this_thread::sleep_for(5ms);
        return true;
      },
      [] {});
  EXPECT_TRUE(outer);
  EXPECT_TRUE(inner_done);
}

}  // namespace
