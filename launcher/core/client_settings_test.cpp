/*
 * Tests the settings reads and saves against a scratch game folder. The cases cover files in
 * either encoding kept byte for byte, defaults without a file, the file size limit, bad values,
 * bounds refused before any file is touched, busy installations, running clients, files changed
 * mid-save, and saves killed at each file call. The fixture builds client data plus an update
 * folder and passes that update folder as the folder argument, so every call goes through root
 * canonicalization. Backups are counted from the RoleSettings listing, and the hook-driven tests
 * build only with test hooks enabled.
 */
#include "launcher/core/client_settings.h"

#include <gtest/gtest.h>

#include "common/build_settings.h"
#include "common/text.h"
#include "launcher/core/client_folder.h"
#include "launcher/core/ini_file_io.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/test_hooks_core.h"
#include "launcher/core/testing/child_process.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher {
namespace {

using testing::ChildProcess;
using testing::RunningClient;
using testing::ClientFixture;
using testing::FileBytes;
using testing::MakeClientData;
using testing::MakeFolders;
using testing::PutFile;
using testing::ScratchFolder;

// Comments, odd spacing and capitals; every key the launcher writes is present.
const char kSettingsText[] =
    "; Gloam Reaches\r\n"
    "[VIDEO]\r\n"
    "RenderWid  =1920 ; width\r\n"
    "renderHEI= 1080\r\n"
    "  ScreenMode = 0\r\n"
    "VerticalSync=2 // vsync\r\n"
    "Gamma=1.2\r\n"
    "\r\n"
    "[ Audio ]\n"
    "Music = 70\n"
    "SOUND=60\n"
    "EnvSound=50#ambient\n"
    "EnableMusic=1\n"
    "EnableSound=0\n"
    "[Language]\r\n"
    "lang=EN\r\n";
// The same after a save of 2560 x 1440, mode 3, no vertical sync, volumes 5, 100, 0, music off,
// sound on.
const char kSavedText[] =
    "; Gloam Reaches\r\n"
    "[VIDEO]\r\n"
    "RenderWid  =2560 ; width\r\n"
    "renderHEI= 1440\r\n"
    "  ScreenMode = 3\r\n"
    "VerticalSync=0 // vsync\r\n"
    "Gamma=1.2\r\n"
    "\r\n"
    "[ Audio ]\n"
    "Music = 5\n"
    "SOUND=100\n"
    "EnvSound=0#ambient\n"
    "EnableMusic=0\n"
    "EnableSound=1\n"
    "[Language]\r\n"
    "lang=EN\r\n";

// Valid only for ASCII text: a BOM, then each byte followed by a zero byte, so "A" becomes FF FE
// 41 00.
std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

class ClientSettings : public ::testing::Test {
 protected:
  // Only client data and the update folder are made; RoleSettings is left missing until a test
  // writes it.
  ClientSettings() : game_(L"client-settings") { MakeClientData(game_.path()); MakeFolders(game_ / L"update"); }
  std::wstring file() const { return game_ / L"RoleSettings\\SystemSettings.ini"; }
  std::wstring folder() const { return game_ / L"update"; }  // any folder the canonical root accepts
  // These values are the ones kSavedText expects after a save.
  static VideoSettings Video() { return {2560, 1440, 3, false}; }
  static AudioSettings Audio() { return {5, 100, 0, false, true}; }
  // Counts every ".bak" in the listing text, so a name holding it twice counts twice.
  std::size_t Backups() const {
    std::wstring listing = testing::FolderListing(game_ / L"RoleSettings");
    std::size_t n = 0;
    for (std::size_t at = listing.find(L".bak"); at != std::wstring::npos; at = listing.find(L".bak", at + 1)) ++n;
    return n;
  }

  ScratchFolder game_;
};

TEST_F(ClientSettings, ReadsAndSavesInTheFilesOwnEncodingChangingOnlyTheValues) {
  // Both encodings share the same text, so any byte the save changes beyond the values shows up as
  // a mismatch.
  const struct {
    const char* name;
    std::string before, after;
  } encodings[] = {
      {"UTF-8 with BOM", std::string("\xEF\xBB\xBF") + kSettingsText, std::string("\xEF\xBB\xBF") + kSavedText},
      {"UTF-16LE", Utf16Le(kSettingsText), Utf16Le(kSavedText)},
  };
  // The file is rewritten for each encoding, but backups persist from one pass to the next, so
  // each pass counts the backups it starts with.
  for (const auto& e : encodings) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(PutFile(file(), e.before));
    VideoSettings video;
    AudioSettings audio;
    std::wstring language, error;
    ASSERT_TRUE(ReadVideoSettings(folder(), video, error)) << error;
    EXPECT_EQ(video.renderWid, 1920);
    EXPECT_EQ(video.renderHei, 1080);
    EXPECT_EQ(video.screenMode, 0);
    // VerticalSync=2 reads as true because any non-zero integer is on.
    EXPECT_TRUE(video.verticalSync);
    ASSERT_TRUE(ReadAudioSettings(folder(), audio, error)) << error;
    EXPECT_EQ(audio.music, 70);
    EXPECT_EQ(audio.sound, 60);
    EXPECT_EQ(audio.envSound, 50);
    EXPECT_TRUE(audio.enableMusic);
    EXPECT_FALSE(audio.enableSound);
    ASSERT_TRUE(ReadClientLanguage(folder(), language, error)) << error;
    // The file holds "EN"; the read lower-cases it.
    EXPECT_EQ(language, L"en");

    const std::size_t backups = Backups();
    const AudioSettings saved = Audio();
    ASSERT_TRUE(SaveGameSettings(folder(), Video(), &saved, error)) << error;
    // Whole-file equality: comments, the "[ Audio ]" spelling, Gamma, the mixed line endings and
    // the BOM must all survive.
    EXPECT_EQ(FileBytes(file()), e.after);
    // Saving over an existing file adds exactly one backup.
    EXPECT_EQ(Backups(), backups + 1);
  }
}

TEST_F(ClientSettings, WithoutAFileTheReadsGiveDefaultsAndASaveCreatesIt) {
  // Non-default starting values prove that the reads reset their outputs.
  VideoSettings video{1, 2, 3, true};
  AudioSettings audio{1, 2, 3, false, false};
  std::wstring language, error;
  ASSERT_TRUE(ReadVideoSettings(folder(), video, error)) << error;
  EXPECT_EQ(video.renderWid, 1280);
  EXPECT_EQ(video.renderHei, 720);
  EXPECT_FALSE(video.verticalSync);
  ASSERT_TRUE(ReadAudioSettings(folder(), audio, error)) << error;
  EXPECT_EQ(audio.music, 50);
  EXPECT_TRUE(audio.enableSound);
  ASSERT_TRUE(ReadClientLanguage(folder(), language, error)) << error;
  EXPECT_EQ(language, L"pt");

  const AudioSettings saved = Audio();
  ASSERT_TRUE(SaveGameSettings(folder(), Video(), &saved, error)) << error;
  const std::string text = FileBytes(file());
  // Within each section the expected keys run alphabetically, not in the order the save passed
  // them.
  const char* keys[] = {"[Video]",   "renderhei = 1440", "renderwid = 2560", "screenmode = 3", "verticalsync = 0",
                        "[Audio]",   "enablemusic = 0",  "enablesound = 1",  "envsound = 0",   "music = 5",
                        "sound = 100"};
  std::size_t at = 0;
  for (const char* key : keys) {
    // The search starts at the previous hit, so each key must appear at or after the one before
    // it.
    std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in order in:\n" << text;
    at = found;
  }
  // The first save has no previous file, so there is nothing to back up.
  EXPECT_EQ(Backups(), 0u);  // nothing to back up
  ASSERT_TRUE(SaveClientLanguage(folder(), L"es", error)) << error;
  ASSERT_TRUE(ReadClientLanguage(folder(), language, error)) << error;
  EXPECT_EQ(language, L"es");
  // The language save then backs up the file the display save created.
  EXPECT_EQ(Backups(), 1u);
}

// A file just under the reader's limit: values of the same length are saved in place, but a save
// that adds keys would push it past the limit, where the game's settings could no longer be read.
// That save is refused and the file kept as it was.
TEST_F(ClientSettings, SavesNeverGrowTheFilePastTheReadersLimit) {
  const std::string video = "[Video]\r\nRenderWid=1920\r\nRenderHei=1080\r\nScreenMode=0\r\nVerticalSync=1\r\n";
  // The padding adds 3 bytes of its own (";" and "\r\n"), so the file is exactly 64 bytes under
  // kMaxIniFileBytes.
  const std::string padding = ";" + std::string(kMaxIniFileBytes - 64 - video.size() - 3, 'x') + "\r\n";
  const std::string before = padding + video;
  ASSERT_TRUE(PutFile(file(), before));
  std::wstring error;
  // Same-length values (1920 to 2560, 1080 to 1440, 0 to 3, 1 to 0) fit in place, so the size does
  // not change.
  ASSERT_TRUE(SaveGameSettings(folder(), Video(), nullptr, error)) << error;
  const std::string saved = FileBytes(file());
  EXPECT_EQ(saved.size(), before.size());
  EXPECT_EQ(Backups(), 1u);

  const AudioSettings audio = Audio();
  // Adding an Audio section of five keys needs more than the 64 spare bytes.
  EXPECT_FALSE(SaveGameSettings(folder(), Video(), &audio, error));
  EXPECT_EQ(error, L"Arquivo de configuração excederia 4 MiB; o arquivo atual foi mantido.");
  // After the refusal the file, the backup count and the absence of temporaries must all be as
  // they were.
  EXPECT_TRUE(FileBytes(file()) == saved);
  EXPECT_EQ(Backups(), 1u);
  EXPECT_EQ(testing::FolderListing(game_ / L"RoleSettings").find(L".tmp"), std::wstring::npos);
  VideoSettings read;
  ASSERT_TRUE(ReadVideoSettings(folder(), read, error)) << error;
  // 2560 shows that the first, in-place save is what remains on disk.
  EXPECT_EQ(read.renderWid, 2560);
}

TEST_F(ClientSettings, BadValuesFailTheReadsAtTheFirstBadKey) {
  // Each text fails one read. The reads are chained with &&, so the error comes from the first
  // read that fails.
  const struct {
    const char* text;
    std::wstring error;
  } cases[] = {
      {"[Video]\nRenderWid=800\nRenderHei=abc\n", L"Valor gráfico inválido: RenderHei"},
      {"[Video]\nScreenMode=\n", L"Valor gráfico inválido: ScreenMode"},
      {"[Video]\nRenderWid=2147483648\n", L"Valor gráfico inválido: RenderWid"},
      {"[Video]\nVerticalSync=yes\n", L"VerticalSync inválido."},
      {"[Audio]\nMusic=\n", L"Volume inválido (use 0 a 100): Music"},
      {"[Audio]\nSound=150\n", L"Volume inválido (use 0 a 100): Sound"},
      {"[Audio]\nEnvSound=-1\n", L"Volume inválido (use 0 a 100): EnvSound"},
      {"[Audio]\nEnableSound=on\n", L"Opção de áudio inválida: EnableSound"},
      {"[Language]\nlang=br\n", L"Idioma do cliente inválido: use pt, en ou es."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(PutFile(file(), c.text));
    VideoSettings video;
    AudioSettings audio;
    std::wstring language, error;
    // A case in the Audio or Language sections must first pass the Video read, which succeeds
    // because those texts hold no Video keys.
    const bool ok = ReadVideoSettings(folder(), video, error) && ReadAudioSettings(folder(), audio, error) &&
                    ReadClientLanguage(folder(), language, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
  }
  // A second file checks what the reads leave behind when they fail.
  ASSERT_TRUE(PutFile(file(), "[Video]\nRenderWid=800\nRenderHei=x\n[Audio]\nMusic=150\n"));
  VideoSettings video;
  AudioSettings audio;
  std::wstring error;
  EXPECT_FALSE(ReadVideoSettings(folder(), video, error));
  // RenderWid=800 was stored before RenderHei failed, so the struct keeps it.
  EXPECT_EQ(video.renderWid, 800);  // values before the bad key stay
  // The bad token leaves the default 720 because a failed parse stores nothing.
  EXPECT_EQ(video.renderHei, 720);
  EXPECT_FALSE(ReadAudioSettings(folder(), audio, error));
  EXPECT_EQ(audio.music, 150);  // stored before its range is tested
}

TEST_F(ClientSettings, OutOfBoundsValuesAreRefusedBeforeAnyFileIsTouched) {
  // One over the volume bound; all of its display values are valid, so only the volume check can
  // refuse it.
  const AudioSettings loud{101, 50, 50, true, true};
  // Each display case sits one step outside an inclusive bound: 639, 16385, 479, 4 and -1.
  const struct {
    VideoSettings video;
    const AudioSettings* audio;
    std::wstring error;
  } cases[] = {
      {{639, 720, 0, false}, nullptr, L"Resolução ou modo de tela inválido."},
      {{16385, 720, 0, false}, nullptr, L"Resolução ou modo de tela inválido."},
      {{1280, 479, 0, false}, nullptr, L"Resolução ou modo de tela inválido."},
      {{1280, 720, 4, false}, nullptr, L"Resolução ou modo de tela inválido."},
      {{1280, 720, -1, false}, nullptr, L"Resolução ou modo de tela inválido."},
      {{1280, 720, 0, false}, &loud, L"Os volumes devem ficar entre 0 e 100."},
  };
  for (const auto& c : cases) {
    std::wstring error;
    EXPECT_FALSE(SaveGameSettings(folder(), c.video, c.audio, error));
    EXPECT_EQ(error, c.error);
  }
  // Neither the settings folder nor a lock file may exist, which shows the refusal came before
  // LockRoot.
  EXPECT_FALSE(testing::Exists(game_ / L"RoleSettings"));
  EXPECT_FALSE(testing::Exists(game_ / L".lumvik-launcher.lock"));
  std::wstring error;
  // Exact comparison refuses "PT" as well as an unknown code and an empty string.
  for (const wchar_t* language : {L"PT", L"br", L""}) {
    EXPECT_FALSE(SaveClientLanguage(folder(), language, error));
    EXPECT_EQ(error, L"Idioma inválido: use pt, en ou es.");
  }
}

TEST_F(ClientSettings, BusyInstallationsRefuseBothSaves) {
  ASSERT_TRUE(PutFile(file(), kSettingsText));
  const std::wstring root = FinalFolderPath(game_.path());
  std::wstring error;
  {
    // The lock is held by another process, so this checks the share-mode conflict between
    // processes, not within one.
    ChildProcess worker;  // the worker's own lock code, in a second process
    ASSERT_TRUE(worker.Start(testing::TestProgramPath(L"game_lock_holder.exe"), L"\"" + root + L"\""));
    // The holder prints "locked" only once it holds the lock, so the saves below start with the
    // lock already taken.
    ASSERT_EQ(worker.FirstLine(), "locked\n");
    EXPECT_FALSE(SaveGameSettings(folder(), Video(), nullptr, error));
    // rfind with position 0 tests only that the error starts with this text.
    EXPECT_EQ(error.rfind(L"Instalação ocupada por atualização ou configuração (32)", 0), 0u) << error;
    EXPECT_FALSE(SaveClientLanguage(folder(), L"es", error));
    EXPECT_EQ(error.rfind(L"Instalação ocupada por atualização ou configuração (32)", 0), 0u) << error;
  }
  // Once the holder has exited the lock is free, so the journal alone must now refuse both saves.
  ASSERT_TRUE(PutFile(game_ / L".lumvik-update\\journal.json", "{}"));
  EXPECT_FALSE(SaveGameSettings(folder(), Video(), nullptr, error));
  EXPECT_EQ(error, L"Recupere a atualização interrompida antes de continuar.");
  EXPECT_FALSE(SaveClientLanguage(folder(), L"es", error));
  EXPECT_EQ(error, L"Recupere a atualização interrompida antes de continuar.");
  // Every refusal left the file untouched and made no backup.
  EXPECT_EQ(FileBytes(file()), kSettingsText);
  EXPECT_EQ(Backups(), 0u);
  UniqueFile lock;
  // Acquiring the lock here proves that each refused save released it.
  EXPECT_TRUE(AcquireInstallLock(root, lock, error)) << "released on every path: " << error;
}

#if LUMVIK_TEST_HOOKS_ENABLED
TEST_F(ClientSettings, RunningClientsAndAChangedFileRefuseTheSave) {
  ASSERT_TRUE(PutFile(file(), kSettingsText));
  std::wstring error;
  {
    RunningClient client(game_ / L"update\\ZOR.exe");
    ASSERT_TRUE(client.started());
    EXPECT_FALSE(SaveGameSettings(folder(), Video(), nullptr, error));
    EXPECT_EQ(error, L"Feche todos os clientes deste jogo antes de salvar as configurações.");
    // The language save succeeds with a client running, because it makes no client check.
    ASSERT_TRUE(SaveClientLanguage(folder(), L"es", error)) << "the language save makes no client test: " << error;
  }
  // Kept for comparison, since the language save above changed the file.
  const std::string before = FileBytes(file());
  {
    std::unique_ptr<RunningClient> client;
    // The hook starts a client after the first client check has passed, so only the second check
    // can see it.
    SetClientSettingsSaveHook([&] { client = std::make_unique<RunningClient>(game_ / L"update\\ZOR_x64.exe"); });
    EXPECT_FALSE(SaveGameSettings(folder(), Video(), nullptr, error));
    // The hook is cleared before the assertions, so a failed assertion cannot leave it set for the
    // later saves.
    SetClientSettingsSaveHook(nullptr);
    ASSERT_TRUE(client && client->started());
    EXPECT_EQ(error, L"Um cliente foi aberto. Feche-o antes de salvar as configurações.");
  }
  EXPECT_EQ(FileBytes(file()), before);

  const std::string gameVersion = "[Video]\r\nRenderWid=1024\r\n";
  // The hook rewrites the file after the load, so the byte comparison in WriteSystemSettings must
  // refuse the save.
  SetClientSettingsSaveHook([&] { PutFile(file(), gameVersion); });
  EXPECT_FALSE(SaveGameSettings(folder(), Video(), nullptr, error));
  EXPECT_EQ(error, L"O jogo alterou a configuração. Leia novamente e tente salvar.");
  // The game's text is kept, not overwritten by the launcher's.
  EXPECT_EQ(FileBytes(file()), gameVersion);
  const std::string laterVersion = "[Video]\r\nRenderWid=800\r\n";
  // The language save runs the same comparison and refuses the same way.
  SetClientSettingsSaveHook([&] { PutFile(file(), laterVersion); });
  EXPECT_FALSE(SaveClientLanguage(folder(), L"pt", error));
  EXPECT_EQ(error, L"O jogo alterou a configuração. Leia novamente e tente salvar.");
  SetClientSettingsSaveHook(nullptr);
  EXPECT_EQ(FileBytes(file()), laterVersion);
}

// The save ended at each of its file calls: the file holds the old or the new text, and after
// the next save only the file and its backups are left.
TEST_F(ClientSettings, SaveKilledAtEveryFileCall) {
  const std::wstring probe = testing::SiblingProgram(L"client_settings_probe.exe");
  // Run twice: with no folder or file at all, and over an existing file that has a BOM.
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "new file and folder");
    auto reset = [&] {
      testing::RemoveTree(game_ / L"RoleSettings");
      if (existing) PutFile(file(), std::string("\xEF\xBB\xBF") + kSettingsText);
    };
    reset();
    // "<missing>" is what a killed run should leave in the first case.
    const std::string old = existing ? std::string("\xEF\xBB\xBF") + kSettingsText : "<missing>";
    std::string fresh;
    // For each kill point k the probe is run and stopped at its k-th file call. The callback then
    // checks what is left on disk, and a run that was not killed supplies the finished text.
    const unsigned points = testing::ForEachKillPoint(
        probe, L"\"" + folder() + L"\" 2048", [&](unsigned k, const testing::KillPointRun& run) {
          SCOPED_TRACE(k);
          ASSERT_TRUE(run.started);
          const std::string now = FileBytes(file());
          if (!run.killed) {
            EXPECT_EQ(run.exitCode, 0u);
            fresh = now;
          } else {
            // A killed run may leave only the old text or a text that already holds the new width
            // 2048, never anything in between.
            EXPECT_TRUE(now == old || now.find("=2048") != std::string::npos || now.find("= 2048") != std::string::npos)
                << now;
          }
          std::wstring error;
          VideoSettings video;
          video.renderWid = 2048;
          // A normal save must then succeed over whatever the killed run left behind.
          ASSERT_TRUE(SaveGameSettings(folder(), video, nullptr, error)) << error;
          const std::wstring listing = testing::FolderListing(game_ / L"RoleSettings");
          // No temporary file may remain after that save.
          EXPECT_EQ(listing.find(L".tmp"), std::wstring::npos) << lumvik::WideToUtf8(listing);
          // Each kill point starts from the same state.
          reset();
        });
    // A minimum count of kill points guards against a probe that stopped at too few file calls.
    EXPECT_GE(points, existing ? 4u : 5u);
    if (existing) {
      // Over the existing file the width is replaced in place, keeping the original spacing and
      // trailing comment.
      EXPECT_NE(fresh.find("RenderWid  =2048 ; width"), std::string::npos) << fresh;
    }
  }
}

#endif  // LUMVIK_TEST_HOOKS_ENABLED

}  // namespace
}  // namespace lumvik::launcher
