// The system the tests run on, for the rows of a table whose expectation differs by system. Each
// such row says why: a service of Windows (or of Wine, which the Windows build is tested under)
// that behaves otherwise than the Linux stand-in, with what it gives instead.
#pragma once

namespace test_system {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

}  // namespace test_system
