/*
 * Turns the tool's wide-character arguments into a ToolOptions and enforces which options each
 * mode takes, raising a tool error on the first bad one. Flags are bare switches; value options
 * take the next argument. The pack path and prefix are normalised only after every argument is
 * read, and the mode rules run last.
 */
#include "pcktool/options.h"

#include "pcktool/paths.h"
#include "pcktool/tool_error.h"

namespace lumvik::pcktool {
namespace {

// The extension of a path's file name: from its last dot (not the name's first character), the
// name cut at a colon; ASCII letters lower-cased.
std::wstring FileExtension(const std::wstring& path) {
  // Both separators count, so "C:\data/Gfx.PCK" gives the name "Gfx.PCK" and the extension ".pck".
  std::size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  // Everything from the first colon on is dropped, so "gfx.pck:x" still ends in ".pck".
  if (std::size_t colon = name.find(L':'); colon != std::wstring::npos) name.resize(colon);
  std::size_t dot = name.rfind(L'.');
  // A leading dot is not an extension, so a bare ".pck" yields an empty extension and is refused.
  if (dot == std::wstring::npos || dot == 0) return {};
  std::wstring ext = name.substr(dot);
  for (wchar_t& c : ext)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  return ext;
}

}  // namespace

// A lone "--help" shows usage, but "--help" beside other arguments reaches ParseOptions and fails
// there as an unknown argument.
bool WantsUsage(const std::vector<std::wstring>& args) {
  return args.empty() || (args.size() == 1 && (args[0] == L"--help" || args[0] == L"-h"));
}

std::string UsageText(int algorithm) {
  return "LumvikPckTool (Morvessa algorithm " + std::to_string(algorithm) +
         ", x64)\n"
         "  --mode apply|verify --pack ABS.pck --prefix gfx --source ABS_DIR "
         "[--create|--compact]\n"
         "  --mode extract --pack ABS.pck --prefix gfx --entry relative/path --output ABS_FILE\n"
         "--create is apply-only and refuses an existing PCK/PKX. Apply preserves unlisted "
         "entries.\n"
         "--compact forces a verified local rebuild; apply compacts automatically near the 4 GiB "
         "limit.\n"
         "Apply mutates a staged PCK/PKX pair: the caller must commit or discard the pair "
         "atomically.\n"
         "Entry names use CP936; maximum entry size is 512 MiB.\n";
}

ToolOptions ParseOptions(const std::vector<std::wstring>& args) {
  ToolOptions o;
  struct ValueOption {
    const wchar_t* name;
    std::wstring* value;
    bool given;
  };
  std::wstring pack;
  std::wstring prefix;
  // `given` catches a repeated option. Pack and prefix are parsed into locals because they are
  // converted before being stored.
  ValueOption values[] = {{L"--mode", &o.mode, false},     {L"--pack", &pack, false},
                          {L"--prefix", &prefix, false},   {L"--source", &o.source, false},
                          {L"--entry", &o.entry, false},   {L"--output", &o.output, false}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (arg == L"--progress") {
      o.progress = true;
      continue;
    }
    // A repeated --create or --compact raises, while a repeated --progress is accepted.
    if (arg == L"--create" || arg == L"--compact") {
      bool& flag = arg == L"--create" ? o.create : o.compact;
      if (flag) RaiseToolError("Repeated " + ToUtf8(arg));
      flag = true;
      continue;
    }
    ValueOption* match = nullptr;
    for (ValueOption& v : values)
      if (arg == v.name) match = &v;
    if (!match) RaiseToolError("Unknown argument: " + ToUtf8(arg));
    // The next argument is always taken as the value, even if it looks like an option: "--pack
    // --mode" sets the pack to "--mode".
    if (match->given || i + 1 >= args.size())
      RaiseToolError("Missing value or repeated argument: " + ToUtf8(arg));
    match->given = true;
    *match->value = args[++i];
  }

  o.pack = CanonicalLocalPath(pack);
  o.prefix = SafeRelativePath(prefix);
  if (FileExtension(o.pack) != L".pck")
    RaiseToolError("--pack must name a .pck file (the .pkx companion is automatic)");

  const bool extract = o.mode == L"extract";
  const bool applyOrVerify = o.mode == L"apply" || o.mode == L"verify";
  // An absent --mode leaves the mode empty, which lands here.
  if (!extract && !applyOrVerify) RaiseToolError("--mode must be apply, verify or extract");
  if (extract && (o.entry.empty() || o.output.empty() || !o.source.empty() || o.create ||
                  o.compact))
    RaiseToolError(
        "extract requires --entry RELATIVE --output ABSOLUTE and does not accept "
        "--source/--create/--compact");
  if (applyOrVerify && (o.source.empty() || !o.entry.empty() || !o.output.empty()))
    RaiseToolError("apply/verify require --source and do not accept --entry/--output");
  if (o.create && o.mode != L"apply") RaiseToolError("--create is valid only with apply");
  // --compact with --create is refused even in apply mode.
  if (o.compact && (o.mode != L"apply" || o.create))
    RaiseToolError("--compact is apply-only on an existing staged package");
  return o;
}

}  // namespace lumvik::pcktool
