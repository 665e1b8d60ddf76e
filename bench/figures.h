// What the Windows-side benchmark programs share: a monotonic clock in seconds, the
// "figure<TAB>value" line the bench_*.py drivers read, and a fatal error in the program's name.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace lumvik::bench {

inline double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

inline void Figure(const char* name, double value) { std::printf("%s\t%.6f\n", name, value); }

[[noreturn]] inline void Die(const char* program, const char* what) {
  std::fprintf(stderr, "%s: %s\n", program, what);
  std::exit(1);
}

}  // namespace lumvik::bench
