/*
 * Exercises the client folder checks and the installation-destination rules on real scratch
 * folders. It covers canonical roots, client completeness, the executable's architecture, the
 * update journal, the install lock, and the creation and write test of a new destination. Expected
 * texts are the exact messages users see. They are compared whole, or by prefix when a system code
 * and its text follow.
 */
#include "launcher/core/client_folder.h"

#include <gtest/gtest.h>

#include "common/build_settings.h"
#include "launcher/core/file_ops.h"
#include "launcher/core/install_destination.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/test_hooks_core.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher {
namespace {

using testing::ClientFixture;
using testing::Exists;
using testing::MakeClientData;
using testing::MakeFolders;
using testing::ScratchFolder;
using testing::PutFile;

// These must match the source messages word for word, since errors are compared whole.
const std::wstring kIncomplete =
    L"Cliente incompleto: requer resources e realm.data em data ou nos três idiomas data/pt, data/en e data/es.";
const std::wstring kChooseFolder = L"Selecione a pasta principal do Gloam Reaches ou a pasta update.";

TEST(ClientFolder, CanonicalRootTakesTheParentOfAnUpdateFolder) {
  ScratchFolder game(L"canonical");
  const std::wstring root = FinalFolderPath(game.path());
  ASSERT_FALSE(root.empty());
  ASSERT_TRUE(MakeFolders(game / L"UpDate"));
  ASSERT_TRUE(MakeFolders(game / L"updates"));
  // Surrounding spaces, tab, CR, LF and a trailing backslash all reduce to the same root.
  EXPECT_EQ(CanonicalClientRoot(L" \t" + game.path() + L"\\\r\n"), root);
  EXPECT_EQ(CanonicalClientRoot(game / L"UpDate"), root);
  EXPECT_EQ(CanonicalClientRoot(game / L"UpDate\\"), root);
  // Only the exact name update is special, in any letter case; updates stays itself.
  EXPECT_EQ(CanonicalClientRoot(game / L"updates"), root + L"\\updates");
  EXPECT_EQ(CanonicalClientRoot(game / L"missing"), L"");
  EXPECT_EQ(CanonicalClientRoot(L""), L"");
  // An installation destination keeps the folder it names.
  EXPECT_EQ(InstallDestinationRoot(game / L"UpDate"), root + L"\\UpDate");
}

struct CompletenessCase {
  const char* name;
  std::vector<const wchar_t*> files;
  std::vector<const wchar_t*> folders;
  bool complete;
};

TEST(ClientFolder, Completeness) {
  // Each case validates through an update subfolder, so the parent root is returned even when the
  // client is incomplete.
  const CompletenessCase cases[] = {
      {"single data file", {L"data\\realm.data"}, {L"resources"}, true},
      {"three languages", {L"data\\pt\\realm.data", L"data\\en\\realm.data", L"data\\es\\realm.data"},
       {L"resources"}, true},
      {"two languages", {L"data\\pt\\realm.data", L"data\\en\\realm.data"}, {L"resources"}, false},
      {"no resources", {L"data\\realm.data"}, {}, false},
      {"resources is a file", {L"data\\realm.data", L"resources"}, {}, false},
      {"realm.data is a folder", {}, {L"data\\realm.data", L"resources"}, false},
      {"empty folder", {}, {}, false},
  };
  for (const CompletenessCase& c : cases) {
    ScratchFolder game(L"complete");
    ASSERT_TRUE(MakeFolders(game / L"update"));
    for (const wchar_t* f : c.files) ASSERT_TRUE(PutFile(game / f, "x"));
    for (const wchar_t* f : c.folders) ASSERT_TRUE(MakeFolders(game / f));
    std::wstring root, error = L"stale";
    EXPECT_EQ(ValidateClientFolder(game / L"update", root, error), c.complete) << c.name;
    EXPECT_EQ(error, c.complete ? L"" : kIncomplete) << c.name;
    EXPECT_EQ(root, FinalFolderPath(game.path())) << c.name;  // handed back in every case
  }
  std::wstring root, error;
  ScratchFolder game(L"complete-none");
  EXPECT_FALSE(ValidateClientFolder(game / L"missing", root, error));
  EXPECT_EQ(error, kChooseFolder);
  EXPECT_EQ(root, L"");
  ASSERT_TRUE(PutFile(game / L"file", "x"));
  EXPECT_FALSE(ValidateClientFolder(game / L"file", root, error));
  EXPECT_EQ(error, kChooseFolder);
}

TEST(ClientFolder, ValidateInstallationChecksTheArchitecturesImage) {
  ScratchFolder game(L"installation");
  MakeClientData(game.path());
  ASSERT_TRUE(MakeFolders(game / L"update"));
  // Both copies are the 64-bit fixture. As the checks below show, x64 uses update\ZOR_x64.exe and
  // x86 uses update\ZOR.exe, so only x86 fails the image check.
  ASSERT_TRUE(CopyFileW(ClientFixture(L"x64", L"ZOR_x64.exe").c_str(), (game / L"update\\ZOR_x64.exe").c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(ClientFixture(L"x64", L"ZOR_x64.exe").c_str(), (game / L"update\\ZOR.exe").c_str(), FALSE));
  std::wstring error;
  EXPECT_TRUE(ValidateInstallation({game.path(), L"x64"}, error)) << error;
  EXPECT_FALSE(ValidateInstallation({game.path(), L"x86"}, error));  // ZOR.exe is a 64-bit image here
  EXPECT_EQ(error, L"A arquitetura real do executável não corresponde à opção selecionada.");
  // Architecture names are exact: uppercase, empty and alias spellings are refused before any file
  // is read.
  for (const wchar_t* arch : {L"X64", L"", L"amd64"}) {
    EXPECT_FALSE(ValidateInstallation({game.path(), arch}, error));
    EXPECT_EQ(error, L"Arquitetura inválida.");
  }
  DeleteFileW((game / L"update\\ZOR_x64.exe").c_str());
  EXPECT_FALSE(ValidateInstallation({game.path(), L"x64"}, error));
  // Without the x64 executable, the read failure is reported with its system code in parentheses.
  EXPECT_EQ(error.rfind(L"Ler executável do cliente (2)", 0), 0u) << error;
}

TEST(ClientFolder, PendingGameUpdateIsTheJournalsExistence) {
  ScratchFolder game(L"journal");
  std::wstring error = L"stale";
  // No journal: true, and the stale error text is cleared.
  EXPECT_TRUE(CheckNoPendingGameUpdate(game.path(), error));
  EXPECT_EQ(error, L"");
  // The journal folder alone is not a pending update; only the journal file inside it is.
  ASSERT_TRUE(MakeFolders(game / L".lumvik-update"));
  EXPECT_TRUE(CheckNoPendingGameUpdate(game.path(), error));
  ASSERT_TRUE(PutFile(game / L".lumvik-update\\journal.json", ""));  // even empty
  EXPECT_FALSE(CheckNoPendingGameUpdate(game.path(), error));
  EXPECT_EQ(error, L"Recupere a atualização interrompida antes de continuar.");
}

TEST(ClientFolder, InstallLockIsExclusiveAndTheFileStays) {
  ScratchFolder game(L"lock");
  UniqueFile first, second;
  std::wstring error;
  ASSERT_TRUE(AcquireInstallLock(game.path(), first, error)) << error;
  // While the first handle is open, a second attempt fails at once and leaves its handle empty.
  EXPECT_FALSE(AcquireInstallLock(game.path(), second, error));
  EXPECT_EQ(error.rfind(L"Instalação ocupada por atualização ou configuração (32)", 0), 0u) << error;
  EXPECT_FALSE(second);
  // Closing the handle releases the lock but leaves the lock file behind, and the next attempt
  // succeeds.
  first.reset();
  EXPECT_TRUE(Exists(game / L".lumvik-launcher.lock"));
  EXPECT_TRUE(AcquireInstallLock(game.path(), second, error)) << error;
}

TEST(InstallDestination, LexicalRules) {
  struct Case {
    const wchar_t* text;
    bool complete;
  } cases[] = {
      {L"C:\\LumvikGames", true},   {L"C:/LumvikGames", true},     {L"\\\\server\\share\\games", true},
      {L"C:\\", false},             {L"C:", false},                {L"C:games", false},
      {L"C:\\games\\..", false},    {L"C:\\.", false},             {L"games", false},
      {L"\\games", false},          {L"", false},                  {L"C:\\\\", false},
      {L"\\\\server\\share", false}, {L"\\\\server\\share\\", false}, {L"\\\\?\\C:\\games", true},
      {L"\\\\?\\C:\\", false},     {L"\\\\?\\UNC\\s\\share\\g", true}, {L"\\\\?\\UNC\\s\\share", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCompleteFolderPath(c.text), c.complete) << c.text;
  // The last folder is judged after a trailing backslash and any ".." are resolved; letter case is
  // ignored.
  EXPECT_TRUE(EndsInUpdateFolder(L"D:\\update"));
  EXPECT_TRUE(EndsInUpdateFolder(L"D:\\Games\\UPDATE\\"));
  EXPECT_TRUE(EndsInUpdateFolder(L"D:\\Games\\update\\x\\.."));
  EXPECT_FALSE(EndsInUpdateFolder(L"D:\\Games\\updates"));
}

TEST(InstallDestination, CreatesTheFolderAndGivesTheRootItTested) {
  ScratchFolder base(L"destination");
  const std::wstring target = base / L"one\\two";
  std::wstring root, error;
  // Surrounding spaces are trimmed, and both nested levels are created.
  ASSERT_TRUE(PrepareInstallDestination(L"  " + target + L"  ", root, error)) << error;
  EXPECT_EQ(root, FinalFolderPath(target));
  EXPECT_EQ(CanonicalClientRoot(root), root);  // reads back as the same root
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((target + L"\\*").c_str(), &fd);
  int entries = 0;
  if (find != INVALID_HANDLE_VALUE) {
    do ++entries;
    while (FindNextFileW(find, &fd));
    FindClose(find);
  }
  // An empty folder lists exactly two entries, so anything the write test left would raise the
  // count.
  EXPECT_EQ(entries, 2);  // "." and "..": the write test left nothing

  const std::wstring refused = L"Escolha uma pasta completa para o jogo, por exemplo C:\\LumvikGames ou E:\\LumvikGames.";
  // Each lexically refused text gets the same message and leaves root empty.
  for (const wchar_t* text : {L"C:\\", L"C:\\games\\..", L"relative\\games"}) {
    EXPECT_FALSE(PrepareInstallDestination(text, root, error)) << text;
    EXPECT_EQ(error, refused) << text;
    EXPECT_EQ(root, L"");
  }
}

TEST(InstallDestination, AFolderNamedUpdateIsRefusedNotReplacedByItsParent) {
  ScratchFolder base(L"destination-update");
  std::wstring root, error;
  const std::wstring message = L"A pasta do jogo não pode se chamar update: escolha a pasta principal do jogo.";
  // Both a direct update folder and a deeper one with a trailing backslash are refused before any
  // folder is created.
  for (const std::wstring& text : {base / L"update", base / L"Games\\UPDATE\\"}) {
    EXPECT_FALSE(PrepareInstallDestination(text, root, error)) << text;
    EXPECT_EQ(error, message);
    EXPECT_EQ(root, L"");
    EXPECT_FALSE(Exists(text)) << "refused before anything was made";
  }
}

#if LUMVIK_TEST_HOOKS_ENABLED
// A target the player may not write to (tests run as root, so the refusal comes from the seam):
// the folders made stay, and no test file is left.
TEST(InstallDestination, AFailedWriteTestKeepsTheNewFolders) {
  // Fails only the creation of the write-test file, with access denied, whose code 5 appears in
  // the expected message.
  struct RefuseCreate : FileCallHook {
    DWORD Before(FileCall call, const std::wstring& path, const std::wstring&) override {
      return call == FileCall::kCreate && path.find(L".lumvik-write-test-") != std::wstring::npos ? ERROR_ACCESS_DENIED
                                                                                                 : 0;
    }
  } refuse;
  ScopedFileCallHook installed(&refuse);
  ScratchFolder base(L"destination-readonly");
  std::wstring root, error;
  EXPECT_FALSE(PrepareInstallDestination(base / L"a\\b", root, error));
  EXPECT_EQ(error.rfind(L"Gravar na pasta do jogo: " + (base / L"a\\b") + L" (5)", 0), 0u) << error;
  EXPECT_EQ(root, L"");
  // The created folders stay, but the failed write test leaves them empty.
  EXPECT_TRUE(testing::Exists(base / L"a\\b"));
  EXPECT_EQ(testing::FolderListing(base / L"a\\b"), L"");
}

#endif  // LUMVIK_TEST_HOOKS_ENABLED

TEST(InstallDestination, AFileInTheWayFailsTheCreation) {
  ScratchFolder base(L"destination-file");
  ASSERT_TRUE(PutFile(base / L"taken", "x"));
  std::wstring root, error;
  // A file partway along the path fails the creation with a system code.
  EXPECT_FALSE(PrepareInstallDestination(base / L"taken\\games", root, error));
  EXPECT_EQ(error.rfind(L"Criar pasta do jogo: " + (base / L"taken\\games") + L" (", 0), 0u) << error;
  // A file sitting at the target itself also fails, with its own code in the message.
  EXPECT_FALSE(PrepareInstallDestination(base / L"taken", root, error));
  EXPECT_EQ(error.rfind(L"Criar pasta do jogo: " + (base / L"taken") + L" (183)", 0), 0u) << error;
}

}  // namespace
}  // namespace lumvik::launcher
