// Path and entry-name rules every operation of the package tool shares: absolute local paths,
// safe relative entry paths, link refusal, exact code-page conversion, entry names in code
// page 936, the narrow pack path the package library opens, and read-only handles on a pair.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/handles.h"

namespace lumvik::pcktool {

// The entry-name code page of the package library.
inline constexpr UINT kEntryCodePage = 936;
// Entry names are 1 to 258 bytes (the library's 259 with room for its separator).
inline constexpr std::size_t kMaxEntryNameBytes = 258;

// "X:\..." made lexically canonical: single backslashes, no "." or "name\.." parts, no trailing
// separator. Anything else (relative, drive-relative, UNC, device or "\\?\" paths, a colon past
// the drive) and a drive root are refused. No file-system access.
std::wstring CanonicalLocalPath(std::wstring_view path);

// A relative entry or prefix path with backslashes; refuses empty, absolute, unsafe characters
// and unsafe segments (".", "..", trailing blank or dot, device names).
std::wstring SafeRelativePath(std::wstring_view path);
bool IsReservedDeviceName(std::wstring_view segment);

// Every prefix of the path below its root, shortest first, must be readable and no reparse
// point. A missing prefix ends the walk when the path may be missing.
void RejectReparsePoints(std::wstring_view path, bool mustExist);

// The text in the code page, converted exactly or not at all (empty).
std::string ToCodePage(std::wstring_view text, UINT codePage);
// UTF-8 for messages; "[unrepresentable path]" when the text does not convert.
std::string ToUtf8(std::wstring_view text);

// "<prefix>\<relative>" in code page 936, checked and length-limited.
std::string MakePckEntryName(std::wstring_view prefix, std::wstring_view relative);

// The entry's identity as the library's entry tree sees it: separators "/" and "\" alike, runs
// of them one, no empty components, A-Z folded byte by byte (also inside double-byte
// characters).
std::string MakeEntryKey(std::string_view entryName);

// The pack path in the process ANSI code page for the package library: the path itself, else
// the short form of its folder with the pack's own file name (so the library derives the right
// ".pkx" from it); refused when neither fits.
std::string AnsiPackPath(const std::wstring& pack);

// The ".pkx" beside a ".pck" path (the extension replaced).
std::wstring CompanionPath(const std::wstring& pack);
// The folder part of a canonical path.
std::wstring ParentFolder(const std::wstring& path);
std::wstring FileName(const std::wstring& path);

// The form for Win32 calls: "\\?\" (or "\\?\UNC\") in front of a long absolute path (see
// Win32Path in common/fileinfo.h).
std::wstring Win32Form(const std::wstring& path);

// Ordinal comparison that ignores case, as the file system compares names.
bool SamePathIgnoringCase(std::wstring_view a, std::wstring_view b);

// Whether anything exists at the path; a failure other than "not found" raises for "exists".
bool PathExists(const std::wstring& path);
// The attributes, or false when nothing is there; other failures raise for the operation.
bool QueryAttributes(const std::wstring& path, const char* operation, DWORD* attributes);
std::uint64_t QueryFileSize(const std::wstring& path);

// A read handle that lets others only read.
UniqueFile OpenReadHandle(const std::wstring& path);

}  // namespace lumvik::pcktool
