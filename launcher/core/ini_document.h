// The launcher's own INI engine, as pure text operations: a file's bytes become an IniDocument
// that remembers its encoding and its byte-order mark, is read and edited line by line, and
// turns back into exactly the same bytes except for the values an edit sets. No file system
// here; ini_file_io.h reads and writes the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumvik::launcher {

enum class IniEncoding : std::int32_t { EightBit = 0, Utf16Le = 1, Utf16Be = 2 };

struct IniDocument {
  IniEncoding encoding = IniEncoding::EightBit;
  // Exactly the signature found at the start of the file: empty, FF FE, FE FF or EF BB BF.
  std::string bom;
  // Everything after the signature. With EightBit each character holds one byte (0-255),
  // undecoded, so that a file written back keeps its bytes.
  std::wstring text;
};

// One line of a text: content is [begin, contentEnd), its line end [contentEnd, nextLine):
// nothing, CR, LF or CR LF.
struct IniLine {
  std::size_t begin = 0;
  std::size_t contentEnd = 0;
  std::size_t nextLine = 0;
};

// Keys mapped to the values to write, in ordinal key order (the order of added lines).
using IniValues = std::map<std::wstring, std::wstring>;

// Fails with "Configuração UTF-16 truncada." for an odd UTF-16 byte count after the signature
// and "Configuração contém caracteres nulos inesperados." for a U+0000 anywhere.
bool DecodeIniBytes(std::string_view bytes, IniDocument& document, std::wstring& error);
// The exact inverse of DecodeIniBytes for every document it produces.
std::string EncodeIniText(const IniDocument& document);

// CR LF, a lone LF and a lone CR each end one line; an empty text has no lines and a final
// line end makes no empty last line.
std::vector<IniLine> SplitLines(std::wstring_view text);

// "[name]" after trimming, anything after the first "]" ignored; the name trimmed and lowered.
bool ParseSectionHeader(std::wstring_view line, std::wstring& name);

// A "key = value" line that is not a comment (";", "#" or "//" first). key is trimmed and
// lowered; the token is [valueStart, valueEnd) of the untrimmed line, ending at a blank, TAB,
// ";", "#" or "//"; the raw value is everything from valueStart to the line's end.
bool ParseKeyLine(std::wstring_view line, std::wstring& key, std::size_t& valueStart,
                  std::size_t& valueEnd);

// The first match of key in any occurrence of section (both without regard to A-Z case);
// raw gives the trimmed rest of the line, else the token. Not found: false, value untouched.
bool GetIniValue(const IniDocument& document, std::wstring_view section, std::wstring_view key,
                 std::wstring& value, bool raw);

// Rewrites the text in one pass: each key line of section whose key is in values gets its
// value (raw: the whole rest of the line; else only the token) in every occurrence of the
// section; missing keys are added as "key = value" at the end of the first occurrence, or in a
// new "[section]" at the end. Every other character, and every line end, stays. Keys match
// without regard to A-Z case; added lines use the keys as given.
void SetIniValues(IniDocument& document, std::wstring_view section, const IniValues& values,
                  bool raw);

}  // namespace lumvik::launcher
