/*
 * Expands a format string in one pass, copying plain characters and replacing each percent verb
 * with the next argument in order. PlainText turns any argument into text, and Hex renders
 * integers with sign, width and zero padding. A verb with no argument left, or an unknown verb,
 * writes a "%!" marker instead of failing. %w also appends a non-empty error argument to the
 * caller's wrapped list.
 */
#include "common/format.h"

#include <cstdio>

#include "common/text.h"

namespace lumvik {

namespace {

std::string PlainText(const FormatArg& a) {
  switch (a.type()) {
    case FormatArg::Type::kText: return std::string(a.text());
    case FormatArg::Type::kSigned: return std::to_string(a.asSigned());
    case FormatArg::Type::kUnsigned: return std::to_string(a.asUnsigned());
    case FormatArg::Type::kError: return a.error() ? a.error().Text() : std::string("<nil>");
  }
  return {};
}

std::string Hex(const FormatArg& a, bool upper, bool zero, int width) {
  std::uint64_t v = 0;
  bool negative = false;
  if (a.type() == FormatArg::Type::kSigned) {
    negative = a.asSigned() < 0;
    // Negating in unsigned arithmetic keeps the most negative int64 from overflowing; its
    // magnitude still fits in 64 bits.
    v = negative ? 0 - static_cast<std::uint64_t>(a.asSigned())
                 : static_cast<std::uint64_t>(a.asSigned());
  } else if (a.type() == FormatArg::Type::kUnsigned) {
    v = a.asUnsigned();
  } else {
    return "%!x(" + PlainText(a) + ")";
  }
  char digits[32];
  std::snprintf(digits, sizeof digits, upper ? "%llX" : "%llx", static_cast<unsigned long long>(v));
  std::string body = digits;
  // The sign counts toward the width, and zero padding goes after it. For -255 with %05x: body
  // "ff", pad 5-2-1 = 2, giving "-00ff"; without the 0 flag it gives "  -ff".
  int pad = width - static_cast<int>(body.size()) - (negative ? 1 : 0);
  std::string out;
  if (pad > 0 && !zero) out.append(static_cast<std::size_t>(pad), ' ');
  if (negative) out += '-';
  if (pad > 0 && zero) out.append(static_cast<std::size_t>(pad), '0');
  return out + body;
}

}  // namespace

std::string FormatWith(std::string_view format, std::initializer_list<FormatArg> args,
                       std::vector<Error>* wrapped) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A '%' that is the last character is copied as is.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    ++i;
    bool zero = false;
    int width = 0;
    if (format[i] == '0') {
      zero = true;
      ++i;
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      width = width * 10 + (format[i] - '0');
      ++i;
    }
    // A format that ends after flags or width digits drops that unfinished verb and ends the
    // output.
    if (i == format.size()) break;
    char verb = format[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    // No argument is used up here, so later verbs also report MISSING.
    if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const FormatArg& a = *next++;
    switch (verb) {
      case 's':
      case 'v':
      case 'd':
        out += PlainText(a);
        break;
      case 'q':
        out += Quote(PlainText(a));
        break;
      case 'x':
      case 'X':
        out += Hex(a, verb == 'X', zero, width);
        break;
      case 'w':
        out += PlainText(a);
        if (wrapped && a.type() == FormatArg::Type::kError && a.error()) {
          wrapped->push_back(a.error());
        }
        break;
      default:
        out += "%!";
        out += verb;
        out += "(" + PlainText(a) + ")";
    }
  }
  return out;
}

}  // namespace lumvik
