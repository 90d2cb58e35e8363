/*
 * Reads resident-set figures from the Linux /proc status files, and restarts the peak through
 * /proc/self/clear_refs.
 */
#include <fstream>
#include <string>

#include "tests/support/peak_memory.h"

namespace test_support {

long status_kib(const char* field, int pid) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                : "/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // A line such as "VmHWM:   1234 kB" yields 1234, since stol skips the blanks and stops at "
    // kB".
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

bool reset_peak_rss() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  clear_refs.flush();
  // False once the open or the write has failed.
  return static_cast<bool>(clear_refs);
}

}  // namespace test_support
