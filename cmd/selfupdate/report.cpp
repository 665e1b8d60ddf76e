#include "cmd/selfupdate/report.h"

#include "common/error.h"
#include "common/fault_line.h"
#include "common/text.h"

namespace lumvik::selfupdate {

Report::Report() : out_(GetStdHandle(STD_OUTPUT_HANDLE)) {}

void Report::Raw(std::string_view bytes) {
  DWORD error = ERROR_INVALID_HANDLE;
  if (out_ && out_ != INVALID_HANDLE_VALUE) {
    DWORD wrote = 0;
    if (WriteFile(out_, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr)) return;  // seam-exempt: stdout
    error = GetLastError();
  }
  // The caller reads nothing more from us (or was given no standard output): the first failure
  // is said where it may still be seen.
  if (failed_) return;
  failed_ = true;
  WriteStandardErrorLine("LumvikGRSelfUpdate: " + Error::System(error, "write", "stdout").Text());
}

void Report::Line(std::string_view kind, std::initializer_list<std::string_view> fields) {
  std::string line(kind);
  for (std::string_view f : fields) line.append("\t").append(f);
  line.push_back('\n');
  Raw(line);
}

void ProgressPrinter::operator()(std::int64_t received, std::int64_t expected, std::int64_t rate) {
  auto now = std::chrono::steady_clock::now();
  if (printed_ && received != expected && now - last_ <= std::chrono::milliseconds(250)) return;
  printed_ = true;
  last_ = now;
  report_.Line("SELFPROGRESS", {Decimal(received), Decimal(expected), Decimal(rate)});
}

}  // namespace lumvik::selfupdate
