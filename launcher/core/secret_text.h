// The one buffer type for every text that holds a password: a saved account's password, the
// launch arguments and the game's command line. Its storage is reserved once, at construction,
// and never grows, so no copy of a password is ever left behind by a reallocation; every byte
// is overwritten with zeros before the storage is freed.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumvik::launcher {

class SecretText {
 public:
  static constexpr std::size_t kPasswordCapacity = 255;

  // Room for capacity characters and a terminating NUL.
  explicit SecretText(std::size_t capacity = kPasswordCapacity);
  SecretText(std::wstring_view text, std::size_t capacity);
  ~SecretText();
  SecretText(const SecretText& other);
  SecretText& operator=(const SecretText& other);
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;

  // False, and nothing appended, when the text would not fit.
  bool Append(std::wstring_view text);
  bool Append(wchar_t c) { return Append(std::wstring_view(&c, 1)); }
  // Zeroes the characters; the storage stays.
  void Clear();

  std::wstring_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  // NUL-terminated and writable, as CreateProcessW wants its command line.
  wchar_t* data() { return data_; }
  const wchar_t* c_str() const { return data_; }

 private:
  void Release() noexcept;

  wchar_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Overwrites n bytes with zeros in a way the compiler cannot drop.
void WipeBytes(void* data, std::size_t n) noexcept;

}  // namespace lumvik::launcher
