/*
 * Drives Inspect over a freshly built client in a scratch folder, one table row at a time, and
 * checks the message, the ok flag and the warnings it returns. Each row starts from makeClient's
 * x64 install and WorkerLayout's default layout for that root. The row's change lambda then edits
 * files or the layout before Inspect runs with the row's architecture. A second test covers roots
 * that are empty, relative, a file, missing or spelled another way. A third calls canonicalRoot
 * and confinedExisting directly to check the resolved spelling and the not-found and wrong-kind
 * errors.
 */
#include "internal/game/inspect.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "common/folders.h"
#include "common/testing/expect_ok.h"
#include "common/testing/file_bytes.h"
#include "common/testing/scratch_folder.h"
#include "common/text.h"
#include "internal/game/test_image.h"

namespace lumvik::game {
namespace {

using lumvik::testing::ScratchFolder;
using testing::TestImage;

// Set-up steps that fail say so, with the system's reason.
void makeFolder(const std::string& path) { EXPECT_OK(CreateFolderChain(path)); }
void writeFile(const std::string& path, const std::string& bytes) {
  EXPECT_OK(lumvik::testing::WriteWholeFile(path, bytes));
}

// Built once and shared by every row. The clients import the private lumvikcore.dll and the system
// KERNEL32.dll, so the import check meets one DLL the install must ship and one whose mismatched
// local copy only draws a warning.
const std::string kClient64 = TestImage().importing({"lumvikcore.dll", "KERNEL32.dll"}).build();
const std::string kClient32 = TestImage::x86().importing({"lumvikcore.dll", "KERNEL32.dll"}).build();
// DLL images with no imports: the private DLL of each architecture, and the wrong kind of PE where
// an executable is expected.
const std::string kDll64 = TestImage().dll().build();
const std::string kDll32 = TestImage::x86().dll().build();

// A complete client of both architectures: executables, private DLLs, data and resources.
void makeClient(const std::string& root) {
  makeFolder(root + "\\update");
  makeFolder(root + "\\data");
  makeFolder(root + "\\resources");
  writeFile(root + "\\update\\ZOR_x64.exe", kClient64);
  writeFile(root + "\\update\\lumvikcore.dll", kDll64);
  writeFile(root + "\\data\\realm.data", "realm");
}

// One table row. An empty want means the inspection must succeed; otherwise want must equal the
// message exactly. Warnings default to none and the architecture to x64.
struct Case {
  const char* name;
  std::function<void(const std::string& root, ClientLayout& layout)> change;
  std::string want;  // the message; empty: ok
  std::vector<std::string> warnings = {};
  const char* architecture = "x64";
};

TEST(Inspect, LayoutsAndClients) {
  const Case cases[] = {
      {"complete client", [](auto&, auto&) {}, ""},
      {"x86 client", [](const std::string& r, ClientLayout& l) {
         writeFile(r + "\\update\\ZOR.exe", kClient32);
         writeFile(r + "\\update\\lumvikcore.dll", kDll32);
         // The row expects success with Executable cleared, the x86 executable at
         // ClientExecutable("x86")'s path, and the x86 DLL written over the x64 one.
         l.Executable.clear();
       }, "", {}, "x86"},
      {"architecture", [](auto&, auto&) {}, "arquitetura deve ser x86 ou x64", {}, "arm64"},
      {"work folder two levels deep", [](const std::string& r, ClientLayout& l) {
         makeFolder(r + "\\update\\bin");
         // update/bin exists but lies two levels below the root, so the refusal is about depth and
         // not about a missing entry.
         l.WorkDir = "update/bin";
       }, "o diretório de trabalho deve ser uma pasta diretamente dentro da raiz do jogo"},
      {"work folder is a file", [](auto&, ClientLayout& l) { l.WorkDir = "data\\realm.data"; },
       "diretório de trabalho: tipo de arquivo inesperado"},
      {"executable outside", [](auto&, ClientLayout& l) { l.Executable = "update/../../ZOR_x64.exe"; },
       "executável: caminho contém componente inválido"},
      {"executable absolute", [](const std::string& r, ClientLayout& l) { l.Executable = r + "\\update\\ZOR_x64.exe"; },
       "executável: caminho deve ser relativo à instalação"},
      {"executable is a folder", [](const std::string& r, ClientLayout& l) {
         // A folder named like an executable must be refused by its kind, not reported as missing.
         makeFolder(r + "\\update\\game.exe");
         l.Executable = "update/game.exe";
       }, "executável: tipo de arquivo inesperado"},
      {"argument with NUL", [](auto&, ClientLayout& l) { l.Args = {"user:x", std::string("pwd:\0y", 6)}; },
       "argumento de inicialização contém caractere inválido"},
      {"realm.data is a folder", [](const std::string& r, auto&) {
         // Swapping a required file for a folder, and in the next row a folder for a file, checks
         // that the install's entries are tested by kind and not just by existence.
         DeleteFileW(Utf8ToWide(r + "\\data\\realm.data").c_str());
         makeFolder(r + "\\data\\realm.data");
       }, "instalação incompleta: tipo de arquivo inesperado"},
      {"resources is a file", [](const std::string& r, auto&) {
         RemoveDirectoryW(Utf8ToWide(r + "\\resources").c_str());
         writeFile(r + "\\resources", "");
       }, "instalação incompleta: tipo de arquivo inesperado"},
      {"executable is no PE", [](const std::string& r, auto&) { writeFile(r + "\\update\\ZOR_x64.exe", "MZ"); },
       "executável PE inválido: cabeçalho MZ ausente"},
      {"executable is a DLL", [](const std::string& r, auto&) { writeFile(r + "\\update\\ZOR_x64.exe", kDll64); },
       "arquivo não é um cliente executável x64 (PE machine 0x8664)"},
      {"executable of the other architecture", [](const std::string& r, auto&) {
         // A valid PE of the other machine. The message reports the file's own machine value
         // against the x64 client.
         writeFile(r + "\\update\\ZOR_x64.exe", kClient32);
       }, "arquivo não é um cliente executável x64 (PE machine 0x014c)"},
      {"private DLL in the work folder only", [](const std::string& r, ClientLayout& l) {
         // The executable moves to bin while the work folder stays update, so lumvikcore.dll
         // exists only in the work folder and the row must still pass.
         makeFolder(r + "\\bin");
         writeFile(r + "\\bin\\ZOR_x64.exe", kClient64);
         l.Executable = "bin\\ZOR_x64.exe";
       }, ""},
      {"beside the executable first", [](const std::string& r, ClientLayout& l) {
         makeFolder(r + "\\bin");
         writeFile(r + "\\bin\\ZOR_x64.exe", kClient64);
         // This copy differs in letter case and architecture. The row expects it to be reported
         // even though a correct copy sits in the work folder, so the executable's folder is
         // searched first and names match ignoring case.
         writeFile(r + "\\bin\\LumvikCore.dll", kDll32);
         l.Executable = "bin\\ZOR_x64.exe";
       }, "DLL privada lumvikcore.dll: PE machine 0x014c não corresponde ao cliente x64"},
      {"private DLL is no PE", [](const std::string& r, auto&) { writeFile(r + "\\update\\lumvikcore.dll", "x"); },
       "DLL privada lumvikcore.dll: PE inválido: cabeçalho MZ ausente"},
      {"private DLL is an executable", [](const std::string& r, auto&) {
         // An x64 image without the dll flag: the machine matches, yet it is refused with the
         // mismatch message.
         writeFile(r + "\\update\\lumvikcore.dll", TestImage().build());
       }, "DLL privada lumvikcore.dll: PE machine 0x8664 não corresponde ao cliente x64"},
      {"private DLL is a folder", [](const std::string& r, auto&) {
         DeleteFileW(Utf8ToWide(r + "\\update\\lumvikcore.dll").c_str());
         makeFolder(r + "\\update\\lumvikcore.dll");
       }, "DLL privada lumvikcore.dll: tipo de arquivo inesperado"},
      {"private DLL missing", [](const std::string& r, auto&) {
         // With no copy in either folder, a private DLL is an error rather than a warning.
         DeleteFileW(Utf8ToWide(r + "\\update\\lumvikcore.dll").c_str());
       }, "DLL do cliente ausente: lumvikcore.dll"},
      {"system-named DLL of the other architecture", [](const std::string& r, auto&) {
         // A wrong-architecture copy of a system-named DLL only adds a warning, quoted with the
         // import's own spelling KERNEL32.dll, and the inspection still succeeds.
         writeFile(r + "\\update\\kernel32.dll", kDll32);
       }, "", {"Biblioteca local KERNEL32.dll: PE machine 0x014c não corresponde ao cliente x64. "
               "A resolução efetiva depende do carregador do Windows."}},
  };
  // Each row gets its own scratch folder, so no change leaks into the next. The layout is always
  // made for x64, even when the row inspects as another architecture.
  for (const Case& c : cases) {
    ScratchFolder root;
    makeClient(root.path());
    ClientLayout layout = WorkerLayout(root.path(), "x64");
    c.change(root.path(), layout);
    Inspection got = Inspect(c.architecture, layout);
    EXPECT_EQ(got.message, c.want) << c.name;
    EXPECT_EQ(got.ok, c.want.empty()) << c.name;
    EXPECT_EQ(got.warnings, c.warnings) << c.name;
  }
}

TEST(Inspect, Roots) {
  ScratchFolder root;
  writeFile(root.path() + "\\file", "");
  // Empty and relative roots share one message, and a root that is a file gets its own. A missing
  // root passes the system error through behind a prefix, checked with rfind at position 0.
  EXPECT_EQ(Inspect("x64", WorkerLayout("", "x64")).message, "configure a raiz absoluta da instalação");
  EXPECT_EQ(Inspect("x64", WorkerLayout("jogo\\GR", "x64")).message, "configure a raiz absoluta da instalação");
  EXPECT_EQ(Inspect("x64", WorkerLayout(root.path() + "\\file", "x64")).message,
            "a raiz da instalação não é uma pasta acessível");
  Inspection missing = Inspect("x64", WorkerLayout(root.path() + "\\missing", "x64"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message.rfind("raiz da instalação: ", 0), 0u) << missing.message;

  // The root is taken in its resolved spelling, so a differently spelled root still confines.
  makeClient(root.path());
  std::string spelled = root.path();
  // Upper-casing every ASCII letter and appending ".\" names the same folder differently. Success
  // shows the root is resolved before anything is confined under it.
  for (char& ch : spelled) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  Inspection upper = Inspect("x64", WorkerLayout(spelled + "\\.\\", "x64"));
  EXPECT_TRUE(upper.ok) << upper.message;
}

TEST(Inspect, ConfinedPathsAreResolved) {
  ScratchFolder root;
  makeClient(root.path());
  // confinedExisting expects a root already resolved, so canonicalRoot runs first.
  Result<std::string> canonical = canonicalRoot(root.path());
  ASSERT_OK(canonical);
  Result<std::string> exe = confinedExisting(*canonical, "update\\ZOR_x64.exe", false);
  ASSERT_OK(exe);
  // EqualFold because the resolved path may differ in letter case from the scratch folder's own
  // spelling.
  EXPECT_TRUE(EqualFold(*exe, *canonical + "\\update\\ZOR_x64.exe")) << *exe;
  Result<std::string> missing = confinedExisting(*canonical, "update/nope.dll", false);
  ASSERT_FALSE(missing.ok());
  // A missing entry keeps the system's not-found error, so IsNotFound still holds.
  EXPECT_TRUE(missing.error().IsNotFound()) << missing.error().Text();
  // update is a folder but a file is wanted, so the error is about kind.
  EXPECT_EQ(confinedExisting(*canonical, "update", false).error().Text(), "tipo de arquivo inesperado");
}

}  // namespace
}  // namespace lumvik::game
