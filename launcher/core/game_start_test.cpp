/*
 * Tests LaunchGame with a client folder whose x64 executable is a recording program; it writes its
 * command line and working folder to launch-record.txt. The tests check the exact command line
 * with and without an account, that every refusal starts nothing and frees the install lock, and
 * that the launcher's lock and the worker's lock exclude each other across processes.
 */
#include "launcher/core/game_start.h"

#include <gtest/gtest.h>

#include "launcher/core/client_folder.h"
#include "launcher/core/path_helpers.h"
#include "launcher/core/testing/child_process.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher {
namespace {

using testing::ChildProcess;
using testing::ClientFixture;
using testing::Exists;
using testing::MakeClientData;
using testing::MakeFolders;
using testing::FileBytes;
using testing::WaitForLaunchRecord;
using testing::ScratchFolder;
using testing::TestProgramPath;
using testing::PutFile;

// A complete x64 client whose executable is the recording stand-in.
struct RecordingClient {
  // The constructor builds full client data and an update folder, and copies the recording program
  // in as the x64 executable. copied is kept so each test can assert the copy worked.
  explicit RecordingClient(const wchar_t* name) : folder(name) {
    MakeClientData(folder.path());
    MakeFolders(folder / L"update");
    copied = CopyFileW(ClientFixture(L"x64", L"recorder.exe").c_str(), (folder / L"update\\ZOR_x64.exe").c_str(),
                       FALSE);
    // root is the final path of the folder, which is the form that appears in the record.
    root = FinalFolderPath(folder.path());
  }
  // The settings name the update subfolder; the record shows LaunchGame resolving it to the root.
  LauncherSettings settings() const { return {folder / L"update", L"x64"}; }
  std::wstring record() const { return folder / L"update\\launch-record.txt"; }
  // The recorded lines (command line, working folder), waiting for the stand-in to write them.
  std::wstring WaitForRecord() const { return WaitForLaunchRecord(record()); }
  // The lock is free exactly when it can be taken now. It is given back when the local UniqueFile
  // goes.
  bool LockIsFree() const {
    UniqueFile lock;
    std::wstring error;
    return AcquireInstallLock(root, lock, error);
  }

  ScratchFolder folder;
  bool copied = false;
  std::wstring root;
};

SavedAccount Account(const wchar_t* login, const wchar_t* password) {
  SavedAccount account;
  account.login = login;
  account.password.Append(password);
  return account;
}

TEST(LaunchGame, StartsTheClientWithExactlyItsCommandLine) {
  RecordingClient client(L"launch");
  ASSERT_TRUE(client.copied);
  std::wstring error = L"stale";
  SavedAccount account = Account(L"hero_01", L"s3cr3t!#");
  ASSERT_TRUE(LaunchGame(client.settings(), &account, error)) << error;
  EXPECT_EQ(error, L"");
  const std::wstring exe = client.root + L"\\update\\ZOR_x64.exe";
  // The login arguments follow the quoted path as user: and pwd: separated by spaces, and the
  // working folder is the root's update folder.
  EXPECT_EQ(client.WaitForRecord(),
            L"\"" + exe + L"\" user:hero_01 pwd:s3cr3t!#\n" + client.root + L"\\update\n");
  EXPECT_TRUE(client.LockIsFree());

  // The old record is deleted so the next wait cannot read it.
  DeleteFileW(client.record().c_str());
  ASSERT_TRUE(LaunchGame(client.settings(), nullptr, error)) << error;
  EXPECT_EQ(client.WaitForRecord(), L"\"" + exe + L"\"\n" + client.root + L"\\update\n");
  EXPECT_TRUE(client.LockIsFree());
}

TEST(LaunchGame, RefusalsStartNothingAndFreeTheLock) {
  RecordingClient client(L"launch-refused");
  ASSERT_TRUE(client.copied);
  std::wstring error;
  // A login containing a space is rejected while the arguments are built, after the lock was
  // taken.
  SavedAccount blank = Account(L"hero 01", L"pw");
  EXPECT_FALSE(LaunchGame(client.settings(), &blank, error));
  EXPECT_EQ(error, L"Invalid saved account parameters.");
  EXPECT_TRUE(client.LockIsFree());

  LauncherSettings wrongArch = client.settings();
  wrongArch.architecture = L"x86";
  EXPECT_FALSE(LaunchGame(wrongArch, nullptr, error));
  // The x86 executable is absent, so validation fails with code 2 in its message.
  EXPECT_EQ(error.rfind(L"Ler executável do cliente (2)", 0), 0u) << error;
  EXPECT_TRUE(client.LockIsFree());

  // A journal file, even an empty one, counts as an interrupted update.
  ASSERT_TRUE(PutFile(client.folder / L".lumvik-update\\journal.json", ""));
  EXPECT_FALSE(LaunchGame(client.settings(), nullptr, error));
  EXPECT_EQ(error, L"Recupere a atualização interrompida antes de continuar.");
  EXPECT_TRUE(client.LockIsFree());
  DeleteFileW((client.folder / L".lumvik-update\\journal.json").c_str());

  // Headers of an x64 executable and nothing behind them: the checks pass, the start fails.
  std::string headers(64 + 26, '\0');
  headers[0] = 'M', headers[1] = 'Z', headers[60] = 64;
  headers.replace(64, 6, std::string("PE\0\0\x64\x86", 6));
  headers[64 + 22] = 0x22;
  headers[64 + 24] = 0x0B, headers[64 + 25] = 0x02;
  ASSERT_TRUE(PutFile(client.folder / L"update\\ZOR_x64.exe", headers));
  // Every check passes, and it is the process call itself that fails.
  EXPECT_FALSE(LaunchGame(client.settings(), nullptr, error));
  EXPECT_EQ(error.rfind(L"Iniciar Gloam Reaches (", 0), 0u) << error;
  EXPECT_TRUE(client.LockIsFree());
  EXPECT_FALSE(Exists(client.record()));

  // A missing folder fails during folder validation, before any lock is taken.
  EXPECT_FALSE(LaunchGame({client.folder / L"missing", L"x64"}, nullptr, error));
  EXPECT_EQ(error, L"Selecione a pasta principal do Gloam Reaches ou a pasta update.");
}

// The worker's lock (its own code, in a second process) and the launcher's exclude each other.
TEST(InstallLockAcrossProcesses, TheWorkersLockRefusesTheGameStart) {
  RecordingClient client(L"lock-worker-holds");
  ASSERT_TRUE(client.copied);
  ChildProcess holder;
  // The holder prints its line only once it holds the lock, so reading that line orders the test
  // after the lock is taken.
  ASSERT_TRUE(holder.Start(TestProgramPath(L"game_lock_holder.exe"), L"\"" + client.root + L"\""));
  ASSERT_EQ(holder.FirstLine(), "locked\n");
  std::wstring error;
  EXPECT_FALSE(LaunchGame(client.settings(), nullptr, error));
  // The busy message carries code 32.
  EXPECT_EQ(error.rfind(L"Instalação ocupada por atualização ou configuração (32)", 0), 0u) << error;
  EXPECT_FALSE(Exists(client.record()));
  holder.Stop();
  EXPECT_TRUE(client.LockIsFree());
}

TEST(InstallLockAcrossProcesses, TheLaunchersLockRefusesTheWorker) {
  RecordingClient client(L"lock-launcher-holds");
  ASSERT_TRUE(client.copied);
  UniqueFile lock;
  std::wstring error;
  ASSERT_TRUE(AcquireInstallLock(client.root, lock, error)) << error;
  // Each call runs the worker in inspect mode and returns its exit code together with its output.
  auto inspect = [&] {
    ChildProcess worker;
    EXPECT_TRUE(worker.Start(testing::ProgramPath(L"LumvikGRUpdateWorker.exe"),
                             L"-mode inspect -root \"" + client.root + L"\" -architecture x64"));
    std::string out = worker.RestOfOutput();
    return std::make_pair(worker.Wait(), out);
  };
  auto [busyCode, busyOut] = inspect();
  EXPECT_EQ(busyCode, 1u) << busyOut;
  EXPECT_NE(busyOut.find("instalação em uso ou bloqueio indisponível"), std::string::npos) << busyOut;
  // Releasing the lock lets the next inspect run without the busy report.
  lock.reset();
  auto [freeCode, freeOut] = inspect();
  EXPECT_EQ(freeOut.find("instalação em uso"), std::string::npos) << freeOut;
}

}  // namespace
}  // namespace lumvik::launcher
