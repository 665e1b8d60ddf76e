// The engine's two reporting channels. The package library reports its failures to the engine
// log, which is written only while one is attached (the package tool never attaches one), and a
// few allocation failures to the debug output (a hook when one is set, else the debugger).
#pragma once

#include <cstdio>

namespace lumvik::engine {

class MEngineLog {
 public:
  MEngineLog() = default;
  virtual ~MEngineLog();
  MEngineLog(const MEngineLog&) = delete;
  MEngineLog& operator=(const MEngineLog&) = delete;

  // Creates or truncates the log file (a narrow path in the ANSI code page).
  bool Open(const char* path);
  // One line "[hh:mm:ss.mmm] <message>", the message cut at 2,047 bytes; flushed at once.
  void Write(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));
  void WriteLine(const char* text);
  // Writes "Log file closed successfully!" and closes the stream.
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }

 private:
  std::FILE* stream_ = nullptr;
};

// The attached log (none unless someone attached one).
MEngineLog* EngineLog();
// Attaches a log created with new; the engine deletes it when it is removed.
void AttachEngineLog(MEngineLog* log);
// Closes and deletes the attached log, if any.
void RemoveEngineLog();
// A package-library report: written to the attached log, dropped without one.
void EngineReport(const char* format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));

using DebugOutputHook = void (*)(const char* text);
void SetDebugOutputHook(DebugOutputHook hook);
// "<!> " (isError) or "<-> ", the message (at most 1,019 characters) and a line feed.
void DebugOutput(bool isError, const char* format, ...)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)));

}  // namespace lumvik::engine
