/*
 * Keeps one process-wide pump, repaint pump and busy indicator, each a function-local static
 * created on first use, plus a relaxed atomic quit flag. Each setter swaps in the new function
 * with std::exchange and hands back the old one. Each dispatch point runs whatever is installed
 * and does nothing while the slot is empty.
 */
#include "platform/events/events.h"

#include <atomic>
#include <utility>

namespace platform {
namespace {

std::function<void()>& installed_pump() {
  static std::function<void()> pump;
  return pump;
}

std::function<void()>& installed_repaint_pump() {
  static std::function<void()> pump;
  return pump;
}

std::function<void(bool)>& installed_busy_indicator() {
  static std::function<void(bool)> indicator;
  return indicator;
}

std::atomic<bool> quitting{false};

}  // namespace

bool quit_requested() {
  return quitting.load(std::memory_order_relaxed);
}

void set_quit_requested(bool value) {
  quitting.store(value, std::memory_order_relaxed);
}

// Each runs a copy, so that a pump replaced while it runs stays alive until it returns.

void process_events() {
  if (auto pump = installed_pump()) pump();
}

std::function<void()> set_event_pump(std::function<void()> pump) {
  return std::exchange(installed_pump(), std::move(pump));
}

void repaint_while_waiting() {
  if (auto pump = installed_repaint_pump()) pump();
}

std::function<void()> set_repaint_pump(std::function<void()> pump) {
  return std::exchange(installed_repaint_pump(), std::move(pump));
}

BusyScope::BusyScope() {
  // The constructor and the destructor each look the indicator up anew, so the end of a scope goes
  // to whichever indicator is installed when it is destroyed.
  if (auto indicator = installed_busy_indicator()) indicator(true);
}

BusyScope::~BusyScope() {
  if (auto indicator = installed_busy_indicator()) indicator(false);
}

std::function<void(bool)> set_busy_indicator(std::function<void(bool)> indicator) {
  return std::exchange(installed_busy_indicator(), std::move(indicator));
}

}  // namespace platform
