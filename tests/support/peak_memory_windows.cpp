// The working set is the Windows counterpart of the resident set: PeakWorkingSetSize that of
// "VmHWM:", WorkingSetSize that of "VmRSS:" (Wine reports the very /proc figures through them).
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <string_view>

#include "tests/support/peak_memory.h"

namespace test_support {

long status_kib(const char* field, int pid) {
  const std::string_view name(field);
  if (name != "VmRSS:" && name != "VmHWM:") return -1;
  const HANDLE process = pid == 0
                             ? ::GetCurrentProcess()
                             : ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ,
                                             FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return -1;
  PROCESS_MEMORY_COUNTERS counters{};
  const bool read = ::GetProcessMemoryInfo(process, &counters, sizeof counters);
  if (pid != 0) ::CloseHandle(process);
  if (!read) return -1;
  const SIZE_T bytes = name == "VmHWM:" ? counters.PeakWorkingSetSize : counters.WorkingSetSize;
  return static_cast<long>(bytes / 1024);
}

bool reset_peak_rss() {
  return true;
}

}  // namespace test_support
