#include <sys/resource.h>

#include <fstream>
#include <string>

#include "tests/platform/process_peaks.h"

namespace process_peaks {

long resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The peak virtual size, which grows with an allocation even when its pages are never touched.
long allocated_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
  }
  return 0;
}

}  // namespace process_peaks
