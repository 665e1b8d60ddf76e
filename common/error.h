// Error values: the suite's one error type. An Error is either empty (success) or carries the
// complete text of a failure, plus the causes it wraps, so callers can ask whether a failure is,
// or wraps, a cancellation or a particular system error while the text stays exactly as built.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumvik {

class Error {
 public:
  enum class Kind : std::uint8_t { kPlain, kCanceled, kDeadline, kSystem, kEndOfFile };

  Error() noexcept = default;

  // A failure with this text and nothing wrapped.
  static Error New(std::string text);
  // The run context's own cancellation ("context canceled").
  static Error Canceled();
  // A context's deadline passed ("context deadline exceeded").
  static Error DeadlineExceeded();
  // End of a stream; readers return it when nothing more can be read.
  static Error EndOfFile();
  // A Win32 error code with the system's message text.
  static Error System(std::uint32_t code);
  // A Win32 error code with an operation and a path: "<op> <path>: <system message>".
  static Error System(std::uint32_t code, std::string_view op, std::string_view path);
  // A failure whose text is given and that wraps the given causes (Errorf and Join build these).
  static Error Wrapping(std::string text, std::vector<Error> causes, Kind kind = Kind::kPlain);

  explicit operator bool() const noexcept { return node_ != nullptr; }
  bool ok() const noexcept { return node_ == nullptr; }

  const std::string& Text() const noexcept;
  Kind kind() const noexcept;
  const std::vector<Error>& Causes() const noexcept;

  // True when this error or anything it wraps satisfies the test.
  bool IsCanceled() const;   // a context cancellation (not a deadline)
  bool IsDeadline() const;
  bool IsEndOfFile() const;
  // True when this error or anything it wraps is the Win32 code.
  bool IsSystem(std::uint32_t code) const;
  // File or path not found (also a bad network path), as a link-status query reports a missing entry.
  bool IsNotFound() const;
  // The first Win32 code in the chain, 0 when none.
  std::uint32_t SystemCode() const;
  // Identity: the same error value (or one that wraps it).
  bool Is(const Error& target) const;

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  template <class Pred>
  bool Any(const Pred& pred) const;
  std::shared_ptr<const Node> node_;
};

// Joins independent failures one per line, in order; empty errors are skipped.
// Joining nothing (or only empty errors) gives the empty error.
Error Join(std::initializer_list<Error> errors);
Error Join(const std::vector<Error>& errors);

// The texts of a failed Win32 call, each reading the code's sentence from the system message
// table (inserts ignored, default language) through the one lookup behind them.
//
// The system's message for a Win32 code, trailing line breaks and blanks removed, or
// "erro do Windows <code>" when the system has none. Error::System's texts end with it; the
// code itself travels in the error value.
std::string SystemMessage(std::uint32_t code);
// "<context> (<code>): <system message>", or "<context> (<code>)" when the system has no text for
// the code; line ends at the end removed. For interfaces where a failure travels as text alone,
// so the code stays readable in it.
std::wstring Win32FailureText(std::wstring_view context, std::uint32_t code);

// A value or an error.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}            // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}        // NOLINT
  bool ok() const noexcept { return !error_; }
  const Error& error() const noexcept { return error_; }
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  T& operator*() & { return value_; }
  const T& operator*() const& { return value_; }

 private:
  T value_{};
  Error error_;
};

}  // namespace lumvik
