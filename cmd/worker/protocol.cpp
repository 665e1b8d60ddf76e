/*
 * Builds and writes the worker's report lines. field() cleans each value; Protocol joins the kind
 * and fields into one line under its mutex and hands it to a LineOutput in a single call. It keeps
 * the first failure in err_, so every later call returns that error without writing. StdoutOutput
 * loops WriteFile on the standard output handle and reports its own failure on standard error.
 */
#include "cmd/worker/protocol.h"

#include <windows.h>

#include "common/fault_line.h"
#include "common/text.h"

namespace lumvik::worker {

// Invalid UTF-8 is replaced first, so the one-for-one control replacement sees only valid text.
// Bytes at or above 0x80 are left alone, which keeps encoded C1 characters.
std::string field(std::string_view text) {
  std::string clean = ReplaceInvalidUtf8Runs(text);
  for (char& c : clean) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  // A field cut here ends up at most kFieldLimit plus the 3 ellipsis bytes, i.e. 8195 bytes.
  if (clean.size() > kFieldLimit) {
    std::size_t cut = kFieldLimit;
    // Step back over a sequence that the cut left incomplete (the text is valid UTF-8 here).
    std::size_t lead = cut;
    while (lead > 0 && (static_cast<unsigned char>(clean[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      // start is the lead byte of the last sequence before the cut. Example: 8189 'a' plus a
      // 3-byte sequence gives start 8189, size 3, end 8192, so nothing is dropped. A 2-byte
      // sequence starting at 8191 ends at 8193 and is dropped.
      std::size_t start = lead - 1;
      DecodedRune d = DecodeRune(clean, start);
      if (start + d.size > cut) cut = start;
    }
    clean.resize(cut);
    clean += "\xE2\x80\xA6";
  }
  return clean;
}

namespace {

// Loops because WriteFile may accept fewer bytes than asked. A zero-byte write is treated as a
// failure so the loop cannot spin.
Error writeStdout(std::string_view bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A process without standard output gets an error instead of a write to an invalid handle.
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return Error::System(ERROR_INVALID_HANDLE, "write", "stdout");
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    DWORD chunk = static_cast<DWORD>(bytes.size() - done);
    if (!WriteFile(out, bytes.data() + done, chunk, &wrote, nullptr)) {
      return Error::System(GetLastError(), "write", "stdout");
    }
    if (wrote == 0) return Error::System(ERROR_WRITE_FAULT, "write", "stdout");
    done += wrote;
  }
  return Error();
}

}  // namespace

// Standard error is the only place left to say why the report stopped.
Error StdoutOutput::Write(std::string_view bytes) {
  Error e = writeStdout(bytes);
  // The protocol writes nothing after a failed line: this is the run's last word.
  if (e) WriteStandardErrorLine("LumvikGRUpdateWorker: " + e.Text());
  return e;
}

// Nine fields; item is "file: message" when both are set, otherwise whichever is set, or empty.
std::vector<std::string> progressFields(const release::Progress& r) {
  std::string item;
  if (!r.File.empty() && !r.Message.empty()) {
    item = r.File + ": " + r.Message;
  } else if (!r.File.empty()) {
    item = r.File;
  } else {
    item = r.Message;
  }
  return {r.Phase,
          std::to_string(r.DoneBytes),
          std::to_string(r.TotalBytes),
          std::move(item),
          std::to_string(r.DownloadedBytes),
          std::to_string(r.BytesPerSecond),
          r.Unit,
          std::to_string(r.OverallDone),
          std::to_string(r.OverallTotal)};
}

// The caller must hold mu_, through line() or tryLock(). The kind is written as given; only the
// fields are cleaned.
Error Protocol::lineLocked(std::string_view kind, const std::vector<std::string>& fields) {
  if (err_) return err_;
  std::string text(kind);
  for (const auto& f : fields) {
    text += '\t';
    text += field(f);
  }
  text += '\n';
  err_ = out_.Write(text);
  return err_;
}

Error Protocol::line(std::string_view kind, const std::vector<std::string>& fields) {
  std::lock_guard<std::mutex> lock(mu_);
  return lineLocked(kind, fields);
}

Error Protocol::progress(const release::Progress& record) {
  return line("PROGRESS", progressFields(record));
}

}  // namespace lumvik::worker
