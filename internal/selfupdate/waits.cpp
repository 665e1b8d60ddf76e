/*
 * Multiplies a wait by the test-hook time factor, read once on first call, truncating to whole
 * milliseconds.
 */
#include "internal/selfupdate/waits.h"

#include "common/test_hooks.h"

namespace lumvik::selfupdate {

milliseconds Scaled(milliseconds wait) {
  static const double factor = hooks::ReadTimeScale();
  return milliseconds(static_cast<long long>(static_cast<double>(wait.count()) * factor));
}

}  // namespace lumvik::selfupdate
