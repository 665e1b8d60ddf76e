/*
 * Turns the worker's command line into Options and applies its checks in a fixed order, so only
 * the first failing check's message comes back. parseFlags matches each option against the kFlags
 * table, stores its value through a member pointer, and stops at the first argument that is not an
 * option. parseOptions then refuses any leftover arguments and checks the mode, architecture,
 * root, cancel and pause files, and, except in inspect, the update source. trustedURL and validPin
 * hold the address and pin rules.
 */
#include "cmd/worker/options.h"

#include <map>

#include "common/format.h"
#include "common/text.h"
#include "common/winpath.h"

namespace lumvik::worker {

namespace {

// Flag syntax: "-name value", "-name=value", "--name value", "--name=value"; parsing stops at
// the first argument that is not an option, or after "--". The parser's output is discarded;
// its failures come back as error values.
struct OptionRow {
  const char* name;
  // A pointer to an Options member, so one assignment in parseFlags can fill any option.
  std::string Options::*field;
  const char* description;  // kept with the option, never printed
};

// Lookup is by exact name, and a name missing from this table is "opção não definida".
const OptionRow kFlags[] = {
    {"mode", &Options::mode, "check, inspect, verify ou update"},
    {"root", &Options::root, "raiz absoluta do cliente"},
    {"manifest", &Options::manifest, "URL HTTPS do manifesto"},
    {"catalog", &Options::catalog, "URL HTTPS fixa do latest.json publicado pela Lumvik"},
    {"sha256", &Options::pin, "SHA-256 confiável do manifesto"},
    {"architecture", &Options::architecture, "x86 ou x64"},
    {"cancel-file", &Options::cancelFile, "arquivo absoluto de cancelamento"},
    {"pause-file", &Options::pauseFile, "arquivo absoluto de pausa; remova para continuar"},
};

struct ParsedFlags {
  Options values;
  std::vector<std::string> positional;
};

Result<ParsedFlags> parseFlags(const std::vector<std::string>& args) {
  ParsedFlags out;
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // "-" alone and non-options end the options
    // "-x" and "--x" are treated alike, and "--" alone ends the options.
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {  // "--" ends the options
      ++i;
      break;
    }
    std::string name = arg.substr(dashes);
    // "---mode" leaves the name "-mode" and "-=x" leaves "=x", so both are refused here.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Errorf("LumvikGRUpdateWorker: sintaxe de opção inválida: %s", arg);
    }
    // i moves past the flag before a separate value may be taken from the next argument.
    ++i;
    bool hasValue = false;
    std::string value;
    if (std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    // Help is returned as an error, so no run starts.
    if (name == "h" || name == "help") {
      return Error::New("LumvikGRUpdateWorker: ajuda solicitada");
    }
    const OptionRow* row = nullptr;
    for (const auto& f : kFlags) {
      if (name == f.name) row = &f;
    }
    if (!row) return Errorf("LumvikGRUpdateWorker: opção não definida: -%s", name);
    // The next argument is taken as the value even if it starts with '-', so "-mode -root" sets
    // mode to "-root".
    if (!hasValue) {
      if (i >= args.size()) return Errorf("LumvikGRUpdateWorker: a opção precisa de um valor: -%s", name);
      value = args[i++];
    }
    out.values.*(row->field) = value;  // a repeated option keeps its last value
  }
  // Everything from i onward is positional, including whatever follows "--", since i was already
  // moved past it.
  out.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

}  // namespace

// Uppercase hex is refused, so a pin has exactly one accepted spelling.
bool validPin(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The host, user, query and fragment rules are tested before the scheme and share one message. A
// relative text such as "manifests/1.2.3.4.json" has no host and fails there; plain http passes
// only for a loopback host.
Result<Url> trustedURL(const std::string& text) {
  Result<Url> parsed = ParseUrl(text);
  if (!parsed.ok()) return parsed.error();
  const Url& u = *parsed;
  if (u.host.empty() || u.hasUser || !u.rawQuery.empty() || u.hasFragment) {
    return Error::New("URL de manifesto inválida");
  }
  if (u.scheme == "https") return parsed;
  if (u.scheme == "http" && IsLoopbackHost(u.Hostname())) return parsed;
  return Error::New("manifesto exige HTTPS; HTTP é permitido somente em localhost para testes");
}

Result<Options> parseOptions(const std::vector<std::string>& arguments) {
  Result<ParsedFlags> parsed = parseFlags(arguments);
  if (!parsed.ok()) return parsed.error();
  Options o = parsed->values;
  if (!parsed->positional.empty()) return Error::New("argumentos posicionais não são permitidos");
  if (o.mode != "check" && o.mode != "inspect" && o.mode != "verify" && o.mode != "update") {
    return Error::New("mode deve ser check, inspect, verify ou update");
  }
  if (o.architecture != "x86" && o.architecture != "x64") {
    return Error::New("architecture deve ser x86 ou x64");
  }
  // A check with an empty root skips the root rules. Any other root must be absolute, is cleaned,
  // and may not be a volume root; for example, "C:\Games\..\Games\Client\" becomes
  // "C:\Games\Client".
  if (!(o.mode == "check" && o.root.empty())) {
    if (!winpath::IsAbs(o.root)) return Error::New("root deve ser uma pasta absoluta do cliente");
    o.root = winpath::Clean(o.root);
    if (winpath::IsVolumeRoot(o.root)) {
      return Error::New("a raiz do disco não pode ser a pasta do cliente");
    }
  }
  if (!o.cancelFile.empty() && !winpath::IsAbs(o.cancelFile)) {
    return Error::New("cancel-file deve ser um caminho absoluto");
  }
  if (!o.pauseFile.empty() && !winpath::IsAbs(o.pauseFile)) {
    return Error::New("pause-file deve ser um caminho absoluto");
  }
  // Both paths are cleaned and compared without regard to case, so differently spelled paths to
  // one file are still refused.
  if (!o.cancelFile.empty() && !o.pauseFile.empty() &&
      EqualFold(winpath::Clean(o.cancelFile), winpath::Clean(o.pauseFile))) {
    return Error::New("pause-file e cancel-file devem ser arquivos diferentes");
  }
  // Inspect ignores the update source entirely, and every other mode needs one.
  if (o.mode != "inspect") {
    if (o.catalog.empty()) {
      Result<Url> u = trustedURL(o.manifest);
      if (!u.ok()) return u.error();
      if (!validPin(o.pin)) {
        return Error::New(
            "sha256 deve conter 64 caracteres hexadecimais minúsculos do manifesto confiável");
      }
    } else {
      // A catalog excludes both manifest and pin, so the two sources never mix.
      if (!o.manifest.empty() || !o.pin.empty()) return Error::New("use catalog ou manifest/sha256");
      Result<Url> u = trustedURL(o.catalog);
      if (!u.ok()) return u.error();
    }
  }
  return o;
}

}  // namespace lumvik::worker
