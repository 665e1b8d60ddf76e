/*
 * Error is a shared pointer to a node holding text, a kind, a system code and cause errors; a null
 * node is the empty, successful error. The context-end and end-of-file errors are single static
 * values, so Is can match them by node identity, while New, System and Wrapping make fresh nodes.
 * Every query walks the node and its causes through Any. SystemMessage and Win32FailureText turn a
 * Windows code into text.
 */
#include "common/error.h"

#include <windows.h>

#include "common/text.h"

namespace lumvik {

struct Error::Node {
  std::string text;
  Kind kind = Kind::kPlain;
  std::uint32_t code = 0;
  std::vector<Error> causes;
};

namespace {

const std::string& EmptyText() {
  // Never freed, so the reference returned for an empty Error stays valid at any time, static
  // destruction included.
  static const std::string* empty = new std::string();
  return *empty;
}

const std::vector<Error>& NoCauses() {
  static const std::vector<Error>* none = new std::vector<Error>();
  return *none;
}

}  // namespace

Error Error::New(std::string text) {
  auto node = std::make_shared<Node>();
  node->text = std::move(text);
  return Error(std::move(node));
}

Error Error::Canceled() {
  // One shared value, so Is() against it works too.
  static const Error* canceled = [] {
    auto node = std::make_shared<Node>();
    node->text = "context canceled";
    node->kind = Kind::kCanceled;
    return new Error(std::move(node));
  }();
  return *canceled;
}

Error Error::DeadlineExceeded() {
  // Like Canceled, this is one shared node, so Is(DeadlineExceeded()) matches by identity.
  static const Error* deadline = [] {
    auto node = std::make_shared<Node>();
    node->text = "context deadline exceeded";
    node->kind = Kind::kDeadline;
    return new Error(std::move(node));
  }();
  return *deadline;
}

Error Error::EndOfFile() {
  static const Error* eof = [] {
    auto node = std::make_shared<Node>();
    node->text = "EOF";
    node->kind = Kind::kEndOfFile;
    return new Error(std::move(node));
  }();
  return *eof;
}

Error Error::System(std::uint32_t code) {
  auto node = std::make_shared<Node>();
  node->text = SystemMessage(code);
  node->kind = Kind::kSystem;
  node->code = code;
  return Error(std::move(node));
}

Error Error::System(std::uint32_t code, std::string_view op, std::string_view path) {
  auto node = std::make_shared<Node>();
  node->text.reserve(op.size() + path.size() + 64);
  // For example, op "write" and path "C:\t.tmp" give "write C:\t.tmp: " followed by the system's
  // sentence.
  node->text.append(op).append(" ").append(path).append(": ").append(SystemMessage(code));
  node->kind = Kind::kSystem;
  node->code = code;
  return Error(std::move(node));
}

Error Error::Wrapping(std::string text, std::vector<Error> causes, Kind kind) {
  auto node = std::make_shared<Node>();
  node->text = std::move(text);
  node->kind = kind;
  for (auto& c : causes) {
    // Empty causes are dropped, so Causes never holds a successful Error.
    if (c) node->causes.push_back(std::move(c));
  }
  return Error(std::move(node));
}

const std::string& Error::Text() const noexcept { return node_ ? node_->text : EmptyText(); }
Error::Kind Error::kind() const noexcept { return node_ ? node_->kind : Kind::kPlain; }
const std::vector<Error>& Error::Causes() const noexcept {
  return node_ ? node_->causes : NoCauses();
}

template <class Pred>
bool Error::Any(const Pred& pred) const {
  if (!node_) return false;
  // Pre-order and depth-first: the node before its causes, stopping at the first match.
  if (pred(*node_)) return true;
  for (const auto& c : node_->causes) {
    if (c.Any(pred)) return true;
  }
  return false;
}

bool Error::IsCanceled() const {
  return Any([](const Node& n) { return n.kind == Kind::kCanceled; });
}
bool Error::IsDeadline() const {
  return Any([](const Node& n) { return n.kind == Kind::kDeadline; });
}
bool Error::IsEndOfFile() const {
  return Any([](const Node& n) { return n.kind == Kind::kEndOfFile; });
}
bool Error::IsSystem(std::uint32_t code) const {
  return Any([code](const Node& n) { return n.kind == Kind::kSystem && n.code == code; });
}
bool Error::IsNotFound() const {
  return Any([](const Node& n) {
    return n.kind == Kind::kSystem &&
           (n.code == ERROR_FILE_NOT_FOUND || n.code == ERROR_PATH_NOT_FOUND ||
            n.code == ERROR_BAD_NETPATH);
  });
}
// Gives the code of the first system node in Any's order, or 0 when no node is a system error.
std::uint32_t Error::SystemCode() const {
  std::uint32_t found = 0;
  Any([&found](const Node& n) {
    if (n.kind == Kind::kSystem) {
      found = n.code;
      return true;
    }
    return false;
  });
  return found;
}
bool Error::Is(const Error& target) const {
  // An empty target matches only an empty error.
  if (!target.node_) return !node_;
  const Node* want = target.node_.get();
  // Identity, not text: two errors made by New from the same text do not match.
  return Any([want](const Node& n) { return &n == want; });
}

Error Join(std::initializer_list<Error> errors) {
  return Join(std::vector<Error>(errors));
}

Error Join(const std::vector<Error>& errors) {
  std::vector<Error> kept;
  std::string text;
  for (const auto& e : errors) {
    if (!e) continue;
    // The texts of the non-empty errors, one per line: "a" and "b" give "a\nb".
    if (!kept.empty()) text += '\n';
    text += e.Text();
    kept.push_back(e);
  }
  if (kept.empty()) return Error();
  // With no non-empty error the result is empty, and with exactly one that error comes back
  // unwrapped.
  if (kept.size() == 1) return kept.front();
  return Error::Wrapping(std::move(text), std::move(kept));
}

namespace {

// The code's sentence as the message table holds it, line ends included; empty when there is none.
std::wstring MessageTableText(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // FormatMessageW allocates the buffer, which is freed below with LocalFree; language 0 lets the
  // system choose.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (n > 0 && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  return text;
}

}  // namespace

std::string SystemMessage(std::uint32_t code) {
  std::wstring message = MessageTableText(code);
  std::size_t n = message.size();
  while (n > 0 && (message[n - 1] == L'\n' || message[n - 1] == L'\r' || message[n - 1] == L' ')) --n;
  std::string text = WideToUtf8(std::wstring_view(message).substr(0, n));
  // With no sentence in the table, the text is a fixed prefix and the code in decimal.
  if (text.empty()) {
    text = "erro do Windows ";
    text += std::to_string(code);
  }
  return text;
}

// For example, context L"open" and code 5 give L"open (5): " and the sentence with its trailing
// line ends cut. Without a sentence the text ends at the parenthesis. Unlike SystemMessage,
// trailing blanks are kept.
std::wstring Win32FailureText(std::wstring_view context, std::uint32_t code) {
  std::wstring text(context);
  text += L" (";
  text += std::to_wstring(code);
  text += L")";
  if (std::wstring message = MessageTableText(code); !message.empty()) {
    text += L": ";
    text += message;
  }
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  return text;
}

}  // namespace lumvik
