/*
 * Tests for the launcher configuration: defaults, 8-bit decoding, resetting invalid values,
 * refusing damaged, bad or oversized input, update-address rewriting and fallback, and whether
 * writes survive a process killed midway. The ConfigFolder fixture points the global launcherPaths
 * at a scratch folder per test and restores it afterwards, so global calls such as
 * StoreLauncherSettings, WriteInstalledVersion and ReadConfigValue touch only that folder.
 * Expected files are built with Utf16Le, so comparisons are byte for byte against what a save
 * writes. RecordingWindowServices collects the errors that are shown, and tests that change
 * launcherSettings reset it at the end.
 */
#include "launcher/core/launcher_config.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "common/build_settings.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/ini_document.h"
#include "launcher/core/ini_file_io.h"
#include "launcher/core/test_hooks_core.h"
#include "launcher/core/testing/kill_points.h"
#include "launcher/core/testing/test_files.h"
#include "launcher/core/testing/recording_window_services.h"
#include "launcher/core/win32_error.h"

namespace lumvik::launcher {
namespace {

using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WriteBytes;

// These are copies of the code's messages, so a change on either side fails the tests.
constexpr wchar_t kInvalidLoaded[] = L"Configuração do launcher contém arquitetura ou idioma inválido.";
constexpr wchar_t kInvalidToSave[] = L"Configuração do launcher inválida.";
// This is the message a save gets when its UTF-16LE output would pass the loader's size limit.
constexpr wchar_t kWouldExceed[] = L"Arquivo de configuração excederia 4 MiB; o arquivo atual foi mantido.";

// Text is encoded as RewriteConfigSection writes it, UTF-16LE after an FF FE mark, so expected
// files can be written as wide literals.
std::string Utf16Le(std::wstring_view text) {
  IniDocument document{IniEncoding::Utf16Le, "\xFF\xFE", std::wstring(text)};
  return EncodeIniText(document);
}

// The "<missing>" marker cannot equal any file that starts with a BOM, so absence is compared like
// content.
std::string Contents(const std::wstring& path) {
  std::string bytes;
  return ReadBytes(path, bytes) ? bytes : std::string("<missing>");
}

// The ASCII test name is widened character by character, so each test gets its own scratch folder.
std::wstring TestName() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return std::wstring(name.begin(), name.end());
}

// This reads through GetPrivateProfileStringW rather than the launcher's INI engine, to show that
// the platform reader agrees with what was written.
std::wstring InstalledVersionAsThePlatformReadsIt(const std::wstring& file) {
  wchar_t buffer[256] = {};
  GetPrivateProfileStringW(L"Update", L"InstalledVersion", L"", buffer, 256, file.c_str());
  return buffer;
}

// The launcher's paths pointed at a test folder for one test.
class ConfigFolder : public ::testing::Test {
 protected:
  // launcherDir is the scratch folder itself, where publisher.ini is looked for. The configuration
  // lies in a settings subfolder that does not exist yet, so a first save must create it.
  ConfigFolder() : folder_(L"config-" + TestName()) {
    saved_ = launcherPaths;
    launcherPaths.launcherDir = folder_.path();
    launcherPaths.configPath = folder_ / L"settings\\lumvik-launcher.ini";
  }
  ~ConfigFolder() override { launcherPaths = saved_; }

  const std::wstring& config() const { return launcherPaths.configPath; }

  ScratchFolder folder_;
  LauncherPaths saved_;
};

TEST_F(ConfigFolder, NoFileLoadsDefaultsAndTheFirstSaveMakesFolderAndFile) {
  // Stale values and a stale error show that a successful load resets both.
  LauncherSettings settings{L"stale", L"x64", L"en", L"es"};
  std::wstring error = L"stale";
  bool read = false;
  // No file at all is a successful load and still counts as read.
  ASSERT_TRUE(LoadLauncherSettings(config(), settings, error, &read));
  EXPECT_EQ(error, L"");
  EXPECT_TRUE(read);
  EXPECT_EQ(settings.root, L"");
  EXPECT_EQ(settings.architecture, L"x86");
  EXPECT_EQ(settings.uiLanguage, L"pt");
  EXPECT_EQ(settings.gameLanguage, L"pt");
  ASSERT_TRUE(SaveLauncherSettings(config(), settings, error)) << testing::FolderListing(folder_.path()).size();
  // A new file gets the four keys in the save's order, with root written empty.
  EXPECT_EQ(Contents(config()),
            Utf16Le(L"[Launcher]\r\narchitecture = x86\r\ngamelanguage = pt\r\nroot = \r\nuilanguage = pt\r\n"));
}

TEST_F(ConfigFolder, EightBitFilesLoadAsUtf8OrTheAnsiCodePageAndSaveAsUtf16) {
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring root;
  };
  // "\xE7" alone is no UTF-8: the ANSI code page reads it.
  wchar_t ansi[2] = {};
  // The ANSI result depends on the machine's code page, so the expected character is converted the
  // same way rather than written out.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE7", 1, ansi, 1), 1);
  // Each file has a comment line and an unrelated section, and both must survive the save.
  const Case cases[] = {
      {"UTF-8 without BOM", "; mine\r\n[Launcher]\r\nRoot = C:\\Jogos\\A\xC3\xA7\xC3\xA3o\r\n[Other]\r\nk=v\r\n",
       L"C:\\Jogos\\A\u00E7\u00E3o"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF; mine\r\n[Launcher]\r\nRoot = C:\\Jogos\\\xE2\x80\xA6\r\n[Other]\r\nk=v\r\n",
       L"C:\\Jogos\\\u2026"},
      {"ANSI", "; mine\r\n[Launcher]\r\nRoot = C:\\Jogos\\\xE7\r\n[Other]\r\nk=v\r\n", std::wstring(L"C:\\Jogos\\") + ansi[0]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder may already exist from an earlier case, so the result is ignored.
    CreateDirectoryW((folder_ / L"settings").c_str(), nullptr);
    WriteBytes(config(), c.bytes);
    LauncherSettings settings;
    std::wstring error;
    ASSERT_TRUE(LoadLauncherSettings(config(), settings, error)) << error.size();
    EXPECT_EQ(settings.root, c.root);
    // Changing one value forces a rewrite. The existing "Root" line keeps its spelling and place,
    // and the three missing keys are appended before [Other].
    settings.architecture = L"x64";
    ASSERT_TRUE(SaveLauncherSettings(config(), settings, error));
    // Whatever form the file had, BOM or ANSI, after the save it must be plain UTF-16LE text.
    EXPECT_EQ(Contents(config()), Utf16Le(L"; mine\r\n[Launcher]\r\nRoot = " + c.root +
                                          L"\r\narchitecture = x64\r\ngamelanguage = pt\r\nuilanguage = pt\r\n"
                                          L"[Other]\r\nk=v\r\n"));
  }
}

// Each invalid value is reported and reset to its default; the others keep what was read, and
// the record can be stored at once.
TEST_F(ConfigFolder, InvalidValuesAreReportedAndReset) {
  struct Case {
    const wchar_t* lines;
    LauncherSettings expected;
  };
  // "X64" fails the exact match while "en" stays. A language carrying a quote and extra arguments
  // is reset, as is "ES". In the last case the text after ";" stays part of the root, and a
  // missing folder keeps its text.
  const Case cases[] = {
      {L"Architecture=X64\r\nUILanguage=en\r\n", {L"", L"x86", L"en", L"pt"}},
      {L"Architecture=x64\r\nUILanguage=en\" -mode update\r\nGameLanguage=ES\r\n", {L"", L"x64", L"pt", L"pt"}},
      {L"Architecture=\r\nGameLanguage=es\r\n", {L"", L"x86", L"pt", L"es"}},
      {L"Root = D:\\Missing Folder ; kept\r\nUILanguage=fr\r\n", {L"D:\\Missing Folder ; kept", L"x86", L"pt", L"pt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    CreateDirectoryW((folder_ / L"settings").c_str(), nullptr);
    WriteBytes(config(), Utf16Le(std::wstring(L"[Launcher]\r\n") + c.lines));
    LauncherSettings settings;
    std::wstring error;
    bool read = false;
    EXPECT_FALSE(LoadLauncherSettings(config(), settings, error, &read));
    EXPECT_EQ(error, kInvalidLoaded);
    EXPECT_TRUE(read) << "read and decoded: start-up counts it as loaded";
    EXPECT_EQ(settings.root, c.expected.root);
    EXPECT_EQ(settings.architecture, c.expected.architecture);
    EXPECT_EQ(settings.uiLanguage, c.expected.uiLanguage);
    EXPECT_EQ(settings.gameLanguage, c.expected.gameLanguage);
    // The reset record must save and load again without error, which shows that every bad value
    // was removed.
    ASSERT_TRUE(SaveLauncherSettings(config(), settings, error)) << error.size();
    ASSERT_TRUE(LoadLauncherSettings(config(), settings, error));
  }
}

TEST_F(ConfigFolder, RootsLoadTrimmedOrCanonical) {
  const std::wstring game = folder_ / L"Game";
  CreateDirectoryW(game.c_str(), nullptr);
  CreateDirectoryW((game + L"\\update").c_str(), nullptr);
  CreateDirectoryW((folder_ / L"settings").c_str(), nullptr);
  struct Case {
    std::wstring line;
    std::wstring root;
  };
  // A root with no folder behind it is only trimmed of blanks and tabs. An existing folder ending
  // in update, in any case and with a trailing separator, or in "." resolves to the game folder.
  const Case cases[] = {
      {L"root=\t D:\\Gone Folder  ", L"D:\\Gone Folder"},
      {L"ROOT = " + game + L"\\UPDATE\\", game},
      {L"Root=" + game + L"\\.", game},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The lower-case section name and bare LF line ends are accepted.
    WriteBytes(config(), Utf16Le(L"[launcher]\n" + c.line + L"\n"));
    LauncherSettings settings;
    std::wstring error;
    ASSERT_TRUE(LoadLauncherSettings(config(), settings, error));
    EXPECT_EQ(settings.root, c.root);
  }
}

TEST_F(ConfigFolder, DamagedFilesAreNeverOverwritten) {
  CreateDirectoryW((folder_ / L"settings").c_str(), nullptr);
  struct Case {
    std::string bytes;
    const wchar_t* error;
  };
  // Each case is a file the decoder rejects, paired with its message. The explicit length of 20
  // keeps the NUL byte and the line end after it.
  const Case cases[] = {
      {"\xFF\xFE[\0L\0]", L"Configuração UTF-16 truncada."},
      {std::string("[Launcher]\r\nroot=\0\r\n", 20), L"Configuração contém caracteres nulos inesperados."},
  };
  testing::RecordingWindowServices window;
  for (const Case& c : cases) {
    WriteBytes(config(), c.bytes);
    // Non-default values show that a failed load still resets the record.
    LauncherSettings settings{L"x", L"x64", L"en", L"en"};
    std::wstring error;
    // read starts true to show that the load clears it.
    bool read = true;
    EXPECT_FALSE(LoadLauncherSettings(config(), settings, error, &read));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(read);
    EXPECT_EQ(settings.architecture, L"x86");
    EXPECT_EQ(settings.root, L"");
    launcherSettings = LauncherSettings{L"C:\\G", L"x64", L"en", L"es"};
    // The global save fails and shows the decoder's message. It leaves the file byte for byte and
    // does not change launcherSettings.
    EXPECT_FALSE(StoreLauncherSettings());
    EXPECT_EQ(Contents(config()), c.bytes);
    EXPECT_EQ(launcherSettings.root, L"C:\\G");
    // The version write fails the same way, because it also reads the file before rewriting it.
    EXPECT_FALSE(WriteInstalledVersion(L"1.2.3.4", error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Contents(config()), c.bytes);
  }
  // There is one shown error per case, from StoreLauncherSettings; WriteInstalledVersion only
  // returns its error.
  ASSERT_EQ(window.errors.size(), 2u);
  EXPECT_EQ(window.errors[0], cases[0].error);
  EXPECT_EQ(window.errors[1], cases[1].error);
  // The global record is reset so that later tests start from defaults.
  launcherSettings = LauncherSettings{};
}

// Every save writes UTF-16LE: an 8-bit file of 2 to 4 MiB loads, but written again it would
// double past what the loader reads. Such a save is refused and the file kept, so that it still
// loads with the game folder in it.
TEST_F(ConfigFolder, SavesNeverWriteWhatTheLoadRefuses) {
  CreateDirectoryW((folder_ / L"settings").c_str(), nullptr);
  // A save of these values changes no character: the file gets 2 bytes a character after its BOM.
  const std::string keys = "[Launcher]\r\narchitecture = x64\r\ngamelanguage = pt\r\nroot = C:\\G\r\n"
                           "uilanguage = en\r\n;";
  // This is the largest 8-bit size whose rewrite fits: 2 BOM bytes plus 2 bytes per character.
  // With the 4 MiB the message names, that is (4194304 - 2) / 2 = 2097151.
  const std::size_t fits = (kMaxIniFileBytes - 2) / 2;
  const struct {
    std::size_t size;
    bool saves;
  } cases[] = {{fits, true}, {fits + 1, false}, {3 * 1024 * 1024, false}, {kMaxIniFileBytes, false}};
  testing::RecordingWindowServices window;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The 'x' padding follows the final ";" as a comment line, so the file is exactly c.size bytes
    // and its keys stay unchanged.
    const std::string bytes = keys + std::string(c.size - keys.size() - 2, 'x') + "\r\n";
    WriteBytes(config(), bytes);
    LauncherSettings settings;
    std::wstring error;
    ASSERT_TRUE(LoadLauncherSettings(config(), settings, error)) << error.size();
    EXPECT_EQ(settings.root, L"C:\\G");
    EXPECT_EQ(SaveLauncherSettings(config(), settings, error), c.saves);
    if (c.saves) {
      // At fits the rewrite lands exactly on the limit: 2 + 2 × fits bytes.
      EXPECT_EQ(Contents(config()).size(), kMaxIniFileBytes);
      ASSERT_TRUE(LoadLauncherSettings(config(), settings, error));
      continue;
    }
    EXPECT_EQ(error, kWouldExceed);
    // Comparing with EXPECT_TRUE avoids printing megabytes of text when the check fails.
    EXPECT_TRUE(Contents(config()) == bytes);
    launcherSettings = settings;
    // The global save and the version write are refused with the same message; only the global
    // save shows it.
    EXPECT_FALSE(StoreLauncherSettings());
    EXPECT_FALSE(WriteInstalledVersion(L"1.2.3.4", error));
    EXPECT_EQ(error, kWouldExceed);
    EXPECT_TRUE(Contents(config()) == bytes);
    // No temporary file is left beside the configuration.
    EXPECT_EQ(testing::FolderListing(folder_ / L"settings"), L"lumvik-launcher.ini\n");
    ASSERT_TRUE(LoadLauncherSettings(config(), settings, error)) << error.size();
    EXPECT_EQ(settings.root, L"C:\\G");
  }
  // The three refused sizes give one shown error each, from StoreLauncherSettings.
  EXPECT_EQ(window.errors, std::vector<std::wstring>(3, kWouldExceed));
  launcherSettings = LauncherSettings{};
}

TEST_F(ConfigFolder, SavesRefuseBadRecordsAndReportTheFolder) {
  // These records have the wrong case in architecture or language, an unknown language, or a root
  // with CR LF, LF or an embedded NUL (length 6 keeps it).
  const LauncherSettings bad[] = {
      {L"C:\\G", L"X64", L"pt", L"pt"}, {L"C:\\G", L"x86", L"PT", L"pt"}, {L"C:\\G", L"x86", L"pt", L"fr"},
      {L"C:\\G\r\n[Update]", L"x86", L"pt", L"pt"}, {L"C:\\G\n", L"x86", L"pt", L"pt"},
      {std::wstring(L"C:\\G\0x", 6), L"x86", L"pt", L"pt"},
  };
  std::wstring error;
  for (const LauncherSettings& settings : bad) {
    EXPECT_FALSE(SaveLauncherSettings(config(), settings, error));
    EXPECT_EQ(error, kInvalidToSave);
  }
  // Each record is refused before any file access, so the scratch folder stays empty.
  EXPECT_EQ(testing::FolderListing(folder_.path()), L"");

  const std::wstring folder = folder_ / L"settings";
  {
    // While installed within this block, the hook fails folder creation with ERROR_ACCESS_DENIED.
    // The save must report the settings folder with exactly that code.
    struct RefusedFolder : FileCallHook {
      DWORD Before(FileCall call, const std::wstring&, const std::wstring&) override {
        return call == FileCall::kCreateFolder ? ERROR_ACCESS_DENIED : 0;
      }
    } refused;
    ScopedFileCallHook installed(&refused);
    EXPECT_FALSE(SaveLauncherSettings(config(), LauncherSettings{}, error));
  }
  EXPECT_EQ(error, FormatWin32Error(L"Criar pasta de configuração do launcher: " + folder, ERROR_ACCESS_DENIED));
  // A file where the folder must go: the system's own refusal is reported.
  WriteBytes(folder, "not a folder");
  launcherPaths.configPath = folder + L"\\deeper\\lumvik-launcher.ini";
  EXPECT_FALSE(SaveLauncherSettings(config(), LauncherSettings{}, error));
  // Only the prefix is compared, since the system's code and text after " (" are its own.
  const std::wstring prefix = L"Criar pasta de configuração do launcher: " + folder + L"\\deeper (";
  EXPECT_EQ(error.substr(0, prefix.size()), prefix);
  // The blocking file is left untouched.
  EXPECT_EQ(Contents(folder), "not a folder");
}

TEST(UpdateAddresses, OldDefaultPathIsRewrittenOnTheUpdateHost) {
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
    const wchar_t* expected;
  };
  // Only https on the exact host, with exact "Update" and key case and the lower-case
  // "/lumvikgames/" segment, is rewritten. Every other case comes back unchanged.
  const Case cases[] = {
      {L"Update", L"CatalogUrl", L"https://h.example/lumvikgames/gr/latest.json", L"https://h.example/lumvikupdates/gr/latest.json"},
      {L"Update", L"ManifestUrl", L"https://h.example/lumvikgames/", L"https://h.example/lumvikupdates/"},
      {L"Update", L"CatalogUrl", L"https://h.example/LumvikGames/x", L"https://h.example/LumvikGames/x"},
      {L"Update", L"CatalogUrl", L"https://other.example/lumvikgames/x", L"https://other.example/lumvikgames/x"},
      {L"Update", L"CatalogUrl", L"http://h.example/lumvikgames/x", L"http://h.example/lumvikgames/x"},
      {L"Update", L"CatalogUrl", L"https://h.example/lumvikgamesx", L"https://h.example/lumvikgamesx"},
      {L"Update", L"SHA256", L"https://h.example/lumvikgames/x", L"https://h.example/lumvikgames/x"},
      {L"update", L"CatalogUrl", L"https://h.example/lumvikgames/x", L"https://h.example/lumvikgames/x"},
      {L"Update", L"catalogurl", L"https://h.example/lumvikgames/x", L"https://h.example/lumvikgames/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RewriteOldUpdateAddress(c.section, c.key, c.value, L"h.example"), c.expected) << c.value;
  }
}

TEST_F(ConfigFolder, UpdateValuesFallBackToThePublisherFile) {
  const std::wstring host = build::kUpdateHost;
  CreateDirectoryW((folder_ / L"settings").c_str(), nullptr);
  // The configuration's empty CatalogUrl falls back to publisher.ini, while its own SHA256 wins.
  // The host comes from the build settings, so the rewrite applies to both files.
  WriteBytes(config(), Utf16Le(L"[Launcher]\r\nroot=C:\\G\r\n[Update]\r\nCatalogUrl=\r\nSHA256 = abc\r\n"
                               L"ManifestUrl=https://" + host + L"/lumvikgames/m.json\r\n"));
  WriteBytes(folder_ / L"publisher.ini",
             "[Update]\r\nCatalogUrl=https://" + std::string(build::kUpdateHostUtf8) +
                 "/lumvikgames/latest.json\r\nSHA256=def\r\nExtra=1\r\n");
  EXPECT_EQ(ReadConfigValue(L"Update", L"CatalogUrl", L""), L"https://" + host + L"/lumvikupdates/latest.json");
  EXPECT_EQ(ReadConfigValue(L"Update", L"SHA256", L""), L"abc");
  EXPECT_EQ(ReadConfigValue(L"Update", L"ManifestUrl", L""), L"https://" + host + L"/lumvikupdates/m.json");
  // A key found only in publisher.ini is read from there; a key in neither file gets the default.
  EXPECT_EQ(ReadConfigValue(L"Update", L"Extra", L"d"), L"1");
  EXPECT_EQ(ReadConfigValue(L"Update", L"Missing", L"d"), L"d");
  DeleteFileW((folder_ / L"publisher.ini").c_str());
  // With publisher.ini gone, an empty configuration value yields the default.
  EXPECT_EQ(ReadConfigValue(L"Update", L"CatalogUrl", L"d"), L"d");
  // Read afresh on every call.
  WriteBytes(config(), Utf16Le(L"[Update]\r\nCatalogUrl=https://x/c.json\r\n"));
  EXPECT_EQ(ReadConfigValue(L"Update", L"CatalogUrl", L""), L"https://x/c.json");
}

// The run end's version goes through the atomic rewrite: same key, same UTF-16LE file, every
// other byte kept, and the platform's reader finds it.
TEST_F(ConfigFolder, InstalledVersionIsWrittenAtomicallyInPlace) {
  std::wstring error;
  // With no file, the write creates the folder and a file holding only the Update section.
  ASSERT_TRUE(WriteInstalledVersion(L"1.0.0.1", error)) << error.size();
  EXPECT_EQ(Contents(config()), Utf16Le(L"[Update]\r\nInstalledVersion = 1.0.0.1\r\n"));
  // The test checks that the section spelling, the key's own case, the LF line ends and the
  // neighbouring lines are kept, and that the old value's trailing comment is replaced with the
  // value.
  const std::wstring before = L"[Launcher]\nroot = C:\\G ; x\n[UPDATE]\nCatalogUrl=https://x/c.json\n"
                              L"installedversion=1.0.0.1 ; old\n[Tail]\n";
  WriteBytes(config(), Utf16Le(before));
  ASSERT_TRUE(WriteInstalledVersion(L"1.0.0.2", error));
  EXPECT_EQ(Contents(config()), Utf16Le(L"[Launcher]\nroot = C:\\G ; x\n[UPDATE]\nCatalogUrl=https://x/c.json\n"
                                        L"installedversion=1.0.0.2\n[Tail]\n"));
  EXPECT_EQ(InstalledVersionAsThePlatformReadsIt(config()), L"1.0.0.2");
  // A version with a line break is refused before the file is touched, and nothing else is left in
  // the folder.
  EXPECT_FALSE(WriteInstalledVersion(L"1\r\n[Launcher]", error));
  EXPECT_EQ(error, kInvalidToSave);
  EXPECT_EQ(testing::FolderListing(folder_ / L"settings"), L"lumvik-launcher.ini\n");
}

// The version write ended at every file call in a fresh helper process: the file holds the old
// or the new bytes, and the next write leaves nothing else beside it.
TEST_F(ConfigFolder, InstalledVersionWriteKilledAtEveryFileCall) {
  const std::wstring folder = folder_ / L"settings";
  const std::string oldBytes = Utf16Le(L"[Launcher]\r\nroot=C:\\G\r\n[Update]\r\nInstalledVersion=1.0.0.1\r\n");
  const std::string newBytes = Utf16Le(L"[Launcher]\r\nroot=C:\\G\r\n[Update]\r\nInstalledVersion=2.0.0.0\r\n");
  CreateDirectoryW(folder.c_str(), nullptr);
  WriteBytes(config(), oldBytes);
  // The probe program beside the test binary performs one version write. The callback runs once
  // per probe run k, with whether that run was killed.
  const std::wstring probe = testing::SiblingProgram(L"config_write_probe.exe");
  const unsigned points = testing::ForEachKillPoint(
      probe, L"installed-version \"" + config() + L"\" 2.0.0.0", [&](unsigned k, const testing::KillPointRun& run) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(run.started);
        if (!run.killed) { EXPECT_EQ(run.exitCode, 0u); }
        const std::string now = Contents(config());
        // After any kill, the file holds either the old or the new bytes, never a mix.
        EXPECT_TRUE(now == oldBytes || now == newBytes) << now.size();
        std::wstring error;
        // A fresh write then succeeds and leaves only the configuration file in the folder.
        ASSERT_TRUE(WriteInstalledVersion(L"2.0.0.0", error));
        EXPECT_EQ(Contents(config()), newBytes);
        EXPECT_EQ(testing::FolderListing(folder), L"lumvik-launcher.ini\n");
        // The old bytes are restored for the next run.
        WriteBytes(config(), oldBytes);
      });
  // At least four file calls are expected, so the kills did reach into the write.
  EXPECT_GE(points, 4u);
  std::printf("version write: %u kill points\n", points);
}

// The first save ended at every file call, the configuration folder's creation among them:
// no file or the whole new one, and the next save leaves only the file.
TEST_F(ConfigFolder, FirstSaveKilledAtEveryFileCall) {
  const std::wstring folder = folder_ / L"settings";
  const std::wstring probe = testing::SiblingProgram(L"config_write_probe.exe");
  const LauncherSettings settings{L"C:\\Jogos\\A\u00E7\u00E3o", L"x64", L"en", L"es"};
  // The probe gets the path, the architecture, both languages and the quoted non-ASCII root on its
  // command line.
  const std::wstring arguments = L"save \"" + config() + L"\" x64 en es \"" + settings.root + L"\"";
  std::string newBytes;
  const unsigned points = testing::ForEachKillPoint(probe, arguments, [&](unsigned k, const testing::KillPointRun& run) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(run.started);
    const std::string now = Contents(config());
    if (!run.killed) {
      EXPECT_EQ(run.exitCode, 0u);
      // The unkilled run's bytes are kept, to check afterwards that they load.
      newBytes = now;
    }
    std::wstring error;
    ASSERT_TRUE(SaveLauncherSettings(config(), settings, error));
    const std::string saved = Contents(config());
    // A killed first save leaves either no file or the complete file.
    EXPECT_TRUE(now == "<missing>" || now == saved) << now.size();
    EXPECT_EQ(testing::FolderListing(folder), L"lumvik-launcher.ini\n");
    // Removing the folder makes each run a first save, with folder creation included.
    testing::RemoveTree(folder);
  });
  EXPECT_GE(points, 5u);
  LauncherSettings loaded;
  std::wstring error;
  // The probe's output is loaded from a separate file, to show that it holds the same record,
  // non-ASCII root included.
  WriteBytes(folder_ / L"check.ini", newBytes);
  ASSERT_TRUE(LoadLauncherSettings(folder_ / L"check.ini", loaded, error));
  EXPECT_EQ(loaded.root, settings.root);
  EXPECT_EQ(loaded.uiLanguage, L"en");
  std::printf("first save: %u kill points\n", points);
}

}  // namespace
}  // namespace lumvik::launcher
