/*
 * Turns a file's bytes into an IniDocument and back, and reads or rewrites its text by splitting
 * it with SplitLines and classifying each line with ParseSectionHeader and ParseKeyLine. Decoding
 * keeps the signature bytes and the encoding they name, so EncodeIniText writes the same bytes
 * back. GetIniValue and SetIniValues both walk the lines while tracking the current section; lines
 * before any header belong to the empty name. SetIniValues copies every line and line end it does
 * not change exactly as it found them.
 */
#include "launcher/core/ini_document.h"

#include <set>

#include "launcher/core/text_helpers.h"

namespace lumvik::launcher {
namespace {

// Sets encoding to EightBit unless a UTF-16 signature is found, and returns the signature's byte
// count. A UTF-8 signature is counted but leaves EightBit, so UTF-8 text is kept as raw bytes. The
// two bytes EF BB alone return 0.
std::size_t BomLength(std::string_view bytes, IniEncoding& encoding) {
  encoding = IniEncoding::EightBit;
  // Reads through unsigned char so the comparisons with 0xFF, 0xFE and the others hold where char
  // is signed.
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
    encoding = IniEncoding::Utf16Le;
    return 2;
  }
  if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
    encoding = IniEncoding::Utf16Be;
    return 2;
  }
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) return 3;
  return 0;
}

// An empty trimmed line also counts, so ParseKeyLine rejects blank lines together with comments.
bool IsCommentStart(std::wstring_view trimmed) {
  return trimmed.empty() || trimmed[0] == L';' || trimmed[0] == L'#' ||
         trimmed.substr(0, 2) == L"//";
}

bool EndsInLineEnd(const std::wstring& text) {
  return !text.empty() && (text.back() == L'\r' || text.back() == L'\n');
}

// Added lines copy this so they match the file. It is the line end of the first line that has one;
// a text without any line end, the empty text included, gets CR LF. Example: "[L]\rroot=a\r" gives
// "\r".
std::wstring FirstLineEnd(std::wstring_view text, const std::vector<IniLine>& lines) {
  for (const IniLine& line : lines) {
    if (line.nextLine > line.contentEnd) {
      return std::wstring(text.substr(line.contentEnd, line.nextLine - line.contentEnd));
    }
  }
  return L"\r\n";
}

}  // namespace

bool DecodeIniBytes(std::string_view bytes, IniDocument& document, std::wstring& error) {
  // Reset first so nothing from an earlier document survives into the result.
  document = IniDocument{};
  const std::size_t bomLength = BomLength(bytes, document.encoding);
  document.bom.assign(bytes.substr(0, bomLength));
  std::string_view rest = bytes.substr(bomLength);
  // Widening through unsigned char maps bytes 0x80-0xFF to 0x0080-0x00FF instead of negative
  // values.
  auto byteAt = [&](std::size_t i) { return static_cast<wchar_t>(static_cast<unsigned char>(rest[i])); };
  if (document.encoding == IniEncoding::EightBit) {
    document.text.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) document.text.push_back(byteAt(i));
  } else {
    // Checked before decoding, so the loop below always has both bytes of each pair.
    if (rest.size() % 2 != 0) {
      error = L"Configuração UTF-16 truncada.";
      return false;
    }
    const bool little = document.encoding == IniEncoding::Utf16Le;
    document.text.reserve(rest.size() / 2);
    for (std::size_t i = 0; i < rest.size(); i += 2) {
      const wchar_t low = little ? byteAt(i) : byteAt(i + 1);
      const wchar_t high = little ? byteAt(i + 1) : byteAt(i);
      // For UTF-16BE bytes 20 26, high is 0x20 and low is 0x26, giving U+2026.
      document.text.push_back(static_cast<wchar_t>(low | (high << 8)));
    }
  }
  // Refused in every encoding. In UTF-16 a NUL is a pair of zero bytes, such as the second unit
  // after FF FE 61 00.
  if (document.text.find(L'\0') != std::wstring::npos) {
    error = L"Configuração contém caracteres nulos inesperados.";
    return false;
  }
  return true;
}

std::string EncodeIniText(const IniDocument& document) {
  std::string out = document.bom;
  // Two bytes per character for either UTF-16 form; used only to size the reservation.
  const std::size_t width = document.encoding == IniEncoding::EightBit ? 1 : 2;
  out.reserve(out.size() + document.text.size() * width);
  for (wchar_t c : document.text) {
    // Each character is split into a low and a high byte. EightBit writes only the low byte, which
    // is the whole character for any text DecodeIniBytes produced.
    const char low = static_cast<char>(c & 0xFF);
    const char high = static_cast<char>((c >> 8) & 0xFF);
    switch (document.encoding) {
      case IniEncoding::EightBit: out.push_back(low); break;
      case IniEncoding::Utf16Le: out.push_back(low); out.push_back(high); break;
      case IniEncoding::Utf16Be: out.push_back(high); out.push_back(low); break;
    }
  }
  return out;
}

std::vector<IniLine> SplitLines(std::wstring_view text) {
  std::vector<IniLine> lines;
  std::size_t offset = 0;
  while (offset < text.size()) {
    IniLine line;
    line.begin = offset;
    // Finds the first CR or LF. A CR directly followed by LF is joined into one CR LF end below.
    const std::size_t end = text.find_first_of(L"\r\n", offset);
    if (end == std::wstring_view::npos) {
      // A last line without a line end: both ends equal the text size, which also ends the loop.
      line.contentEnd = line.nextLine = text.size();
    } else {
      line.contentEnd = end;
      line.nextLine = end + 1;
      // Only CR then LF is joined; LF then CR are two ends, so "\n\r" leaves an empty line between
      // them.
      if (text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n') line.nextLine = end + 2;
    }
    lines.push_back(line);
    offset = line.nextLine;
  }
  return lines;
}

bool ParseSectionHeader(std::wstring_view line, std::wstring& name) {
  const std::wstring trimmed = Trim(line);
  // Only a "[" as the first non-blank character opens a header, so "x[a]" is not one.
  if (trimmed.empty() || trimmed[0] != L'[') return false;
  // The first "]" closes the header, so "[a]b]" names "a" and "[]" names the empty section.
  const std::size_t close = trimmed.find(L']', 1);
  if (close == std::wstring::npos) return false;
  name = LowerCase(Trim(std::wstring_view(trimmed).substr(1, close - 1)));
  return true;
}

bool ParseKeyLine(std::wstring_view line, std::wstring& key, std::size_t& valueStart,
                  std::size_t& valueEnd) {
  if (IsCommentStart(Trim(line))) return false;
  const std::size_t equals = line.find(L'=');
  if (equals == std::wstring_view::npos) return false;
  key = LowerCase(Trim(line.substr(0, equals)));
  // The value begins at the first character after "=" that is neither a blank nor a TAB. If there
  // is none, it begins at the line size, an empty token at the end: "k= " gives start 3.
  std::size_t start = line.find_first_not_of(L" \t", equals + 1);
  if (start == std::wstring_view::npos) start = line.size();
  // The token stops at the first blank, TAB, ";" or "#", so "Root = D:\My Games" gives "D:\My".
  std::size_t end = line.find_first_of(L" \t;#", start);
  if (end == std::wstring_view::npos) end = line.size();
  // A "//" can only begin at start or later when two characters remain. Example "k=a//b": start is
  // 2 and end is 6, and the "//" at 3 cuts the token to "a". "k=v/" has no "//" and keeps "v/".
  if (line.size() >= 2 && start <= line.size() - 2) {
    const std::size_t slashes = line.find(L"//", start);
    if (slashes != std::wstring_view::npos && slashes < end) end = slashes;
  }
  valueStart = start;
  valueEnd = end;
  return true;
}

bool GetIniValue(const IniDocument& document, std::wstring_view section, std::wstring_view key,
                 std::wstring& value, bool raw) {
  // Lowered once here because the parsers lower every header name and key they return.
  const std::wstring wantedSection = LowerCase(section);
  const std::wstring wantedKey = LowerCase(key);
  const std::wstring_view text = document.text;
  std::wstring current;
  // Scans lines in order and returns at the first key match, whichever occurrence of the section
  // it is in.
  for (const IniLine& line : SplitLines(text)) {
    const std::wstring_view content = text.substr(line.begin, line.contentEnd - line.begin);
    std::wstring name;
    if (ParseSectionHeader(content, name)) {
      current = std::move(name);
      continue;
    }
    if (current != wantedSection) continue;
    std::wstring lineKey;
    std::size_t start = 0;
    std::size_t end = 0;
    if (!ParseKeyLine(content, lineKey, start, end) || lineKey != wantedKey) continue;
    // A raw read takes the trimmed rest from valueStart, comments included; a token read is the
    // exact slice.
    value = raw ? Trim(content.substr(start)) : std::wstring(content.substr(start, end - start));
    return true;
  }
  return false;
}

void SetIniValues(IniDocument& document, std::wstring_view section, const IniValues& values,
                  bool raw) {
  const std::wstring_view text = document.text;
  const std::vector<IniLine> lines = SplitLines(text);
  const std::wstring lineEnd = FirstLineEnd(text, lines);
  const std::wstring wantedSection = LowerCase(section);
  // Maps each lowered caller key to its entry, so a line's lowered key finds both the value and
  // the caller's spelling.
  std::map<std::wstring, const IniValues::value_type*> byLoweredKey;
  for (const auto& entry : values) byLoweredKey.emplace(LowerCase(entry.first), &entry);

  std::wstring current;
  std::wstring output;
  output.reserve(text.size() + 64);
  // insertAt is the output position where the first occurrence of the section ends, set when the
  // next header arrives. It stays npos while the section is still open, so a section that runs to
  // the end of the text gets its additions at the end.
  std::size_t insertAt = std::wstring::npos;
  bool found = false;
  std::set<std::wstring> replaced;
  for (const IniLine& line : lines) {
    std::wstring content(text.substr(line.begin, line.contentEnd - line.begin));
    std::wstring name;
    std::wstring key;
    std::size_t start = 0;
    std::size_t end = 0;
    if (ParseSectionHeader(content, name)) {
      if (current == wantedSection && insertAt == std::wstring::npos) insertAt = output.size();
      current = std::move(name);
      if (current == wantedSection) found = true;
    } else if (current == wantedSection && ParseKeyLine(content, key, start, end)) {
      auto match = byLoweredKey.find(key);
      if (match != byLoweredKey.end()) {
        // A raw write replaces through the end of the content, comments included; a token write
        // keeps whatever follows the token. With "b= " in raw mode, start and stop are both 3, so
        // the value is simply inserted.
        const std::size_t stop = raw ? content.size() : end;
        content.replace(start, stop - start, match->second->second);
        // Records the caller's key because the addition loop iterates over values and checks their
        // original spelling.
        replaced.insert(match->second->first);
      }
    }
    output += content;
    // The original line end is copied unchanged.
    output += text.substr(line.contentEnd, line.nextLine - line.contentEnd);
  }

  std::wstring additions;
  // Additions come in map order, which is ordinal key order, and keep the caller's keys.
  for (const auto& [key, value] : values) {
    if (replaced.count(key) == 0) additions += key + L" = " + value + lineEnd;
  }
  if (!additions.empty()) {
    if (found) {
      const std::size_t position = insertAt == std::wstring::npos ? output.size() : insertAt;
      // When the text before the position does not end in a line end, because the last line had
      // none, a line end is placed first so the additions start a new line.
      if (position != 0 && output[position - 1] != L'\r' && output[position - 1] != L'\n') {
        additions.insert(0, lineEnd);
      }
      output.insert(position, additions);
    } else {
      // The new header starts on its own line and keeps the caller's letters for the section name.
      if (!output.empty() && !EndsInLineEnd(output)) output += lineEnd;
      output += L"[";
      output += section;
      output += L"]" + lineEnd + additions;
    }
  }
  document.text = std::move(output);
}

}  // namespace lumvik::launcher
