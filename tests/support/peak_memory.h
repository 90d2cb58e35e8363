// The resident memory of the test process or of a child it started, for tests that bound how
// much a hostile input may make a program allocate: on Linux from /proc (peak_memory_linux.cpp),
// on Windows the working set (peak_memory_windows.cpp), which is the same figure: the pages
// of the process in memory now, and the most there have been.
#pragma once

namespace test_support {

// The resident set of this process (pid 0) or of another one, in KiB: "VmRSS:" now,
// "VmHWM:" at its peak (the Linux /proc/<pid>/status fields); -1 for another field, or when it
// cannot be read.
long status_kib(const char* field, int pid = 0);

// Starts a new peak of the resident set from the current one, so that "VmHWM:" tells how far
// what follows takes it. False where Linux does not allow it. Windows keeps one peak for the
// life of a process and starts none: there the peak that follows is that of the process so far,
// an upper bound of what follows (earlier peaks of a test program come from rows that bound
// their own), and the result is true.
bool reset_peak_rss();

}  // namespace test_support
