#include "internal/selfupdate/waits.h"

#include <windows.h>

#include <cstdlib>

#include "common/build_settings.h"

namespace lumvik::selfupdate {

milliseconds Scaled(milliseconds wait) {
#if LUMVIK_TEST_HOOKS_ENABLED
  static const double factor = [] {
    wchar_t buf[64];
    DWORD n = GetEnvironmentVariableW(L"LUMVIK_HOOK_TIME_SCALE", buf, 64);
    if (n == 0 || n >= 64) return 1.0;
    double v = wcstod(buf, nullptr);
    return (v > 0 && v <= 1) ? v : 1.0;
  }();
  return milliseconds(static_cast<long long>(static_cast<double>(wait.count()) * factor));
#else
  return wait;
#endif
}

}  // namespace lumvik::selfupdate
