/*
 * Exercises the saved-accounts store end to end: round trips through the protected file, plain
 * texts and raw files the load must refuse, lists the save must refuse without touching the
 * previous file, the launch-argument and credential rules, and SecretText's fixed storage and
 * wiping. Plain builds the stored layout byte by byte (magic, little-endian 32-bit counts and
 * lengths, 16-bit characters low byte first), so a case can hold bytes the builder would never
 * write. StoreProtected wraps such bytes with the user's protection, so the same cases also reach
 * LoadSavedAccounts. With test hooks enabled, a recording FileCallHook checks the order of a
 * save's file calls, and a probe program killed at each call checks that the file always holds
 * either the old list or the new one.
 */
#include "launcher/core/saved_accounts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/build_settings.h"

#include "launcher/core/file_ops.h"
#include "launcher/core/launcher_settings.h"
#include "launcher/core/test_hooks_core.h"
#include "launcher/core/testing/test_files.h"

namespace lumvik::launcher {
namespace {

using testing::Exists;
using testing::FileBytes;
using testing::ScratchFolder;
using testing::PutFile;

// The password goes in through Append, so a password longer than the default capacity of 255 is
// left out whole: Append adds nothing when the text does not fit.
SavedAccount Account(std::wstring login, std::wstring_view password, std::wstring description = L"",
                     std::int32_t classIndex = 0) {
  SavedAccount account;
  account.login = std::move(login);
  account.password.Append(password);
  account.description = std::move(description);
  account.classIndex = classIndex;
  return account;
}

// A plain text built by hand, as a stored file could hold it.
class Plain {
 public:
  Plain& Raw(std::string_view bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Low byte first; for example 65 becomes 41 00 00 00.
  Plain& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return *this;
  }
  // The prefix counts characters, not bytes, and each character becomes two bytes, so L"pw" is 02
  // 00 00 00 70 00 77 00.
  Plain& Text(std::wstring_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    for (wchar_t c : text) {
      bytes_.push_back(static_cast<unsigned char>(c & 0xFF));
      bytes_.push_back(static_cast<unsigned char>(c >> 8));
    }
    return *this;
  }
  // Field order of one stored record: login, password, description, then the class index.
  Plain& Record(std::wstring_view login, std::wstring_view password, std::wstring_view description,
                std::uint32_t classIndex) {
    return Text(login).Text(password).Text(description).U32(classIndex);
  }
  const PlainBytes& bytes() const { return bytes_; }

 private:
  PlainBytes bytes_;
};

// Protects the test's own plain text with the current user's key and stores it as the file.
void StoreProtected(const std::wstring& path, const PlainBytes& plain) {
  std::vector<unsigned char> blob;
  ASSERT_TRUE(ProtectAccountsBytes(plain, blob));
  ASSERT_TRUE(PutFile(path, std::string(blob.begin(), blob.end())));
}

TEST(SavedAccounts, RoundTripThroughTheProtectedFile) {
  ScratchFolder folder(L"accounts");
  // The "sub" folder does not exist yet, so the first load sees neither file nor folder, and the
  // save must create the folder.
  const std::wstring path = folder / L"sub\\accounts.dat";
  // The stale entry shows that a successful load empties the list before it fills it.
  std::vector<SavedAccount> loaded = {Account(L"stale", L"stale")};
  ASSERT_TRUE(LoadSavedAccounts(path, loaded));  // no file, no folder
  EXPECT_TRUE(loaded.empty());

  ASSERT_TRUE(SaveSavedAccounts(path, {}));
  PlainBytes plain;
  std::string blob = FileBytes(path);
  ASSERT_TRUE(UnprotectAccountsBytes(std::vector<unsigned char>(blob.begin(), blob.end()), plain));
  // An empty list is stored as exactly 8 bytes: the magic and a zero count.
  EXPECT_EQ(plain, Plain().Raw("OCA1").U32(0).bytes());

  std::vector<SavedAccount> accounts;
  // Every limit at once: a 255-character login, a 255-character description outside ASCII
  // (descriptions are not held to the credential range), and the largest class index, 32.
  accounts.push_back(Account(std::wstring(255, L'a'), L"~!pw", std::wstring(255, L'\u00e7'), 32));
  accounts.push_back(Account(L"second", L"p", L"Guerreira \u00b7 principal", 11));
  ASSERT_TRUE(SaveSavedAccounts(path, accounts));
  ASSERT_TRUE(LoadSavedAccounts(path, loaded));
  ASSERT_EQ(loaded.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(loaded[i].login, accounts[i].login);
    EXPECT_EQ(loaded[i].password.view(), accounts[i].password.view());
    EXPECT_EQ(loaded[i].description, accounts[i].description);
    EXPECT_EQ(loaded[i].classIndex, accounts[i].classIndex);
  }
  // Only accounts.dat is listed, so the save's temporary file is gone once it succeeds.
  EXPECT_EQ(testing::FolderListing(folder / L"sub"), L"accounts.dat\n");  // no temporary beside it
}

TEST(SavedAccounts, PlainTextsTheLoadRefuses) {
  const std::wstring kOk = L"hero";
  const struct {
    const char* name;
    Plain plain;
  } cases[] = {
      {"trailing byte", Plain().Raw("OCA1").U32(1).Record(kOk, L"pw", L"", 0).Raw("x")},
      {"count 65", Plain().Raw("OCA1").U32(65)},
      {"count above the records", Plain().Raw("OCA1").U32(2).Record(kOk, L"pw", L"", 0)},
      {"class index 33", Plain().Raw("OCA1").U32(1).Record(kOk, L"pw", L"", 33)},
      {"login with a blank", Plain().Raw("OCA1").U32(1).Record(L"he ro", L"pw", L"", 0)},
      {"login with a colon", Plain().Raw("OCA1").U32(1).Record(L"he:ro", L"pw", L"", 0)},
      {"password with a quote", Plain().Raw("OCA1").U32(1).Record(kOk, L"p\"w", L"", 0)},
      {"empty password", Plain().Raw("OCA1").U32(1).Record(kOk, L"", L"", 0)},
      {"NUL in the description", Plain().Raw("OCA1").U32(1).Record(kOk, L"pw", std::wstring(L"a\0b", 3), 0)},
      {"NUL in the login", Plain().Raw("OCA1").U32(1).Record(std::wstring(L"a\0b", 3), L"pw", L"", 0)},
      {"length 256", Plain().Raw("OCA1").U32(1).Record(std::wstring(256, L'a'), L"pw", L"", 0)},
      {"length past the end", Plain().Raw("OCA1").U32(1).U32(200).Raw("ab")},
      {"cut in the class index", Plain().Raw("OCA1").U32(1).Text(kOk).Text(L"pw").Text(L"").Raw("\x01")},
      {"wrong magic", Plain().Raw("OCA2").U32(0)},
      {"magic only", Plain().Raw("OCA1")},
  };
  ScratchFolder folder(L"accounts-refused");
  const std::wstring path = folder / L"accounts.dat";
  // Each case is checked twice, once through the parser and once through a protected file at the
  // same path, and both must leave the stale list empty.
  for (const auto& c : cases) {
    std::vector<SavedAccount> parsed = {Account(L"stale", L"stale")};
    EXPECT_FALSE(ParseAccountsPlainText(c.plain.bytes(), parsed)) << c.name;
    EXPECT_TRUE(parsed.empty()) << c.name;
    StoreProtected(path, c.plain.bytes());
    std::vector<SavedAccount> loaded = {Account(L"stale", L"stale")};
    EXPECT_FALSE(LoadSavedAccounts(path, loaded)) << c.name;
    EXPECT_TRUE(loaded.empty()) << c.name;
  }
  // The same shape with valid values loads.
  StoreProtected(path, Plain().Raw("OCA1").U32(1).Record(kOk, L"pw", L"", 33 - 1).bytes());
  // Class index 32 (33 - 1) in the same shape loads, so the "class index 33" case fails on its
  // value alone.
  std::vector<SavedAccount> loaded;
  EXPECT_TRUE(LoadSavedAccounts(path, loaded));
  EXPECT_EQ(loaded.size(), 1u);
}

// Refusals before any parsing: an empty file, 1024 * 1024 + 1 bytes of 'x', bytes that are not a
// protected blob, and a folder standing at the path.
TEST(SavedAccounts, FilesTheLoadRefuses) {
  ScratchFolder folder(L"accounts-files");
  const std::wstring path = folder / L"accounts.dat";
  std::vector<SavedAccount> loaded;
  ASSERT_TRUE(PutFile(path, ""));
  EXPECT_FALSE(LoadSavedAccounts(path, loaded));
  ASSERT_TRUE(PutFile(path, std::string(1024 * 1024 + 1, 'x')));
  EXPECT_FALSE(LoadSavedAccounts(path, loaded));
  ASSERT_TRUE(PutFile(path, "not a protected blob"));
  EXPECT_FALSE(LoadSavedAccounts(path, loaded));
  // Because the load only reads, the unreadable file is still there byte for byte.
  EXPECT_EQ(FileBytes(path), "not a protected blob");  // a failed load changes nothing
  ASSERT_TRUE(CreateDirectoryW((folder / L"folder.dat").c_str(), nullptr));
  EXPECT_FALSE(LoadSavedAccounts(folder / L"folder.dat", loaded));
}

TEST(SavedAccounts, TheSaveRefusesWhatTheLoadWouldRefuse) {
  ScratchFolder folder(L"accounts-save-refused");
  const std::wstring path = folder / L"accounts.dat";
  // A good file is saved first, so each refused save below can be compared against its bytes.
  ASSERT_TRUE(SaveSavedAccounts(path, {Account(L"keep", L"me")}));
  const std::string before = FileBytes(path);
  // In order: a 256-character login, a 256-character description, a NUL inside the description,
  // class index 33, class index -1, an empty password, a blank in the login, and a non-ASCII
  // password.
  const std::function<SavedAccount()> bad[] = {
      [] { return Account(std::wstring(256, L'a'), L"pw"); },
      [] { return Account(L"hero", L"pw", std::wstring(256, L'd')); },
      [] { return Account(L"hero", L"pw", std::wstring(L"bad\0description", 15)); },
      [] { return Account(L"hero", L"pw", L"", 33); },
      [] { return Account(L"hero", L"pw", L"", -1); },
      [] { return Account(L"hero", L""); },
      [] { return Account(L"he ro", L"pw"); },
      [] { return Account(L"hero", L"p\u00e9"); },
  };
  int index = 0;
  for (const auto& make : bad) {
    std::vector<SavedAccount> list;
    list.push_back(Account(L"fine", L"pw"));
    // Each bad account comes second, after a valid one, so the refusal must cover the whole list
    // rather than only its first record.
    list.push_back(make());
    EXPECT_FALSE(SaveSavedAccounts(path, list)) << "case " << index++;
    EXPECT_EQ(FileBytes(path), before);
  }
  // The count limit: 65 copies are refused, and the 64 left after pop_back save and load back.
  std::vector<SavedAccount> tooMany(65, Account(L"hero", L"pw"));
  EXPECT_FALSE(SaveSavedAccounts(path, tooMany));
  tooMany.pop_back();
  EXPECT_TRUE(SaveSavedAccounts(path, tooMany));
  std::vector<SavedAccount> loaded;
  EXPECT_TRUE(LoadSavedAccounts(path, loaded));
  EXPECT_EQ(loaded.size(), 64u);
}

TEST(SavedAccounts, LaunchArgumentsAndTheCredentialRule) {
  // launcherPaths is global, so the configuration path is swapped only long enough for the check
  // and then restored; EXPECT does not abort, so the restore always runs.
  const std::wstring configPath = launcherPaths.configPath;
  launcherPaths.configPath = L"C:\\Users\\p\\LumvikGRLauncher\\lumvik-launcher.ini";
  EXPECT_EQ(AccountsFilePath(), L"C:\\Users\\p\\LumvikGRLauncher\\accounts.dat");
  launcherPaths.configPath = configPath;
  SecretText out;
  EXPECT_TRUE(AccountLaunchArguments(Account(L"hero_01", L"P@ss!~"), out));
  EXPECT_EQ(out.view(), L" user:hero_01 pwd:P@ss!~");
  SavedAccount longest = Account(std::wstring(255, L'l'), std::wstring(255, L'p'));
  EXPECT_TRUE(AccountLaunchArguments(longest, out));
  // 6 + 255 + 5 + 255 = 521 characters fill kLaunchArgumentsCapacity exactly; out started with the
  // default capacity of 255, so reaching 521 means the call gave it larger storage.
  EXPECT_EQ(out.size(), kLaunchArgumentsCapacity);
  // The blank in the password fails the rule, and out, which still held the previous arguments,
  // comes back empty.
  EXPECT_FALSE(AccountLaunchArguments(Account(L"hero", L"pw d"), out));
  EXPECT_TRUE(out.empty());
  // '!' (0x21) and '~' (0x7E) are the two ends of the allowed range.
  EXPECT_TRUE(IsValidCredential(L"!", L"~"));
  // Each bad text is tried once as the login and once as the password: empty, blank, colon, quote,
  // non-ASCII, tab and 256 characters.
  for (const std::wstring& bad : {std::wstring(), std::wstring(L"a b"), std::wstring(L"a:b"),
                                  std::wstring(L"a\"b"), std::wstring(L"\u00e9"), std::wstring(L"a\tb"),
                                  std::wstring(256, L'x')}) {
    EXPECT_FALSE(IsValidCredential(bad, L"pw"));
    EXPECT_FALSE(IsValidCredential(L"hero", bad));
  }
}

TEST(SecretText, ReservedOnceAndWiped) {
  // The pointer is captured so the test can show that both appends reuse one buffer and that Clear
  // zeroes that same buffer.
  SecretText text(8);
  const wchar_t* storage = text.c_str();
  EXPECT_TRUE(text.Append(L"abcd"));
  EXPECT_TRUE(text.Append(L"efgh"));
  EXPECT_FALSE(text.Append(L"i"));  // never grows
  EXPECT_EQ(text.view(), L"abcdefgh");
  EXPECT_EQ(text.c_str(), storage);
  // Index 8 lies past the last character, in the extra slot held for the NUL.
  EXPECT_EQ(text.c_str()[8], L'\0');
  // The copy gets its own storage of the same capacity, so clearing the original leaves the copy's
  // text intact.
  SecretText copy(text);
  EXPECT_EQ(copy.view(), L"abcdefgh");
  EXPECT_EQ(copy.capacity(), 8u);
  text.Clear();
  EXPECT_TRUE(text.empty());
  // Reading through the saved pointer is valid because Clear keeps the storage; all nine slots,
  // the terminator included, must be zero.
  for (std::size_t i = 0; i <= 8; ++i) EXPECT_EQ(storage[i], L'\0');
  EXPECT_EQ(copy.view(), L"abcdefgh");
  PlainBytes bytes = {1, 2, 3};
  ZeroAndFree(bytes);
  EXPECT_TRUE(bytes.empty());
  // A capacity of zero shows the storage was freed, not just emptied.
  EXPECT_EQ(bytes.capacity(), 0u);
}

#if LUMVIK_TEST_HOOKS_ENABLED
// Every file call of a save, in order, with the temporary name written as "<temp>"; the move
// can be refused.
struct SaveCalls : FileCallHook {
  // The destination path; any path longer than it that starts with it followed by a dot is printed
  // as "<temp>", so the log does not depend on the temporary name.
  std::wstring target;
  bool refuseMove = false;
  std::vector<std::wstring> calls;
  DWORD Before(FileCall call, const std::wstring& path, const std::wstring& other) override {
    auto shown = [&](const std::wstring& p) {
      return p.size() > target.size() && p.starts_with(target + L".") ? std::wstring(L"<temp>") : p;
    };
    std::wstring line(FileCallName(call));
    if (!path.empty()) line += L" " + shown(path);
    if (!other.empty()) line += L" " + shown(other);
    calls.push_back(line);
    // Only the move is refused, and only when refuseMove is set; the refused-move case relies on
    // that return to make the save fail.
    return refuseMove && call == FileCall::kMove ? ERROR_ACCESS_DENIED : 0;
  }
};

// A save makes each missing folder top-down, then writes, flushes and moves a temporary file
// into place, each a call of the seam; a refused move removes the temporary file again.
TEST(SavedAccounts, SaveMakesEveryChangeThroughTheFileCalls) {
  ScratchFolder folder(L"accounts-calls");
  // Neither "a" nor "a\\b" exists yet, so the first save must create both, parent first.
  const std::wstring path = folder / L"a\\b\\accounts.dat";
  SaveCalls first;
  first.target = path;
  {
    // The braces end the ScopedFileCallHook's lifetime, so the checks, the load and the listing
    // below are not recorded.
    ScopedFileCallHook installed(&first);
    ASSERT_TRUE(SaveSavedAccounts(path, {Account(L"one", L"1")}));
  }
  EXPECT_EQ(first.calls, (std::vector<std::wstring>{L"create-folder " + folder / L"a",
                                                    L"create-folder " + folder / L"a\\b", L"create <temp>",
                                                    L"write", L"flush", L"move <temp> " + path}));

  // By now both folders exist, so this log has no create-folder entries; after the refused move
  // the temporary file is deleted and the file still holds "one".
  SaveCalls refused;
  refused.target = path;
  refused.refuseMove = true;
  {
    ScopedFileCallHook installed(&refused);
    EXPECT_FALSE(SaveSavedAccounts(path, {Account(L"two", L"2")}));
  }
  EXPECT_EQ(refused.calls, (std::vector<std::wstring>{L"create <temp>", L"write", L"flush",
                                                      L"move <temp> " + path, L"delete <temp>"}));
  std::vector<SavedAccount> loaded;
  ASSERT_TRUE(LoadSavedAccounts(path, loaded));
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].login, L"one");
  EXPECT_EQ(testing::FolderListing(folder / L"a\\b"), L"accounts.dat\n");
}

std::size_t LoadedCount(const std::wstring& path) {
  std::vector<SavedAccount> loaded;
  // 999 marks a failed load and matches neither count the kill test accepts.
  return LoadSavedAccounts(path, loaded) ? loaded.size() : 999;
}

// The save ended at each of its file calls in turn: the file holds the old list or the new one,
// and the next save leaves nothing beside it.
TEST(SavedAccounts, SaveKilledAtEveryFileCall) {
  ScratchFolder folder(L"accounts-crash");
  const std::wstring path = folder / L"profile\\accounts.dat";
  const std::wstring probe = testing::SiblingProgram(L"accounts_save_probe.exe");
  // Two rounds: one with no file at all, and one over an existing two-account list written by
  // reset.
  for (bool firstSave : {true, false}) {
    SCOPED_TRACE(firstSave ? "first save" : "over an existing file");
    // Called before the first run and after each one, so every kill starts from the same files.
    auto reset = [&] {
      testing::RemoveTree(folder / L"profile");
      if (!firstSave) {
        std::vector<SavedAccount> two(2);
        two[0].login = L"old0", two[0].password.Append(L"x");
        two[1].login = L"old1", two[1].password.Append(L"y");
        ASSERT_TRUE(SaveSavedAccounts(path, two));
      }
    };
    reset();
    const unsigned points = testing::ForEachKillPoint(
        probe, L"\"" + path + L"\" 3", [&](unsigned k, const testing::KillPointRun& run) {
          SCOPED_TRACE(k);
          ASSERT_TRUE(run.started);
          if (!run.killed) {
            EXPECT_EQ(run.exitCode, 0u);
          }
          const std::size_t count = LoadedCount(path);
          const std::size_t old = firstSave ? 0 : 2;
          // A killed save must leave either the old count (0 in the first round, since a missing
          // file loads as empty, otherwise 2) or the new 3; a run that was not killed must leave
          // 3.
          EXPECT_TRUE(count == old || count == 3) << count;
          if (!run.killed) {
            EXPECT_EQ(count, 3u);
          }
          std::vector<SavedAccount> three(3);
          for (int i = 0; i < 3; ++i) three[i].login = L"n" + std::to_wstring(i), three[i].password.Append(L"p");
          // A fresh save after each kill must succeed and leave nothing but accounts.dat, whatever
          // temporary file the killed run left behind.
          ASSERT_TRUE(SaveSavedAccounts(path, three));
          EXPECT_EQ(testing::FolderListing(folder / L"profile"), L"accounts.dat\n");
          reset();
        });
    // With "profile\\accounts.dat", a first save makes at least five calls (create-folder, create,
    // write, flush, move); over an existing file the folder already exists, which leaves four.
    EXPECT_GE(points, firstSave ? 5u : 4u);
  }
}

#endif  // LUMVIK_TEST_HOOKS_ENABLED

}  // namespace
}  // namespace lumvik::launcher
