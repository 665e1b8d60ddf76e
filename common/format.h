// Message formatting with the verbs the suite's messages are written in:
//   %s a text as is, %q a quoted text (Quote), %d a decimal integer, %x / %X hexadecimal digits
//   (with an optional 0 flag and width, as in %08X or %04x), %v any value's plain text,
//   %w an error's text (Errorf also records that error as a wrapped cause), %% a percent sign.
// Messages are copied verbatim from the system's own texts, so the verbs keep their meaning.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/error.h"

namespace lumvik {

class FormatArg {
 public:
  enum class Type { kText, kSigned, kUnsigned, kError };

  FormatArg(std::string_view s) : type_(Type::kText), text_(s) {}        // NOLINT
  FormatArg(const std::string& s) : type_(Type::kText), text_(s) {}      // NOLINT
  FormatArg(const char* s) : type_(Type::kText), text_(s) {}             // NOLINT
  template <std::signed_integral T>
  FormatArg(T v) : type_(Type::kSigned), signed_(v) {}                   // NOLINT
  template <std::unsigned_integral T>
  FormatArg(T v) : type_(Type::kUnsigned), unsigned_(v) {}               // NOLINT
  FormatArg(const Error& e) : type_(Type::kError), error_(&e) {}         // NOLINT

  Type type() const { return type_; }
  std::string_view text() const { return text_; }
  std::int64_t asSigned() const { return signed_; }
  std::uint64_t asUnsigned() const { return unsigned_; }
  const Error& error() const { return *error_; }

 private:
  Type type_;
  std::string_view text_;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  const Error* error_ = nullptr;
};

// Formats; every Error given to %w is appended to *wrapped when wrapped is not null.
std::string FormatWith(std::string_view format, std::initializer_list<FormatArg> args,
                       std::vector<Error>* wrapped);

template <class... A>
std::string Sprintf(std::string_view format, const A&... args) {
  return FormatWith(format, {FormatArg(args)...}, nullptr);
}

// An error with the formatted text that wraps every %w argument.
template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  std::vector<Error> wrapped;
  std::string text = FormatWith(format, {FormatArg(args)...}, &wrapped);
  return Error::Wrapping(std::move(text), std::move(wrapped));
}

}  // namespace lumvik
