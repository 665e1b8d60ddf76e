/*
 * Table tests for the pure name rules and for the entry-kind helpers declared with the inspection.
 * Each table runs every row and reports the failing inputs, covering letter case, separators,
 * drive and share roots, relative and escaping paths, and the exact messages clientComponents
 * returns.
 */
#include "internal/game/names.h"

#include <gtest/gtest.h>

#include "internal/game/inspect.h"
#include "internal/game/pe.h"

namespace lumvik::game {
namespace {

// Suffixes and case changes pass. A letter before the prefix (xlumvikcore), a shorter stem
// (lumvik) and the empty name fail.
TEST(Names, PrivateLibraries) {
  for (const char* name : {"gloamskill.dll", "GloamSkill64.DLL", "ftdriver.dll", "TreeGen_x64.dll",
                           "LUMVIKCORE.dll", "lumvikcore"}) {
    EXPECT_TRUE(privateLibrary(name)) << name;
  }
  for (const char* name : {"kernel32.dll", "xlumvikcore.dll", "lumvik.dll", "tree.dll", ""}) {
    EXPECT_FALSE(privateLibrary(name)) << name;
  }
}

TEST(Names, ClientProcessNames) {
  struct Case {
    const char* process;
    const char* executable;
    bool want;
  } cases[] = {
      {"ZOR_x64.exe", "update/ZOR_x64.exe", true},
      {"zor.EXE", "", true},
      {"Zor_Anything.Exe", "update/other.exe", true},
      {"zor.exe.bak", "update/ZOR.exe", false},
      {"xzor.exe", "update/ZOR.exe", false},
      {"GAME.exe", "", true},
      {"game_x64.exe", "", true},
      {"GloamClient.exe", "", true},
      {"gloamclient_x64.exe", "", true},
      {"game64.exe", "", false},
      {"Custom.exe", "bin\\sub\\custom.EXE", true},  // the layout's own executable name
      {"custom.exe", "update/ZOR.exe", false},
      {"LumvikGRUpdateWorker.exe", "update/ZOR_x64.exe", false},
      // Without an executable of its own (the launcher's scan): the client names alone.
      {"zor_x64.EXE", "", true},
      {"zorro.exe", "", true},
      {"zor.dll", "", false},
      {"azor.exe", "", false},
      {"game2.exe", "", false},
      {"zor.exe.bak", "", false},
      {"LumvikGRUpdateWorker.exe", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clientName(c.process, c.executable), c.want) << c.process << " / " << c.executable;
  }
}

TEST(Names, SamePathRelativeAndInside) {
  // The first pair differs only by separators, a trailing backslash, a "." element and letter
  // case, all of which samePath must ignore. GR2 is another name.
  EXPECT_TRUE(samePath("C:\\Games\\GR\\", "c:/games/./gr"));
  EXPECT_FALSE(samePath("C:\\Games\\GR", "C:\\Games\\GR2"));

  // The result keeps the target's spelling, Update\X.dll, though the shared prefix matched only
  // ignoring case.
  EXPECT_EQ(*relativePath("C:\\Games\\GR", "c:\\games\\gr\\Update\\X.dll"), "Update\\X.dll");
  EXPECT_EQ(*relativePath("C:\\Games\\GR", "C:\\Games\\GR"), ".");
  EXPECT_EQ(*relativePath("C:\\Games\\GR", "C:\\Games\\Other\\x"), "..\\Other\\x");
  // Different volumes cannot be related at all, so this is an error rather than a path of "..".
  EXPECT_FALSE(relativePath("C:\\Games", "D:\\Games").ok());

  // Unlike imageBelowRoot, inside accepts the root itself. A path that climbs out with ".." is
  // cleaned first and so falls outside.
  struct Case {
    const char* root;
    const char* path;
    bool want;
  } cases[] = {
      {"C:\\Games\\GR", "C:\\Games\\GR\\update\\ZOR.exe", true},
      {"C:\\Games\\GR", "c:\\GAMES\\gr\\update\\zor.exe", true},
      {"C:\\Games\\GR", "C:\\Games\\GR", true},
      {"C:\\Games\\GR", "C:\\Games\\GR2\\update\\ZOR.exe", false},
      {"C:\\Games\\GR", "C:\\Games\\ZOR.exe", false},
      {"C:\\Games\\GR", "C:\\Games\\GR\\..\\x", false},
      {"C:\\Games\\GR", "D:\\Games\\GR\\ZOR.exe", false},
      {"C:\\Games\\GR", "update\\ZOR.exe", false},
      {"C:\\Games\\GR", "\\\\server\\share\\GR\\ZOR.exe", false},
      {"C:\\Games\\GR", "C:\\Games\\GR\\..data\\x", true},  // a name that starts with dots
      // A game folder at a drive root, whose root keeps its backslash.
      {"D:\\", "D:\\update\\ZOR.exe", true},
      {"d:\\", "D:\\ZOR_x64.exe", true},
      {"D:\\", "E:\\update\\ZOR.exe", false},
      {"C:\\Games\\GR\\", "C:\\Games\\GR\\update\\ZOR.exe", true},
      {"C:\\Games\\GR\\", "C:\\Games\\GR2\\ZOR.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(inside(c.root, c.path), c.want) << c.root << " / " << c.path;
}

TEST(Names, RunningImageBelowRoot) {
  struct Case {
    const char* root;
    const char* image;
    bool below;
  } cases[] = {
      {"C:\\Games\\GR", "c:\\games\\gr\\update\\ZOR.exe", true},
      {"C:\\Games\\GR", "C:\\GAMES\\GR\\zor.exe", true},
      {"C:\\Games\\GR", "C:\\Games\\GR2\\update\\ZOR.exe", false},
      {"C:\\Games\\GR", "C:\\Games\\GR", false},
      {"C:\\Games\\GR", "C:\\Games\\ZOR.exe", false},
      {"C:\\Games\\GR", "C:\\Games\\GR\\..data\\x", true},  // a name that starts with dots
      {"C:\\Games\\GR", "D:\\Games\\GR\\ZOR.exe", false},
      {"C:\\Games\\GR", "update\\ZOR.exe", false},
      {"C:\\Games\\GR", "\\\\server\\share\\GR\\ZOR.exe", false},
      {"C:\\Jogos\\ÁGUA", "c:\\jogos\\água\\update\\ZOR.exe", true},  // letter case beyond ASCII
      // A game folder at a drive root: its canonical root keeps the backslash.
      {"D:\\", "D:\\update\\ZOR.exe", true},
      {"d:\\", "D:\\ZOR_x64.exe", true},
      {"D:\\", "E:\\update\\ZOR.exe", false},
      {"D:\\", "D:\\", false},
      {"C:\\Games\\GR\\", "C:\\Games\\GR\\update\\ZOR.exe", true},
      {"C:\\Games\\GR\\", "C:\\Games\\GR2\\ZOR.exe", false},
      {"\\\\server\\share", "\\\\server\\share\\update\\ZOR.exe", true},
      {"\\\\server\\share", "\\\\server\\shared\\update\\ZOR.exe", false},
      {"", "C:\\ZOR.exe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(imageBelowRoot(c.root, c.image), c.below) << c.root << " / " << c.image;
}

// Only the exact lower-case spellings count; a capital X, a trailing space and other machine names
// are unknown.
TEST(Names, ClientOfEachArchitecture) {
  for (const char* architecture : {"x86", "x64"}) EXPECT_TRUE(KnownArchitecture(architecture)) << architecture;
  for (const char* architecture : {"X64", "x64 ", "amd64", "arm64", ""}) {
    EXPECT_FALSE(KnownArchitecture(architecture)) << architecture;
  }
  EXPECT_EQ(ClientExecutable("x64"), "update\\ZOR_x64.exe");
  EXPECT_EQ(ClientExecutable("x86"), "update\\ZOR.exe");
  EXPECT_EQ(ClientMachine("x64"), kMachineAmd64);
  EXPECT_EQ(ClientMachine("x86"), kMachineI386);
  // The launcher and the worker hold the same lock file.
  EXPECT_EQ(kInstallLockName, ".lumvik-launcher.lock");
}

// The first group of refusals fails the relative test: leading separator, drive, colon or share.
// The second has an empty, ".", ".." or trailing-dot or trailing-space component.
TEST(Names, ClientRelativePaths) {
  struct Case {
    const char* path;
    std::string want;  // the components joined by "|", or the error
  } cases[] = {
      {"update/ZOR.exe", "update|ZOR.exe"},
      {"update\\sub\\x.dll", "update|sub|x.dll"},
      {"", "caminho deve ser relativo à instalação"},
      {"/update/ZOR.exe", "caminho deve ser relativo à instalação"},
      {"\\update", "caminho deve ser relativo à instalação"},
      {"C:update", "caminho deve ser relativo à instalação"},
      {"update/a:b", "caminho deve ser relativo à instalação"},
      {"//server/share/x", "caminho deve ser relativo à instalação"},
      {"update//ZOR.exe", "caminho contém componente inválido"},
      {"update/", "caminho contém componente inválido"},
      {"./update", "caminho contém componente inválido"},
      {"update/../../x", "caminho contém componente inválido"},
      {"update./ZOR.exe", "caminho contém componente inválido"},
      {"update /ZOR.exe", "caminho contém componente inválido"},
      {"update/ZOR.exe.", "caminho contém componente inválido"},
  };
  for (const auto& c : cases) {
    Result<std::vector<std::string>> parts = clientComponents(c.path);
    std::string got;
    if (!parts.ok()) {
      got = parts.error().Text();
    } else {
      for (const auto& p : *parts) got += (got.empty() ? "" : "|") + p;
    }
    EXPECT_EQ(got, c.want) << c.path;
  }
  // A NUL inside the path is caught by the relative test before any component is split.
  EXPECT_EQ(clientComponents(std::string("update/a\0b", 10)).error().Text(),
            "caminho deve ser relativo à instalação");
}

TEST(Names, EntryKinds) {
  // Entries are built by hand, so kinds and attribute bits are tested without touching the disk.
  auto entry = [](FileKind kind, DWORD attributes) {
    FileInfo info;
    info.kind = kind;
    info.attributes = attributes;
    return info;
  };
  EXPECT_TRUE(fileEntry(entry(FileKind::kRegular, FILE_ATTRIBUTE_ARCHIVE)));
  EXPECT_TRUE(folderEntry(entry(FileKind::kDirectory, FILE_ATTRIBUTE_DIRECTORY)));
  // A cloud placeholder is data to the player: it counts by its directory bit.
  EXPECT_TRUE(fileEntry(entry(FileKind::kIrregular, FILE_ATTRIBUTE_REPARSE_POINT)));
  EXPECT_TRUE(folderEntry(entry(FileKind::kIrregular, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)));
  EXPECT_FALSE(fileEntry(entry(FileKind::kIrregular, FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)));
  // Even with the directory bit set, these kinds count neither as folders nor as files.
  for (FileKind k : {FileKind::kSymlink, FileKind::kDevice, FileKind::kNamedPipe, FileKind::kCharDevice}) {
    EXPECT_FALSE(fileEntry(entry(k, 0)));
    EXPECT_FALSE(folderEntry(entry(k, FILE_ATTRIBUTE_DIRECTORY)));
  }
  // A real folder is never a file, whatever its attributes.
  EXPECT_FALSE(fileEntry(entry(FileKind::kDirectory, FILE_ATTRIBUTE_DIRECTORY)));
}

}  // namespace
}  // namespace lumvik::game
