// The memory high-water marks of the test process, in KiB, for tests that bound what a hostile
// input may make a decoder allocate. Each system measures them its own way
// (process_peaks_linux.cpp, process_peaks_windows.cpp).
#pragma once

namespace process_peaks {

// The largest resident set the process has had.
long resident_kib();
// The largest amount of memory the process has had allocated, whether its pages were touched or
// not.
long allocated_kib();

}  // namespace process_peaks
