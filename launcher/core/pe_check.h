// Does a file hold an executable image (not a DLL) of the expected machine? Only the headers
// that decide it are read (the DOS header, then the PE signature, the file header and the
// optional header's magic); what they must say is the worker's rule, in internal/game/pe.h.
#pragma once

#include <cstdint>
#include <string>

namespace lumvik::launcher {

// Reads the file's headers; false with "Executável PE inválido." for a file that is no PE
// image, with the architecture-mismatch message for any other kind of image.
bool CheckPeArchitecture(const std::wstring& path, std::uint16_t machine, std::wstring& error);

}  // namespace lumvik::launcher
