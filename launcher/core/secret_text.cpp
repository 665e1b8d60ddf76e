/*
 * Implements SecretText's fixed buffer: one zero-filled allocation of capacity plus one wide
 * characters, made at construction and never replaced by Append. Append copies into it and keeps a
 * NUL after the text. Each path that drops the storage zeroes it first through WipeBytes. Copies
 * get fresh storage of the same capacity; moves hand the pointer over and leave the source without
 * storage, on which Append returns false.
 */
#include "launcher/core/secret_text.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <utility>

namespace lumvik::launcher {

void WipeBytes(void* data, std::size_t n) noexcept {
  if (data != nullptr && n > 0) SecureZeroMemory(data, n);
}

// The trailing () zero-fills the buffer, so a new SecretText is already an empty NUL-terminated
// string.
SecretText::SecretText(std::size_t capacity) : data_(new wchar_t[capacity + 1]()), capacity_(capacity) {}

SecretText::SecretText(std::wstring_view text, std::size_t capacity) : SecretText(capacity) {
  Append(text);
}

SecretText::~SecretText() { Release(); }

SecretText::SecretText(const SecretText& other) : SecretText(other.capacity_) { Append(other.view()); }

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    // The copy is made first, so the old storage is wiped and freed only after the new one exists.
    SecretText copy(other);
    *this = std::move(copy);
  }
  return *this;
}

SecretText::SecretText(SecretText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool SecretText::Append(std::wstring_view text) {
  // Written as a subtraction because size_ never exceeds capacity_, so the test cannot overflow
  // even for a very long text.
  if (data_ == nullptr || text.size() > capacity_ - size_) return false;
  std::memcpy(data_ + size_, text.data(), text.size() * sizeof(wchar_t));
  size_ += text.size();
  data_[size_] = L'\0';
  return true;
}

void SecretText::Clear() {
  // The factor (data_ != nullptr) makes the length zero for a moved-from object, so WipeBytes does
  // nothing then.
  WipeBytes(data_, (capacity_ + 1) * sizeof(wchar_t) * (data_ != nullptr));
  size_ = 0;
}

void SecretText::Release() noexcept {
  if (data_ == nullptr) return;
  WipeBytes(data_, (capacity_ + 1) * sizeof(wchar_t));
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace lumvik::launcher
