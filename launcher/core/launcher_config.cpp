/*
 * Reads and rewrites the launcher's configuration file. LoadLauncherSettings and every rewrite go
 * through ReadConfigDocument, which reads the bytes, decodes them as an INI document and widens
 * 8-bit text. RewriteConfigSection then replaces one section's values in that document and writes
 * the whole file back as UTF-16LE with a BOM. ReadConfigValue instead asks the platform's
 * private-profile reader, first for the configuration file and then for publisher.ini, and
 * rewrites old update addresses. StoreLauncherSettings and WriteInstalledVersion work on the
 * shared launcherSettings and launcherPaths records.
 */
#include "launcher/core/launcher_config.h"

#include <windows.h>

#include "common/build_settings.h"
#include "launcher/core/client_folder.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/ini_document.h"
#include "launcher/core/ini_file_io.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/text_helpers.h"
#include "launcher/core/win32_error.h"
#include "launcher/core/window_services.h"

namespace lumvik::launcher {
namespace {

// The tests compare both messages word for word, so their text is part of the behaviour.
constexpr wchar_t kInvalidLoaded[] = L"Configuração do launcher contém arquitetura ou idioma inválido.";
constexpr wchar_t kInvalidToSave[] = L"Configuração do launcher inválida.";

bool IsValidArchitecture(std::wstring_view architecture) {
  return architecture == L"x86" || architecture == L"x64";
}

// The three-character view is needed so that the NUL is searched for too; a plain literal would
// end before it. A CR or LF in a value would start a new line in the rewritten INI text.
bool HoldsLineBreakOrNul(std::wstring_view text) {
  return text.find_first_of(std::wstring_view(L"\r\n\0", 3)) != std::wstring_view::npos;
}

// 8-bit content holds one byte per character: strict UTF-8 first, else the ANSI code page.
bool ConvertEightBitText(IniDocument& document, std::wstring& error) {
  // Only 8-bit documents hold byte values widened to one character each; other encodings and empty
  // text pass unchanged.
  if (document.encoding != IniEncoding::EightBit || document.text.empty()) return true;
  std::string bytes(document.text.size(), '\0');
  // Each character holds one byte value, so narrowing it back loses nothing.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(document.text[i]);
  // MB_ERR_INVALID_CHARS makes any invalid UTF-8 sequence fail, so strict UTF-8 wins when it fits,
  // and text that is not UTF-8 (such as the lone 0xE7 in the tests) falls through to the ANSI code
  // page.
  for (UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
    const int size = static_cast<int>(bytes.size());
    // The first call passes no buffer and returns the needed length in wide characters; zero means
    // the bytes do not convert in this code page.
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) continue;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), length) != length) continue;
    document.text = std::move(text);
    return true;
  }
  // This is reached only when both code pages refuse the bytes, and the document then keeps its
  // 8-bit text.
  error = FormatWin32Error(L"Decodificar configuração do launcher", GetLastError());
  return false;
}

// The three steps run in order, and the first failure stops the chain with its error.
bool ReadConfigDocument(const std::wstring& path, IniDocument& document, std::wstring& error) {
  std::string bytes;
  return ReadWholeFile(path, bytes, true, error) && DecodeIniBytes(bytes, document, error) &&
         ConvertEightBitText(document, error);
}

// One section of the configuration rewritten through the atomic path, as UTF-16LE with a BOM;
// a file that does not read is left alone.
bool RewriteConfigSection(const std::wstring& path, std::wstring_view section, const IniValues& values,
                          std::wstring& error) {
  IniDocument document;
  // The file is read afresh so that every line outside the section survives. If it cannot be read
  // or decoded, nothing is written, and a damaged file stays as it was.
  if (!ReadConfigDocument(path, document, error)) return false;
  // Whatever encoding was read, the output is UTF-16LE with its BOM, so an 8-bit file is converted
  // by its first save.
  document.encoding = IniEncoding::Utf16Le;
  document.bom = "\xFF\xFE";
  SetIniValues(document, section, values, true);
  const std::wstring folder = ParentFolder(path);
  // An empty parent means there is no folder to make. Otherwise the tree is created first, so that
  // the first save can make the settings folder.
  if (!folder.empty() && !file_ops::CreateFolderTree(folder)) {
    error = FormatWin32Error(L"Criar pasta de configuração do launcher: " + folder, GetLastError());
    return false;
  }
  // The tests show that a rewrite which would pass 4 MiB fails here and leaves the old file in
  // place.
  return WriteConfigAtomically(path, EncodeIniText(document), false, error);
}

// GetPrivateProfileStringW returns the copied length, and the buffer is cut to it so that no
// trailing NULs remain. When the key is absent, defaultValue is what gets copied.
std::wstring PrivateProfileValue(const std::wstring& section, const std::wstring& key,
                                 const std::wstring& defaultValue, const std::wstring& file) {
  std::wstring buffer(4096, L'\0');
  const DWORD length = GetPrivateProfileStringW(section.c_str(), key.c_str(), defaultValue.c_str(),
                                                buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
  buffer.resize(length);
  return buffer;
}

}  // namespace

bool IsValidLanguageCode(std::wstring_view code) { return code == L"pt" || code == L"en" || code == L"es"; }

bool LoadLauncherSettings(const std::wstring& path, LauncherSettings& settings, std::wstring& error, bool* read) {
  error.clear();
  // The record is reset first, so a read or decode failure hands back the defaults, which the
  // damaged-file test checks.
  settings = LauncherSettings{};
  if (read != nullptr) *read = false;
  IniDocument document;
  if (!ReadConfigDocument(path, document, error)) return false;
  // read turns true only after read and decode succeed, so a file with invalid values still counts
  // as read.
  if (read != nullptr) *read = true;
  GetIniValue(document, L"Launcher", L"Root", settings.root, true);
  GetIniValue(document, L"Launcher", L"Architecture", settings.architecture, false);
  GetIniValue(document, L"Launcher", L"UILanguage", settings.uiLanguage, false);
  GetIniValue(document, L"Launcher", L"GameLanguage", settings.gameLanguage, false);

  // An invalid value would otherwise stay in the record: it would reach the worker's command
  // line and make every later store fail. The load still reports it.
  const LauncherSettings defaults;
  bool valid = true;
  // The comparison is exact, so "X64" is reset to the default architecture.
  if (!IsValidArchitecture(settings.architecture)) {
    settings.architecture = defaults.architecture;
    valid = false;
  }
  // Both languages are reset to defaults.uiLanguage; the tests expect "pt" for each.
  for (std::wstring* language : {&settings.uiLanguage, &settings.gameLanguage}) {
    if (IsValidLanguageCode(*language)) continue;
    *language = defaults.uiLanguage;
    valid = false;
  }
  // The tests show "Game\UPDATE\" and "Game\." both becoming "Game". A root whose folder does not
  // exist keeps its read text, because an empty answer leaves it alone.
  if (!settings.root.empty()) {
    const std::wstring canonical = CanonicalClientRoot(settings.root);
    if (!canonical.empty()) settings.root = canonical;
  }
  // Every value has already been reset, so even a false return hands back a record that
  // SaveLauncherSettings accepts.
  if (!valid) error = kInvalidLoaded;
  return valid;
}

bool SaveLauncherSettings(const std::wstring& path, const LauncherSettings& settings, std::wstring& error) {
  error.clear();
  // All checks run before any file access, so a refused record never creates the folder.
  if (!IsValidArchitecture(settings.architecture) || !IsValidLanguageCode(settings.uiLanguage) ||
      !IsValidLanguageCode(settings.gameLanguage) || HoldsLineBreakOrNul(settings.root)) {
    error = kInvalidToSave;
    return false;
  }
  // These keys are in lower case. The tests show that a key already in the file keeps its spelling
  // and place, while missing keys are appended in this order.
  const IniValues values{{L"architecture", settings.architecture},
                         {L"gamelanguage", settings.gameLanguage},
                         {L"root", settings.root},
                         {L"uilanguage", settings.uiLanguage}};
  return RewriteConfigSection(path, L"Launcher", values, error);
}

bool StoreLauncherSettings() {
  std::wstring error;
  if (SaveLauncherSettings(launcherPaths.configPath, launcherSettings, error)) return true;
  ShowOperationError(error);
  return false;
}

bool WriteInstalledVersion(const std::wstring& version, std::wstring& error) {
  error.clear();
  if (HoldsLineBreakOrNul(version)) {
    error = kInvalidToSave;
    return false;
  }
  return RewriteConfigSection(launcherPaths.configPath, L"Update", {{L"InstalledVersion", version}}, error);
}

std::wstring RewriteOldUpdateAddress(std::wstring_view section, std::wstring_view key, const std::wstring& value,
                                     std::wstring_view host) {
  // Section and key must match in exact case; any other value comes back unchanged.
  if (section != L"Update" || (key != L"CatalogUrl" && key != L"ManifestUrl")) return value;
  const std::wstring base = L"https://" + std::wstring(host);
  const std::wstring oldPrefix = base + L"/lumvikgames/";
  // Only an https prefix that matches character for character qualifies, so "/LumvikGames/" or
  // "/lumvikgamesx" stay as they are.
  if (value.compare(0, oldPrefix.size(), oldPrefix) != 0) return value;
  // The rest of the value is kept, so ".../lumvikgames/gr/latest.json" becomes
  // ".../lumvikupdates/gr/latest.json".
  return base + L"/lumvikupdates/" + value.substr(oldPrefix.size());
}

std::wstring ReadConfigValue(const std::wstring& section, const std::wstring& key,
                             const std::wstring& defaultValue) {
  // With an empty default, a present but empty value and an absent key look the same, so both fall
  // back to publisher.ini, whose read supplies defaultValue.
  std::wstring value = PrivateProfileValue(section, key, L"", launcherPaths.configPath);
  if (value.empty()) {
    value = PrivateProfileValue(section, key, defaultValue, launcherPaths.launcherDir + L"\\publisher.ini");
  }
  return RewriteOldUpdateAddress(section, key, value, build::kUpdateHost);
}

}  // namespace lumvik::launcher
