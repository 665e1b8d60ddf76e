/*
 * Reads and saves the game client's RoleSettings\SystemSettings.ini below a validated client root.
 * Every read resolves the root, loads the file, resets its output to defaults and then copies in
 * the keys that are present, stopping at the first bad key and naming it. A save first checks its
 * arguments' ranges without touching any file. It then takes the install lock in a SaveState,
 * refuses a pending game update and, for the display save, a running client, and reloads the file
 * under the lock. Finally it sets the values and writes them only if the file still holds the
 * bytes it loaded. The lock lasts as long as the SaveState, so it is released on every return.
 */
#include "launcher/core/client_settings.h"

#include <windows.h>

#include <climits>
#include <initializer_list>

#include "common/handles.h"
#include "launcher/core/client_folder.h"
#include "launcher/core/client_process.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/ini_file_io.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/test_hooks_core.h"
#include "launcher/core/text_helpers.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {
namespace {

const wchar_t kSettingsFile[] = L"RoleSettings\\SystemSettings.ini";

// The folder's root and its loaded file, as every read and save starts.
bool OpenSettings(const std::wstring& folder, std::wstring& root, IniDocument& document, std::string& loaded,
                  std::wstring& error) {
  // The && order matters: the file is loaded only when ValidateClientFolder accepted the folder
  // and filled root.
  return ValidateClientFolder(folder, root, error) && LoadSystemSettings(root, document, loaded, error);
}

// Absent: true with the value untouched. Present: its token must be an integer.
bool ReadInteger(const IniDocument& document, const wchar_t* section, const wchar_t* key, std::int32_t& value,
                 bool& valid) {
  std::wstring token;
  valid = true;
  // Absent key: returns false and leaves both value and valid (true) untouched.
  if (!GetIniValue(document, section, key, token, false)) return false;
  // ParseSettingsInteger stores into value only on success, so a bad token leaves value as it was.
  valid = ParseSettingsInteger(token, value);
  return true;
}

struct IntegerKey {
  const wchar_t* key;
  std::int32_t* value;
};

// Reads each present key into its value, in order; the first key whose value is no integer or
// fails acceptable (tested after the value is stored), else null.
template <class Acceptable>
const wchar_t* ReadIntegers(const IniDocument& document, const wchar_t* section,
                            std::initializer_list<IntegerKey> keys, Acceptable acceptable) {
  // Keys are read in list order and the loop stops at the first failure, so the keys before it
  // keep the values already stored.
  for (const IntegerKey& k : keys) {
    bool valid = true;
    // Starting from the current value means an absent key keeps its default, and acceptable is
    // then tested on that default.
    std::int32_t read = *k.value;
    if (ReadInteger(document, section, k.key, read, valid) && valid) *k.value = read;
    // acceptable sees the stored value, so "Music=150" stores 150 before the range test returns
    // "Music".
    if (!valid || !acceptable(*k.value)) return k.key;
  }
  return nullptr;
}

// Any non-zero integer turns the flag on ("VerticalSync=2" reads true), and an absent key leaves
// it as it was; false comes back only for a token that is not an integer.
bool ReadFlag(const IniDocument& document, const wchar_t* section, const wchar_t* key, bool& flag) {
  std::int32_t value = 0;
  bool valid = true;
  if (ReadInteger(document, section, key, value, valid) && valid) flag = value != 0;
  return valid;
}

std::wstring Flag(bool on) { return on ? L"1" : L"0"; }

// Both bounds are inclusive: 640 passes for the width and 639 fails.
bool InRange(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

// One save's root, its loaded file and the install lock, held for as long as the object lives.
struct SaveState {
  std::wstring root;
  IniDocument document;
  std::string loaded;
  UniqueFile lock;
};

// The journal is checked only after the lock is held, so the check and the write that follows both
// happen under the same lock.
bool LockRoot(const std::wstring& folder, SaveState& state, std::wstring& error) {
  return ValidateClientFolder(folder, state.root, error) && AcquireInstallLock(state.root, state.lock, error) &&
         CheckNoPendingGameUpdate(state.root, error);
}

// When a client runs, the check's own error is replaced by the caller's message. When none runs,
// success also needs an empty error, so a failed check refuses with the check's text.
bool NoClientRunning(const std::wstring& root, const wchar_t* runningMessage, std::wstring& error) {
  if (IsClientRunning(root, error)) {
    error = runningMessage;
    return false;
  }
  return error.empty();
}

}  // namespace

// Only spaces are skipped, and nothing may follow the digits. A bare sign or an empty string
// fails. "2147483648" fails and "-2147483648" gives INT_MIN.
bool ParseSettingsInteger(std::wstring_view text, std::int32_t& value) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == L' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) negative = text[at++] == L'-';
  if (at == text.size()) return false;
  long long magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < L'0' || text[at] > L'9') return false;
    magnitude = magnitude * 10 + (text[at] - L'0');
    // The cap of INT_MAX+1 stops the long long from overflowing on a long run of digits and still
    // lets INT_MIN through to the signed test.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
  }
  const long long signedValue = negative ? -magnitude : magnitude;
  // This catches +2147483648, the one magnitude the loop allows that has no positive int32.
  if (signedValue > INT_MAX || signedValue < INT_MIN) return false;
  value = static_cast<std::int32_t>(signedValue);
  return true;
}

bool LoadSystemSettings(const std::wstring& root, IniDocument& document, std::string& loaded, std::wstring& error) {
  // The outputs are reset first, so a failure never leaves an earlier file's bytes or keys behind.
  // A missing file loads as empty bytes and an empty document, and the reads then give defaults.
  error.clear();
  loaded.clear();
  document = IniDocument();
  // The link check runs before any read, so a linked path fails before ReadWholeFile.
  return CheckNoLinks(root, kSettingsFile, error) &&
         ReadWholeFile(JoinPath(root, kSettingsFile), loaded, true, error) && DecodeIniBytes(loaded, document, error);
}

bool WriteSystemSettings(const std::wstring& root, const IniDocument& document, const std::string& loaded,
                         std::wstring& error) {
  error.clear();
  if (!CheckNoLinks(root, kSettingsFile, error)) return false;
  const std::wstring folder = JoinPath(root, L"RoleSettings");
  // The folder is created when the path is missing or is not a directory, which covers the first
  // save into a fresh installation.
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if ((attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) &&
      !file_ops::CreateFolder(folder)) {
    error = FormatWin32Error(L"Criar RoleSettings", GetLastError());
    return false;
  }
  const std::wstring path = JoinPath(root, kSettingsFile);
  // The file is read again just before writing. If the game changed it since the load, even from
  // missing to present, the bytes differ from loaded and the save is refused.
  std::string now;
  if (!ReadWholeFile(path, now, true, error)) return false;
  if (now != loaded) {
    error = L"O jogo alterou a configuração. Leia novamente e tente salvar.";
    return false;
  }
  // The document is encoded again and handed to WriteConfigAtomically, which writes it in place of
  // the file.
  return WriteConfigAtomically(path, EncodeIniText(document), true, error);
}

bool ReadVideoSettings(const std::wstring& folder, VideoSettings& video, std::wstring& error) {
  // Reset before opening, so even a failed open leaves the defaults.
  video = VideoSettings();
  std::wstring root;
  IniDocument document;
  std::string loaded;
  if (!OpenSettings(folder, root, document, loaded, error)) return false;
  const wchar_t* bad = ReadIntegers(document, L"Video",
                                    {{L"RenderWid", &video.renderWid},
                                     {L"RenderHei", &video.renderHei},
                                     {L"ScreenMode", &video.screenMode}},
                                    [](std::int32_t) { return true; });
  if (bad != nullptr) {
    error = std::wstring(L"Valor gráfico inválido: ") + bad;
    return false;
  }
  // VerticalSync is read only after the three integers passed, and its error carries no key name.
  if (!ReadFlag(document, L"Video", L"VerticalSync", video.verticalSync)) {
    error = L"VerticalSync inválido.";
    return false;
  }
  return true;
}

bool ReadAudioSettings(const std::wstring& folder, AudioSettings& audio, std::wstring& error) {
  audio = AudioSettings();
  std::wstring root;
  IniDocument document;
  std::string loaded;
  if (!OpenSettings(folder, root, document, loaded, error)) return false;
  // Tested as an unsigned number, so a negative volume is out of range too.
  const wchar_t* bad = ReadIntegers(document, L"Audio",
                                    {{L"Music", &audio.music}, {L"Sound", &audio.sound}, {L"EnvSound", &audio.envSound}},
                                    [](std::int32_t v) { return static_cast<std::uint32_t>(v) <= 100u; });
  if (bad != nullptr) {
    error = std::wstring(L"Volume inválido (use 0 a 100): ") + bad;
    return false;
  }
  // An absent flag keeps its default of true, and the first flag that is not an integer ends the
  // read with its key in the error.
  const struct {
    const wchar_t* key;
    bool* flag;
  } flags[] = {{L"EnableMusic", &audio.enableMusic}, {L"EnableSound", &audio.enableSound}};
  for (const auto& f : flags) {
    if (!ReadFlag(document, L"Audio", f.key, *f.flag)) {
      error = std::wstring(L"Opção de áudio inválida: ") + f.key;
      return false;
    }
  }
  return true;
}

bool ReadClientLanguage(const std::wstring& folder, std::wstring& language, std::wstring& error) {
  // An absent file or an absent key both give "pt" with success.
  language = L"pt";
  std::wstring root;
  IniDocument document;
  std::string loaded;
  if (!OpenSettings(folder, root, document, loaded, error)) return false;
  std::wstring value;
  if (!GetIniValue(document, L"Language", L"lang", value, false)) return true;
  // The value is lower-cased before the check, so "EN" reads as "en". A refused value leaves
  // language at "pt".
  value = LowerCase(value);
  if (value != L"pt" && value != L"en" && value != L"es") {
    error = L"Idioma do cliente inválido: use pt, en ou es.";
    return false;
  }
  language = value;
  return true;
}

bool SaveGameSettings(const std::wstring& folder, const VideoSettings& video, const AudioSettings* audio,
                      std::wstring& error) {
  error.clear();
  // Ranges are checked before any lock or file is touched, so a refused save leaves no folder,
  // lock file or backup behind.
  if (!InRange(video.renderWid, 640, 16384) || !InRange(video.renderHei, 480, 16384) ||
      !InRange(video.screenMode, 0, 3)) {
    error = L"Resolução ou modo de tela inválido.";
    return false;
  }
  if (audio != nullptr &&
      (!InRange(audio->music, 0, 100) || !InRange(audio->sound, 0, 100) || !InRange(audio->envSound, 0, 100))) {
    error = L"Os volumes devem ficar entre 0 e 100.";
    return false;
  }
  SaveState state;  // the lock is released when this returns, on every path
  // The file is loaded only after the lock is held and no client runs, so loaded is the state the
  // final byte comparison is made against.
  if (!LockRoot(folder, state, error) ||
      !NoClientRunning(state.root, L"Feche todos os clientes deste jogo antes de salvar as configurações.", error) ||
      !LoadSystemSettings(state.root, state.document, state.loaded, error)) {
    return false;
  }
  // Existing keys are matched whatever their letter case and keep their spelling, spacing and
  // trailing comments; these lower-case names appear only when a key is added.
  SetIniValues(state.document, L"Video",
               {{L"renderwid", std::to_wstring(video.renderWid)},
                {L"renderhei", std::to_wstring(video.renderHei)},
                {L"screenmode", std::to_wstring(video.screenMode)},
                {L"verticalsync", Flag(video.verticalSync)}},
               false);
  if (audio != nullptr) {
    SetIniValues(state.document, L"Audio",
                 {{L"music", std::to_wstring(audio->music)},
                  {L"sound", std::to_wstring(audio->sound)},
                  {L"envsound", std::to_wstring(audio->envSound)},
                  {L"enablemusic", Flag(audio->enableMusic)},
                  {L"enablesound", Flag(audio->enableSound)}},
                 false);
  }
  // The hook runs between the two client checks and before the write, so a client opened or a file
  // changed at this point must still be caught.
  RunClientSettingsSaveHook();
  // The second client check catches a client opened since the first one. WriteSystemSettings then
  // catches a file changed since the load.
  return NoClientRunning(state.root, L"Um cliente foi aberto. Feche-o antes de salvar as configurações.", error) &&
         WriteSystemSettings(state.root, state.document, state.loaded, error);
}

bool SaveClientLanguage(const std::wstring& folder, const std::wstring& language, std::wstring& error) {
  error.clear();
  // The comparison is exact, so "PT" is refused, unlike the lower-casing read.
  if (language != L"pt" && language != L"en" && language != L"es") {
    error = L"Idioma inválido: use pt, en ou es.";
    return false;
  }
  SaveState state;
  // Unlike the display save, this one makes no running-client check.
  if (!LockRoot(folder, state, error) || !LoadSystemSettings(state.root, state.document, state.loaded, error)) {
    return false;
  }
  SetIniValues(state.document, L"Language", {{L"lang", language}}, false);
  RunClientSettingsSaveHook();
  return WriteSystemSettings(state.root, state.document, state.loaded, error);
}

}  // namespace lumvik::launcher
