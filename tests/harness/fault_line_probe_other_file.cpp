// A static object of the default priority in a source file linked after the probe's main file:
// the start-up makes such objects before those of the files linked earlier, so only the fault
// line's own priority arms it before this one runs.
#include "tests/harness/fault_line_probe_asked.h"

namespace {

[[maybe_unused]] const int otherFile = [] {
  if (ProbeAsked(L"other-file-static-crash")) *static_cast<volatile int*>(nullptr) = 1;
  return 0;
}();

}  // namespace
