// Helpers of the engine and journal tests: scratch installation roots, releases built from
// in-memory contents, a block source that serves them from memory and counts every request,
// and snapshots of a tree to compare installations.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/fileinfo.h"
#include "common/sha256.h"
#include "common/text.h"
#include "common/winpath.h"
#include "internal/release/engine_internal.h"
#include "internal/release/manifest.h"
#include "internal/release/pathguard.h"

namespace lumvik::release::testing {

// Parent folders are created first, with errors ignored. Success means the whole content was
// written.
inline bool writeFile(const std::string& path, std::string_view bytes) {
  (void)makeDir(winpath::Dir(path));
  HANDLE h = CreateFileW(Win32Path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
  CloseHandle(h);
  return ok && wrote == bytes.size();
}

// Reserving the file's size up front avoids regrowing the string while the 64 KiB pieces are
// appended.
inline std::string readFile(const std::string& path) {
  HANDLE h = CreateFileW(Win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h, &size)) out.reserve(static_cast<std::size_t>(size.QuadPart));
  char buf[1 << 16];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

// True whenever LinkStatus succeeds on the path, whatever kind of entry it finds.
inline bool exists(const std::string& path) { return LinkStatus(path).ok(); }

// Every file below root, by its "/" path relative to root, with its SHA-256. withState false
// leaves out the worker's state folder and the install lock.
inline std::map<std::string, std::string> snapshot(const std::string& root, bool withState = false,
                                                   const std::string& rel = {}) {
  std::map<std::string, std::string> out;
  WIN32_FIND_DATAW fd;
  const std::string dir = rel.empty() ? root : winpath::Join(root, rel);
  HANDLE h = FindFirstFileW(Win32Path(dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    const std::string name = WideToUtf8(fd.cFileName);
    if (name == "." || name == "..") continue;
    // The state folder and the lock are skipped only directly under root, because rel is empty
    // only at the top level.
    if (!withState && rel.empty() && (name == ".lumvik-update" || name == ".lumvik-launcher.lock")) {
      continue;
    }
    const std::string childRel = rel.empty() ? name : rel + "/" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Folders map to "folder" under a key ending in "/", so empty folders show up in the
      // snapshot as well.
      out[childRel + "/"] = "folder";
      for (auto& [k, v] : snapshot(root, withState, childRel)) out[k] = v;
    } else {
      // Files map to the SHA-256 of their contents, so snapshots compare by content, not by
      // timestamps.
      out[childRel] = Sha256Hex(readFile(winpath::Join(root, winpath::FromSlash(childRel))));
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

// The snapshot a tree of these contents has (folders included).
inline std::map<std::string, std::string> expectedTree(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> out;
  for (const auto& [path, content] : files) {
    out[path] = Sha256Hex(content);
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      // Each prefix up to a "/" adds a folder entry, so "a/b/c.txt" yields "a/" and "a/b/". Empty
      // folders cannot be expressed this way.
      out[path.substr(0, slash) + "/"] = "folder";
    }
  }
  return out;
}

inline void removeAll(const std::string& path) { (void)removeTree(path); }

// A copy of a tree (files and folders, empty ones too).
inline void copyTree(const std::string& from, const std::string& to) {
  (void)makeDir(to);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Win32Path(from + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = WideToUtf8(fd.cFileName);
    if (name == "." || name == "..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      copyTree(winpath::Join(from, name), winpath::Join(to, name));
    } else {
      CopyFileW(Win32Path(winpath::Join(from, name)).c_str(), Win32Path(winpath::Join(to, name)).c_str(),
                FALSE);
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

inline void writeTree(const std::string& root, const std::map<std::string, std::string>& files) {
  // writeFile creates any missing parent folders, so nested paths need no separate makeDir.
  for (const auto& [path, content] : files) writeFile(winpath::Join(root, winpath::FromSlash(path)), content);
}

// Content is split into kBlockSize chunks, and the last chunk holds the remainder. Empty content
// gives no chunks, with Chunks still marked present.
inline File fileOf(const std::string& path, std::string_view content) {
  File f;
  f.Path = path;
  f.Size = static_cast<std::int64_t>(content.size());
  f.SHA256 = Sha256Hex(content);
  f.Chunks.SetPresent(true);
  for (std::size_t at = 0; at < content.size(); at += kBlockSize) {
    std::string_view block = content.substr(at, kBlockSize);
    f.Chunks.push_back(Chunk{Sha256Hex(block), static_cast<std::int64_t>(block.size())});
  }
  return f;
}

// A valid x64 release of these files (the executable is added when missing).
inline Manifest manifestOf(const std::map<std::string, std::string>& files,
                           std::string version = "1.0.0.0") {
  Manifest m;
  m.Schema = 1;
  m.GameID = std::string(kGameId);
  m.Version = std::move(version);
  m.Architecture = "x64";
  m.Files.SetPresent(true);
  for (const auto& [path, content] : files) m.Files.push_back(fileOf(path, content));
  return m;
}

// Serves every block of the contents it was given; counts requests per block.
class MemoryBlocks : public BlockSource {
 public:
  // Blocks are keyed by their SHA-256, so identical blocks from different files are stored once.
  void add(std::string_view content) {
    for (std::size_t at = 0; at < content.size(); at += kBlockSize) {
      std::string block(content.substr(at, kBlockSize));
      blocks_[Sha256Hex(block)] = block;
    }
  }
  void addAll(const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) add(content);
  }
  Error Fetch(const Context& ctx, std::string_view sha256, std::int64_t size,
              std::string& data) override {
    if (Error e = ctx.Err()) return e;
    // The request is counted before the lookup, so failed fetches are counted too. A canceled
    // context returns before counting.
    ++requests[std::string(sha256)];
    ++total;
    auto it = blocks_.find(std::string(sha256));
    // An unknown hash fails like a missing download, and a stored block whose length differs from
    // the requested size fails with a size error.
    if (it == blocks_.end()) return Error::New("download do bloco retornou HTTP 404");
    if (static_cast<std::int64_t>(it->second.size()) != size) {
      return Error::New("tamanho de download inesperado");
    }
    data = it->second;
    return Error();
  }
  std::map<std::string, int> requests;
  int total = 0;

 private:
  std::map<std::string, std::string> blocks_;
};

}  // namespace lumvik::release::testing
