// The memory of the test process or of a child it started, for tests that bound how much a
// hostile input may make a program allocate: on Linux from /proc (peak_memory_linux.cpp), on
// Windows from the process's memory counters (peak_memory_windows.cpp): the working set is the
// resident set (the pages of the process in memory now, and the most there have been), the
// commit charge what it has allocated.
#pragma once

namespace test_support {

// The memory of this process (pid 0) or of another one, in KiB, by the Linux /proc/<pid>/status
// field: the resident set now ("VmRSS:") and at its peak ("VmHWM:"), and the peak of what was
// allocated, whether its pages were touched or not ("VmPeak:"; on Windows the peak commit
// charge, which Wine reports as its resident pages instead, so that under Wine an allocation
// never touched goes unseen). -1 for another field, or when it cannot be read.
long status_kib(const char* field, int pid = 0);

// Starts a new peak of the resident set from the current one, so that "VmHWM:" tells how far
// what follows takes it. False where Linux does not allow it. Windows keeps one peak for the
// life of a process and starts none: there the peak that follows is that of the process so far,
// an upper bound of what follows (earlier peaks of a test program come from rows that bound
// their own), and the result is true.
bool reset_peak_rss();

}  // namespace test_support
