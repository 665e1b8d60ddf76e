// The accounts file's plain text and the credential rule. Pure: no file, no system call.
#include <cstring>

#include "launcher/core/saved_accounts.h"
#include "launcher/core/secret_text.h"

namespace lumvik::launcher {
namespace {

// The first four bytes of every plain text; the parse refuses any other start.
constexpr unsigned char kMagic[4] = {'O', 'C', 'A', '1'};

// Printable ASCII from 0x21 to 0x7E, so space lies outside the range, and colon and double quote
// are excluded as well.
bool IsCredentialChar(wchar_t c) { return c >= 0x21 && c <= 0x7E && c != L':' && c != L'"'; }

bool IsCredentialText(std::wstring_view text) {
  // Empty text and text longer than kMaxAccountText are both refused.
  if (text.empty() || text.size() > kMaxAccountText) return false;
  for (wchar_t c : text) {
    if (!IsCredentialChar(c)) return false;
  }
  return true;
}

// What both the load and the save demand of one account.
bool IsStorable(const SavedAccount& account) {
  if (!IsValidCredential(account.login, account.password.view())) return false;
  if (account.description.size() > kMaxAccountText) return false;
  if (account.description.find(L'\0') != std::wstring::npos) return false;
  // A negative index turns into a large unsigned value, so this one comparison refuses both
  // negative and too-large indexes.
  return static_cast<std::uint32_t>(account.classIndex) <= static_cast<std::uint32_t>(kMaxClassIndex);
}

class Reader {
 public:
  explicit Reader(const PlainBytes& bytes) : bytes_(bytes) {}

  bool U32(std::uint32_t& value) {
    // Checking the remaining count instead of at_ + 4 cannot overflow, because at_ never passes
    // the size.
    if (bytes_.size() - at_ < 4) return false;
    // Little-endian: the bytes 01 02 00 00 give 0x0201, which is 513.
    value = static_cast<std::uint32_t>(bytes_[at_]) | (static_cast<std::uint32_t>(bytes_[at_ + 1]) << 8) |
            (static_cast<std::uint32_t>(bytes_[at_ + 2]) << 16) |
            (static_cast<std::uint32_t>(bytes_[at_ + 3]) << 24);
    at_ += 4;
    return true;
  }

  // A length below 256, then that many UTF-16LE units, none NUL, appended to out.
  template <class Text>
  bool String(Text& out) {
    std::uint32_t length = 0;
    // The length is refused before any unit is read, and halving the remainder avoids overflowing
    // on 2 * length.
    if (!U32(length) || length > kMaxAccountText || (bytes_.size() - at_) / 2 < length) return false;
    for (std::uint32_t i = 0; i < length; ++i) {
      wchar_t c = static_cast<wchar_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
      at_ += 2;
      // Units already appended stay in out, so callers throw away the whole record on failure.
      if (c == L'\0') return false;
      out.push_back(c);
    }
    return true;
  }

  bool AtEnd() const { return at_ == bytes_.size(); }
  std::size_t position() const { return at_; }

 private:
  const PlainBytes& bytes_;
  std::size_t at_ = 0;
};

// SecretText has no push_back of its own: it never grows, so this only adapts the name.
struct SecretAppender {
  SecretText& text;
  bool ok = true;
  // Append is still called after a failure, and ok stays false once any append has failed.
  void push_back(wchar_t c) { ok = text.Append(c) && ok; }
};

bool ReadRecord(Reader& reader, SavedAccount& account) {
  SecretAppender password{account.password};
  std::uint32_t classIndex = 0;
  // The field order (login, password, description, class index) matches the order
  // BuildAccountsPlainText writes.
  if (!reader.String(account.login) || !reader.String(password) || !password.ok ||
      !reader.String(account.description) || !reader.U32(classIndex) || classIndex > kMaxClassIndex) {
    return false;
  }
  account.classIndex = static_cast<std::int32_t>(classIndex);
  return IsValidCredential(account.login, account.password.view());
}

void PutU32(PlainBytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutString(PlainBytes& out, std::wstring_view text) {
  PutU32(out, static_cast<std::uint32_t>(text.size()));
  for (wchar_t c : text) {
    out.push_back(static_cast<unsigned char>(c & 0xFF));
    out.push_back(static_cast<unsigned char>((c >> 8) & 0xFF));
  }
}

}  // namespace

bool IsValidCredential(std::wstring_view login, std::wstring_view password) {
  return IsCredentialText(login) && IsCredentialText(password);
}

bool AccountLaunchArguments(const SavedAccount& account, SecretText& out) {
  // The buffer is reallocated only when it is too small, then cleared for reuse.
  if (out.capacity() < kLaunchArgumentsCapacity) out = SecretText(kLaunchArgumentsCapacity);
  out.Clear();
  if (!IsValidCredential(account.login, account.password.view())) return false;
  // For the login "bob" and password "x1", this gives " user:bob pwd:x1"; the chain stops at the
  // first failed Append and leaves partial text.
  return out.Append(L" user:") && out.Append(account.login) && out.Append(L" pwd:") &&
         out.Append(account.password.view());
}

void ZeroAndFree(PlainBytes& buffer) {
  // The whole capacity is wiped, not just the size, because reserved space may still hold earlier
  // bytes.
  WipeBytes(buffer.data(), buffer.capacity());
  buffer.clear();
  buffer.shrink_to_fit();
}

bool ParseAccountsPlainText(const PlainBytes& plain, std::vector<SavedAccount>& accounts) {
  accounts.clear();
  // Eight bytes hold the magic and the count; shorter input cannot be a header.
  if (plain.size() < 8 || std::memcmp(plain.data(), kMagic, 4) != 0) return false;
  Reader reader(plain);
  std::uint32_t ignored = 0, count = 0;
  // This first read returns the magic already compared, and neither read can fail once eight bytes
  // are known to be there.
  reader.U32(ignored);
  reader.U32(count);
  // The count is bounded before reserve, so a forged count cannot demand a huge reservation.
  if (count > kMaxSavedAccounts) return false;
  std::vector<SavedAccount> parsed;
  parsed.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    SavedAccount account;
    // One bad record refuses the whole file, and accounts stays empty from the clear above.
    if (!ReadRecord(reader, account)) return false;  // account and parsed wipe themselves
    parsed.push_back(std::move(account));
  }
  if (!reader.AtEnd()) return false;
  // Accounts are replaced only after every record and the exact end have been checked.
  accounts = std::move(parsed);
  return true;
}

bool BuildAccountsPlainText(const std::vector<SavedAccount>& accounts, PlainBytes& plain) {
  ZeroAndFree(plain);
  if (accounts.size() > kMaxSavedAccounts) return false;
  std::size_t size = 8;
  for (const SavedAccount& account : accounts) {
    if (!IsStorable(account)) return false;
    // The 16 bytes are three length words plus the class index: login "ab" and password "cd" with
    // no description take 16 + 8 = 24 bytes.
    size += 16 + 2 * (account.login.size() + account.password.size() + account.description.size());
  }
  plain.reserve(size);
  plain.insert(plain.end(), kMagic, kMagic + 4);
  PutU32(plain, static_cast<std::uint32_t>(accounts.size()));
  for (const SavedAccount& account : accounts) {
    PutString(plain, account.login);
    PutString(plain, account.password.view());
    PutString(plain, account.description);
    PutU32(plain, static_cast<std::uint32_t>(account.classIndex));
  }
  return true;
}

}  // namespace lumvik::launcher
