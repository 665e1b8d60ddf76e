// The package tool's path rules as a table: what each accepts, what it gives back, and the
// message of each refusal.
#include "pcktool/paths.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>

#include "pcktool/tool_error.h"

namespace lumvik::pcktool {
namespace {

// One row of a rule table: result is the expected return, or null when the rule must raise a
// ToolError whose text equals message.
struct PathCase {
  const wchar_t* input;
  const wchar_t* result;  // nullptr: refused with message
  const char* message;
};

// Reports four kinds of mismatch: a wrong value, an unexpected pass, an unexpected refusal, or a
// refusal with other text. Each report shows the input in UTF-8.
void Check(const std::function<std::wstring(std::wstring_view)>& rule, const PathCase& c) {
  const std::string shown = ToUtf8(c.input);
  try {
    std::wstring got = rule(c.input);
    if (c.result) {
      EXPECT_EQ(got, c.result) << shown;
    } else {
      ADD_FAILURE() << shown << " passed; wanted: " << c.message;
    }
  } catch (const ToolError& e) {
    if (c.result) {
      ADD_FAILURE() << shown << " refused: " << e.error().Text();
    } else {
      EXPECT_EQ(e.error().Text(), c.message) << shown;
    }
  }
}

// Device names are refused in any letter case and with any extension, including the non-ASCII
// forms after COM and LPT, while "com10", "console", "lpt" and "CONIN$" pass. Messages quote the
// input as given, with its forward slashes.
TEST(SafeRelativePath, AcceptsPlainPathsAndRefusesUnsafeOnes) {
  const char* kSegment = "Unsafe entry/prefix segment: ";
  auto segment = [&](const char* p) { return std::string(kSegment) + p; };
  // The expected messages are built once as named strings, so the table can hold c_str pointers
  // that stay valid throughout the loop.
  const std::string s1 = segment("a/com1/b"), s2 = segment("LPT9.txt"), s3 = segment("nul"),
                    s4 = segment("com0"), s5 = segment("lpt0/x"), s6 = segment("CON .txt"),
                    s7 = segment("gfx/COM\xC2\xB9.dds"), s8 = segment("a/../b"),
                    s9 = segment("a."), s10 = segment("a "), s11 = segment("a//b"),
                    s12 = segment("Aux.dds"), s13 = segment("x/lpt\xC2\xB3");
  // Rows that must pass leave message empty; Check reads it only on a refusal.
  const PathCase cases[] = {
      {L"gfx/ui/a.dds", L"gfx\\ui\\a.dds", ""},
      {L"console/lpt/com10/gfx", L"console\\lpt\\com10\\gfx", ""},
      {L"CONIN$", L"CONIN$", ""},
      {L"", nullptr, "Empty or absolute entry/prefix path"},
      {L"/gfx", nullptr, "Empty or absolute entry/prefix path"},
      {L"gfx\\", nullptr, "Empty or absolute entry/prefix path"},
      {L"g:fx", nullptr, "Unsafe entry/prefix path: g:fx"},
      {L"g*", nullptr, "Unsafe entry/prefix path: g*"},
      {L"a/com1/b", nullptr, s1.c_str()},
      {L"LPT9.txt", nullptr, s2.c_str()},
      {L"nul", nullptr, s3.c_str()},
      {L"com0", nullptr, s4.c_str()},
      {L"lpt0/x", nullptr, s5.c_str()},
      {L"CON .txt", nullptr, s6.c_str()},
      {L"gfx/COM\u00B9.dds", nullptr, s7.c_str()},
      {L"x/lpt\u00B3", nullptr, s13.c_str()},
      {L"Aux.dds", nullptr, s12.c_str()},
      {L"a/../b", nullptr, s8.c_str()},
      {L"a.", nullptr, s9.c_str()},
      {L"a ", nullptr, s10.c_str()},
      {L"a//b", nullptr, s11.c_str()},
  };
  for (const PathCase& c : cases) Check(SafeRelativePath, c);
}

TEST(CanonicalLocalPath, NormalisesLexicallyAndRefusesDevicesAndRoots) {
  const char* kAbsolute = "Expected an absolute local Windows path: ";
  auto absolute = [&](const char* p) { return std::string(kAbsolute) + p; };
  const std::string a1 = absolute("C:\\games\\COM0\\gfx.pck"), a2 = absolute("C:\\x\\nul.pck"),
                    a3 = absolute("gfx.pck"), a4 = absolute("\\\\server\\share\\gfx.pck"),
                    a5 = absolute("C:gfx.pck"), a6 = absolute("C:\\x\\lpt\xC2\xB2\\gfx.pck"),
                    a7 = absolute("C:\\x.\\gfx.pck");
  // The first row shows purely lexical steps: "." and "sub\\.." vanish without touching the disk.
  // Device names anywhere, a folder ending in a dot, relative, UNC and drive-relative forms are
  // refused, and a ".." that climbs back to the root gets the root message.
  const PathCase cases[] = {
      {L"c:/lumvik/./sub/../gfx.pck", L"c:\\lumvik\\gfx.pck", ""},
      {L"C:\\games\\console\\gfx.pck", L"C:\\games\\console\\gfx.pck", ""},
      {L"C:\\games\\COM0\\gfx.pck", nullptr, a1.c_str()},
      {L"C:\\x\\nul.pck", nullptr, a2.c_str()},
      {L"C:\\x\\lpt\u00B2\\gfx.pck", nullptr, a6.c_str()},
      {L"C:\\x.\\gfx.pck", nullptr, a7.c_str()},
      {L"gfx.pck", nullptr, a3.c_str()},
      {L"\\\\server\\share\\gfx.pck", nullptr, a4.c_str()},
      {L"C:gfx.pck", nullptr, a5.c_str()},
      {L"C:\\x\\..", nullptr, "A drive root is not an operation target"},
  };
  for (const PathCase& c : cases) Check(CanonicalLocalPath, c);
}

// A file-system failure names the operation, the system's message and the path, and keeps the
// system error it wraps.
TEST(FileSystemErrors, NameOperationSystemMessageAndPath) {
  // The process id makes the name distinct for each process, and the file is never created, so the
  // size query must fail with not found.
  wchar_t temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring missing = std::wstring(temp) + L"lumvik-pcktool-missing-" +
                               std::to_wstring(GetCurrentProcessId()) + L".pck";
  try {
    QueryFileSize(missing);
    FAIL() << "a missing file has a size";
  } catch (const ToolError& e) {
    EXPECT_EQ(e.error().Text(),
              "file_size: " + SystemMessage(ERROR_FILE_NOT_FOUND) + ": " + ToUtf8(missing));
    EXPECT_TRUE(e.error().IsSystem(ERROR_FILE_NOT_FOUND)) << e.error().Text();
    // what() must give the same text as the structured error.
    EXPECT_EQ(std::string(e.what()), e.error().Text());
  }
  EXPECT_FALSE(QueryAttributes(missing, "exists", nullptr));  // not found is an answer
}

}  // namespace
}  // namespace lumvik::pcktool
