/*
 * Writes the engine's failure reports to one attached log file, each line stamped with local time
 * and flushed at once, and sends short debug lines to a hook or, without one, to the debugger. The
 * attached log is process-wide state: a report made while none is attached, or while it is closed,
 * is dropped.
 */
#include "pcktool/engine/engine_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>

namespace lumvik::engine {
namespace {

MEngineLog* g_log = nullptr;
DebugOutputHook g_debugHook = nullptr;

// A format error leaves an empty string; output longer than the buffer is cut and still ends in a
// NUL.
void FormatInto(char* buffer, std::size_t size, const char* format, va_list args) {
  int n = std::vsnprintf(buffer, size, format, args);
  if (n < 0) buffer[0] = '\0';
  buffer[size - 1] = '\0';
}

}  // namespace

MEngineLog::~MEngineLog() {
  if (stream_) std::fclose(stream_);
}

bool MEngineLog::Open(const char* path) {
  if (stream_) std::fclose(stream_);
  stream_ = std::fopen(path, "w");
  return stream_ != nullptr;
}

void MEngineLog::WriteLine(const char* text) {
  if (!stream_) return;
  SYSTEMTIME t;
  GetLocalTime(&t);
  std::fprintf(stream_, "[%02d:%02d:%02d.%03d] %s\n", t.wHour, t.wMinute, t.wSecond,
               t.wMilliseconds, text);
  std::fflush(stream_);
}

void MEngineLog::Write(const char* format, ...) {
  if (!stream_) return;
  char buffer[2048];
  va_list args;
  va_start(args, format);
  FormatInto(buffer, sizeof buffer, format, args);
  va_end(args);
  WriteLine(buffer);
}

void MEngineLog::Close() {
  if (!stream_) return;
  WriteLine("Log file closed successfully!");
  std::fclose(stream_);
  stream_ = nullptr;
}

MEngineLog* EngineLog() { return g_log; }

void AttachEngineLog(MEngineLog* log) {
  // Attaching a different log closes and deletes the current one first; attaching the same one
  // again keeps it.
  if (g_log != log) RemoveEngineLog();
  g_log = log;
}

void RemoveEngineLog() {
  if (!g_log) return;
  g_log->Close();
  delete g_log;
  g_log = nullptr;
}

void EngineReport(const char* format, ...) {
  if (!g_log || !g_log->IsOpen()) return;
  char buffer[2048];
  va_list args;
  va_start(args, format);
  FormatInto(buffer, sizeof buffer, format, args);
  va_end(args);
  g_log->WriteLine(buffer);
}

void SetDebugOutputHook(DebugOutputHook hook) { g_debugHook = hook; }

void DebugOutput(bool isError, const char* format, ...) {
  char buffer[1025];
  std::memcpy(buffer, isError ? "<!> " : "<-> ", 4);
  va_list args;
  va_start(args, format);
  // The 4-byte prefix, at most 1,019 characters and their NUL fill 1,024 bytes; strcat then puts
  // the line feed on that NUL and its own NUL in the 1,025th byte.
  FormatInto(buffer + 4, 1020, format, args);  // at most 1,019 characters of message
  va_end(args);
  std::strcat(buffer, "\n");
  if (g_debugHook)
    g_debugHook(buffer);
  else
    OutputDebugStringA(buffer);
}

}  // namespace lumvik::engine
