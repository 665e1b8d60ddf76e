// The steps of a client inspection, for the worker's own use and for tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/fileinfo.h"
#include "internal/game/game.h"
#include "internal/game/pe.h"

namespace lumvik::game {

// The chosen folder with every link resolved, cleaned: it must be absolute and an existing folder.
Result<std::string> canonicalRoot(std::string_view root);

// The resolved path of an existing entry below the canonical root, reached without passing a
// link, that is a folder (wantFolder) or a file. File-system errors come back unchanged, so a
// missing entry still reads as "not found".
Result<std::string> confinedExisting(const std::string& root, std::string_view relative, bool wantFolder);

// What counts as a folder or a file at the end of a confined path: a reparse point that is
// no link (a sync placeholder) counts by its directory bit; a link, device or pipe never does.
bool folderEntry(const FileInfo& info);
bool fileEntry(const FileInfo& info);

// The inspection itself: the first broken rule is the error; warnings gather in both cases.
Error inspect(std::string_view architecture, const ClientLayout& layout, std::vector<std::string>& warnings);

// Every imported DLL that the client ships, or must ship, beside its executable or in its
// work folder.
Error inspectImports(const PeImage& image, const std::string& root, const std::string& executableFolder,
                     const std::string& workFolder, std::string_view architecture,
                     std::vector<std::string>& warnings);

// A DLL found in the installation must be a confined file and a DLL of the client's architecture.
Error inspectLocalLibrary(const std::string& root, const std::string& path, std::string_view architecture);

// The image's machine and optional-header kind are the architecture's.
bool architectureImage(const PeImage& image, std::string_view architecture);

// Opens a PE file for reading; the image keeps the file open.
Result<PeImage> openImage(const std::string& path);

}  // namespace lumvik::game
