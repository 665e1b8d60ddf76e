// The worker's runner of the package tool: "LumvikPckTool.exe" from the worker's own folder,
// apply and then verify on a staged pair, its progress lines relayed as the worker's own.
//
// The tool runs without a window, its standard input on the null device and its standard
// output and error on one pipe of ours; only that pipe's write end and the null handle reach
// it, never the worker's own output, so the launcher reading the worker sees the end of its
// output when the worker ends. A job object that kills on close holds the tool, so it never
// outlives the worker, however the worker ends; a cancelled run kills it at once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "common/json.h"
#include "internal/release/manifest.h"

namespace lumvik::worker {

inline constexpr std::string_view kPackToolName = "LumvikPckTool.exe";
// A line of the tool's output with its line feed may be at most this long.
inline constexpr std::size_t kToolLineLimit = 65536;
// Lines other than progress are kept while the kept text is at most this long.
inline constexpr std::size_t kToolTextLimit = 8191;

// The tool's output taken line by line: "PCKPROGRESS<TAB>phase<TAB>done<TAB>total" becomes a
// progress record ("entries", under the pack's release path); every other line is kept.
class ToolOutput {
 public:
  ToolOutput(const Context& ctx, std::string packPath);
  // A line longer than the limit fails the reading.
  Error feed(std::string_view bytes);
  // The end of the output: a last line without a line feed still counts.
  void end();
  const std::string& text() const { return text_; }

 private:
  void line(std::string_view line);

  Context ctx_;
  std::string packPath_;
  std::string pending_;
  std::string text_;
};

// A field of a progress line as a signed 64-bit decimal number; anything else counts as 0.
std::int64_t toolNumber(std::string_view field);

// One run of the tool in the given mode ("apply" or "verify"); a failure reads
// "PCK <mode>: <exit failure>: <the tool's other output>".
Error runPackTool(const Context& ctx, const std::string& tool, const std::string& mode,
                  const std::string& packPath, const std::string& prefix,
                  const std::string& stagedPack, const std::string& entryFolder);

// The tool at the given path: "LumvikPckTool.exe ausente ou inválido" unless it is a regular
// file; then apply, and verify when the apply succeeded.
Error packWithTool(const Context& ctx, const std::string& tool, const std::string& packPath,
                   const std::string& prefix, const std::string& stagedPack,
                   const std::string& entryFolder);

// The engine's package-tool runner: the tool beside the worker's own executable.
Error nativePack(const Context& ctx, const std::string& packPath, const std::string& prefix,
                 const json::List<release::File>& entries, const std::string& stagedPack,
                 const std::string& entryFolder);

}  // namespace lumvik::worker
