/*
 * Turns the self-updater's argument words into Options. ParseOptions reads them left to right,
 * taking "-name value" or "-name=value" (one or two dashes) for five known flags. It stops at the
 * first word that is not a flag or at "--", and returns at once on a help flag or the first
 * failure, with the message in failure. parseInteger checks the one numeric flag.
 */
#include "cmd/selfupdate/options.h"

#include <cerrno>
#include <cstdlib>

#include "common/format.h"

namespace lumvik::selfupdate {

namespace {

// Accepts an optional sign, then decimal digits only; leaves *out untouched on any rejection.
bool parseInteger(const std::string& text, std::int64_t* out) {
  if (text.empty()) return false;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return false;
  std::uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    // Rejects before v * 10 + 9 could wrap 64 bits, so a long digit run fails here rather than
    // overflowing.
    if (v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // A minus sign allows one more than INT64_MAX: "-9223372036854775808" gives v = 2^63, and 0 - v
  // maps it to INT64_MIN.
  if (v > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return false;
  *out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions r;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // A lone "-" or a word without a leading dash ends the options; the words after it are not
    // read.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the options
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      r.failure = Sprintf("bad flag syntax: %s", arg);
      return r;
    }
    std::string value;
    bool hasValue = false;
    if (std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    bool known = name == "mode" || name == "root" || name == "parent" || name == "config" || name == "lang";
    if (!known) {
      // Help is recognised before any value is read, so "-h=x" still asks for help.
      if (name == "h" || name == "help") {
        r.help = true;
        return r;
      }
      r.failure = Sprintf("flag provided but not defined: -%s", name);
      return r;
    }
    // The next word is taken whatever it holds: "-root -mode" sets root to "-mode".
    if (!hasValue) {
      if (i + 1 >= arguments.size()) {
        r.failure = Sprintf("flag needs an argument: -%s", name);
        return r;
      }
      value = arguments[++i];
    }
    Options& o = r.options;
    if (name == "mode") o.mode = value;
    else if (name == "root") o.root = value;
    else if (name == "config") o.config = value;
    else if (name == "lang") o.lang = value;
    else if (!parseInteger(value, &o.parent)) {
      r.failure = Sprintf("invalid value %q for flag -%s: parse error", value, name);
      return r;
    }
  }
  return r;
}

std::string Usage(const std::string& program) {
  return Sprintf("Usage of %s:\n"
                 "  -config string\n"
                 "  -lang string\n"
                 "    \t (default \"pt\")\n"
                 "  -mode string\n"
                 "    \t (default \"rescue\")\n"
                 "  -parent int\n"
                 "  -root string\n",
                 program);
}

}  // namespace lumvik::selfupdate
