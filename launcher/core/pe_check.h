// Does a file hold an executable image (not a DLL) of the expected machine? Only the headers
// that decide it are read: the DOS header, the PE signature, the file header and the optional
// header's magic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumvik::launcher {

// The first 64 bytes as read: true with the PE header offset when they start with "MZ" and
// name an offset of at least 64.
bool ParseDosHeader(std::string_view firstBytes, std::uint32_t* peOffset);
// The bytes read at the PE header offset (signature, file header, optional-header magic; 26
// when the file holds them): true when they describe an executable image of that machine with
// the machine's optional-header kind.
bool PeHeadersMatch(std::string_view peBytes, std::uint16_t machine);

// Reads the file's headers; false with "Executável PE inválido." for a file that is no PE
// image, with the architecture-mismatch message for any other kind of image.
bool CheckPeArchitecture(const std::wstring& path, std::uint16_t machine, std::wstring& error);

}  // namespace lumvik::launcher
