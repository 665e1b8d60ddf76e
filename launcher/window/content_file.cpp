/*
 * Reads the launcher's content file and turns it into sections of key/value pairs. ReadContentText
 * opens and sizes the file, reads it in one call, and hands the bytes to DecodeContentBytes.
 * DecodeContentBytes picks UTF-16 by its byte-order mark or falls back to strict UTF-8.
 * ParseContentIni then splits the text at LF and feeds each line to ParseLine. Between calls,
 * ParseState carries the sections map and a pointer to the open section.
 */
#include "launcher/window/content_file.h"

#include <windows.h>

#include <new>

#include "common/handles.h"
#include "common/text.h"
#include "launcher/core/text_helpers.h"

namespace lumvik::launcher {
namespace {

bool DecodeUtf16(std::string_view units, bool bigEndian, std::wstring& text) {
  if (units.size() % 2 != 0) return false;
  std::wstring out;
  out.reserve(units.size() / 2);
  for (std::size_t i = 0; i < units.size(); i += 2) {
    const auto first = static_cast<unsigned char>(units[i]);
    const auto second = static_cast<unsigned char>(units[i + 1]);
    // Little-endian puts the low byte first, so bytes 0xE9, 0x00 give unit 0x00E9.
    const auto unit = static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    // A NUL unit fails the whole decode. text is assigned only after the loop, so a failure leaves
    // it untouched.
    if (unit == 0) return false;
    out.push_back(unit);  // surrogates, paired or not, are copied as they are
  }
  text = std::move(out);
  return true;
}

bool DecodeUtf8(std::string_view bytes, std::wstring& text) {
  if (bytes.empty() || !IsValidUtf8(bytes)) return false;
  // Any NUL byte is refused, even inside otherwise valid UTF-8.
  if (bytes.find('\0') != std::string_view::npos) return false;
  text = Utf8ToWide(bytes);
  return true;
}

// The current section while parsing; "none" after an empty header or before the first one.
struct ParseState {
  ContentSections sections;
  // Points into sections. A std::map node keeps its address when other sections are inserted, so
  // the pointer stays valid across later headers.
  std::map<std::wstring, std::wstring>* current = nullptr;
};

void ParseLine(std::wstring_view rawLine, ParseState& state) {
  const std::wstring line = Trim(rawLine);
  if (line.empty() || line.front() == L';' || line.front() == L'#') return;
  // The limit is checked after trimming, so blanks around a line do not count toward it.
  if (line.size() > kMaxContentLineChars) return;
  if (line.size() >= 2 && line.front() == L'[' && line.back() == L']') {
    const std::wstring name = NormalizeSectionName(std::wstring_view(line).substr(1, line.size() - 2));
    // operator[] creates the section if it is new or reopens an existing one. A repeated header
    // therefore adds to, and can overwrite, the earlier section's pairs.
    state.current = name.empty() ? nullptr : &state.sections[name];
    return;
  }
  const std::size_t equals = line.find(L'=');
  // Only the first '=' splits the line, so "url=a?q=1=2" keeps "a?q=1=2" as its value. Pairs with
  // no open section are dropped.
  if (equals == std::wstring::npos || state.current == nullptr) return;
  const std::wstring key = AsciiLower(Trim(std::wstring_view(line).substr(0, equals)));
  if (key.empty()) return;
  std::wstring value = Trim(std::wstring_view(line).substr(equals + 1));
  // At least two characters are required, so a lone '"' is kept as the value rather than being
  // emptied.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') {
    value = value.substr(1, value.size() - 2);
  }
  (*state.current)[key] = std::move(value);
}

}  // namespace

bool DecodeContentBytes(std::string_view bytes, std::wstring& text) {
  if (bytes.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) return DecodeUtf16(bytes.substr(2), false, text);
    if (b0 == 0xFE && b1 == 0xFF) return DecodeUtf16(bytes.substr(2), true, text);
  }
  // Reached only without a UTF-16 mark. A UTF-8 mark is stripped here, so a file holding only the
  // mark decodes as empty and fails in DecodeUtf8.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return DecodeUtf8(bytes, text);
}

bool ReadContentText(const std::wstring& path, std::wstring& text) {
  try {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return false;
    // A zero-byte file fails here, before any decoding.
    if (size.QuadPart < 1 || size.QuadPart > static_cast<LONGLONG>(kMaxContentFileBytes)) return false;
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) return false;
    // A file that shrank since its size was taken is not read whole.
    if (got != bytes.size()) return false;
    return DecodeContentBytes(bytes, text);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

ContentSections ParseContentIni(std::wstring_view text) {
  ParseState state;
  std::size_t start = 0;
  // Using "<=" lets a last line with no trailing LF be parsed. When the text ends in LF, one extra
  // empty line is passed, which ParseLine skips.
  while (start <= text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring_view::npos) end = text.size();
    ParseLine(text.substr(start, end - start), state);
    start = end + 1;
  }
  return std::move(state.sections);
}

std::wstring NormalizeSectionName(std::wstring_view name) {
  std::wstring normal = AsciiLower(Trim(name));
  const std::size_t dot = normal.find(L'.');
  if (dot == std::wstring::npos) return normal;
  // Only the part after the first dot is cut. "news-2" has no dot and stays whole, and
  // "news3.es.x-y" becomes "news3.es.x".
  const std::size_t cut = normal.find_first_of(L"-_", dot + 1);
  if (cut != std::wstring::npos) normal.resize(cut);
  return normal;
}

std::wstring AsciiLower(std::wstring_view text) { return LowerCase(text); }

}  // namespace lumvik::launcher
