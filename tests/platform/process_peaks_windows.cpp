// windows.h first: psapi.h needs its types.
#include <windows.h>

#include <psapi.h>

#include "tests/platform/process_peaks.h"

namespace process_peaks {
namespace {

PROCESS_MEMORY_COUNTERS counters() {
  PROCESS_MEMORY_COUNTERS c{};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
  return c;
}

}  // namespace

long resident_kib() {
  return static_cast<long>(counters().PeakWorkingSetSize / 1024);
}

// The peak commit charge: Windows commits what the heap hands out, touched or not. Wine reports
// its resident pages here instead, so under Wine an allocation never touched goes unseen.
long allocated_kib() {
  return static_cast<long>(counters().PeakPagefileUsage / 1024);
}

}  // namespace process_peaks
