// The refine test as players' machines run it: the real LumvikGRLauncher.exe with
// --refine-smoke-test in its own process, its configuration in a scratch folder. It must pass
// and leave exactly the twelve dialog pictures there, each a sound BMP of its dialog; they are
// converted to PNG under "artefacts" for people to look at.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "launcher/core/testing/test_files.h"
#include "launcher/window/offscreen_canvas.h"
#include "launcher/window/testing/paint_support.h"
#include "launcher/window/testing/screenshot_bytes.h"

namespace lumvik::launcher {
namespace {

using testing::ScratchFolder;

// The whole refine run under a loaded machine: thousands of button paints and twelve dialogs.
constexpr DWORD kRunBoundMs = 240000;

// The exit code, or 99 when the launcher did not end within the bound (it is then ended).
DWORD RunLauncher(const std::wstring& folder, const std::wstring& arguments) {
  const std::wstring program = folder + L"\\LumvikGRLauncher.exe";
  std::wstring commandLine = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &info)) {
    return 98;
  }
  CloseHandle(info.hThread);
  DWORD code = 99;
  if (WaitForSingleObject(info.hProcess, kRunBoundMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(info.hProcess, &code);
  } else {
    TerminateProcess(info.hProcess, 99);
    WaitForSingleObject(info.hProcess, 10000);
  }
  CloseHandle(info.hProcess);
  return code;
}

// Names in folder matching pattern (no folders).
std::set<std::wstring> FilesMatching(const std::wstring& folder, const wchar_t* pattern) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.insert(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::wstring OnlyFolderMatching(const std::wstring& folder, const wchar_t* pattern) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::wstring name = found.cFileName;
  const bool another = FindNextFileW(search, &found) != FALSE;
  FindClose(search);
  return another ? L"<more than one>" : folder + L"\\" + name;
}

// Draws the file's pixels through GDI, which reads its information header as it stands.
bool SaveAsPng(const std::string& bytes, int width, int height, const std::wstring& path) {
  OffscreenCanvas canvas(width, height);
  if (!canvas.ok()) return false;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(bytes.data() + 14);
  if (StretchDIBits(canvas.hdc(), 0, 0, width, height, 0, 0, width, height, bytes.data() + 54, info,
                    DIB_RGB_COLORS, SRCCOPY) != height) {
    return false;
  }
  return canvas.SavePng(path);
}

TEST(RefineSmokeProgram, PassesAndLeavesTheTwelvePicturesBesideTheConfiguration) {
  ASSERT_TRUE(testing::GdiplusForTests());
  ScratchFolder folder{L"refine-program"};
  ASSERT_TRUE(CopyFileW(testing::ProgramPath(L"LumvikGRLauncher.exe").c_str(),
                        (folder / L"LumvikGRLauncher.exe").c_str(), FALSE));
  // The real worker and a usable update source, so that a game check the launcher-update gate
  // failed to hold back would really start (on a loopback port where nothing answers).
  ASSERT_TRUE(CopyFileW(testing::ProgramPath(L"LumvikGRUpdateWorker.exe").c_str(),
                        (folder / L"LumvikGRUpdateWorker.exe").c_str(), FALSE));
  const std::wstring cfg = folder / L"cfg";
  const std::wstring config = cfg + L"\\lumvik-launcher.ini";
  ASSERT_TRUE(testing::PutFile(config, "[Update]\r\nCatalogUrl=http://127.0.0.1:9/latest.json\r\n"));
  EXPECT_EQ(RunLauncher(folder.path(), L"--refine-smoke-test --config \"" + config + L"\""), 0u);

  std::set<std::wstring> expected;
  for (const wchar_t* kind : {L"launcher-update-", L"launcher-restart-", L"update-dialog-", L"accounts-"}) {
    for (const wchar_t* language : {L"pt", L"en", L"es"}) expected.insert(std::wstring(kind) + language + L".bmp");
  }
  ASSERT_EQ(FilesMatching(cfg, L"*.bmp"), expected);

  // The launcher runs at the display's DPI, as this process does.
  const float s = static_cast<float>(GetDpiForSystem()) / 96.0f;
  CreateDirectoryW(L"artefacts", nullptr);
  for (const std::wstring& name : expected) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const std::string bytes = testing::FileBytes(cfg + L"\\" + name);
    ASSERT_EQ(testing::ScreenshotProblem(bytes), "");
    testing::ScreenshotFields f;
    ASSERT_TRUE(testing::ReadScreenshotFields(bytes, f));
    const bool accounts = name.rfind(L"accounts-", 0) == 0;
    EXPECT_EQ(f.width, static_cast<int>((accounts ? 820 : 640) * s + 0.5f));
    EXPECT_EQ(-f.height, static_cast<int>((accounts ? 530 : 352) * s + 0.5f));
    // Inside the header band, clear of the logo: the dialog was drawn, not left blank.
    const std::size_t at = 54 + (static_cast<std::size_t>(8 * s) * f.width + static_cast<std::size_t>(8 * s)) * 4;
    EXPECT_EQ(testing::Little(bytes, at, 3), 0x11141Au);
    const std::wstring png = L"artefacts\\refine-" + name.substr(0, name.size() - 4) + L".png";
    ASSERT_TRUE(SaveAsPng(bytes, f.width, -f.height, png));
    wchar_t full[MAX_PATH];
    GetFullPathNameW(png.c_str(), MAX_PATH, full, nullptr);
    std::wprintf(L"screenshot saved: %ls\n", full);
  }

  // What else a full run leaves: the run end's version, the ready marker, the scratch accounts
  // file; the migration check's scratch file is gone.
  wchar_t installed[32] = {};
  GetPrivateProfileStringW(L"Update", L"InstalledVersion", L"", installed, 32, config.c_str());
  EXPECT_STREQ(installed, L"test");
  // The marker names the synthetic token, and holds "<built-in version>|<pid>|<token>".
  const std::wstring markers = OnlyFolderMatching(cfg, L"self-health-test-*") + L"\\.lumvik-launcher-update";
  const std::set<std::wstring> marker = FilesMatching(markers, L"ready-*");
  ASSERT_EQ(marker.size(), 1u) << std::string(markers.begin(), markers.end());
  const std::wstring token = marker.begin()->substr(6);
  EXPECT_EQ(token.size(), 32u);
  const std::string content = testing::FileBytes(markers + L"\\" + *marker.begin());
  EXPECT_EQ(content.rfind("0.3.0.10|", 0), 0u) << content;
  EXPECT_EQ(content.substr(content.rfind('|') + 1), std::string(token.begin(), token.end())) << content;
  const std::wstring accounts = OnlyFolderMatching(cfg, L"accounts-ui-test-*");
  EXPECT_TRUE(testing::Exists(accounts + L"\\accounts.dat"));
  EXPECT_FALSE(testing::Exists(cfg + L"\\migration-source-test.ini"));
}

// The test's result is the exit code: with its configuration in a folder that does not exist,
// the migration check cannot write its scratch file and the run ends with 96 at once.
TEST(RefineSmokeProgram, AFailedCheckEndsTheProcessWithItsCode) {
  ScratchFolder folder{L"refine-program-code"};
  ASSERT_TRUE(CopyFileW(testing::ProgramPath(L"LumvikGRLauncher.exe").c_str(),
                        (folder / L"LumvikGRLauncher.exe").c_str(), FALSE));
  EXPECT_EQ(RunLauncher(folder.path(), L"--refine-smoke-test --config \"" + folder / L"missing\\lumvik-launcher.ini\""),
            96u);
  EXPECT_FALSE(testing::Exists(folder / L"missing"));
}

}  // namespace
}  // namespace lumvik::launcher
