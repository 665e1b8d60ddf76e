// The launcher folder and the self-update cache folder, and the durable copy the download and
// the transaction share.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace lumvik::selfupdate {

// The absolute launcher folder: not a volume root, no links, holding the recovery program.
Result<std::string> Root(std::string_view text);

// The cache folder's key: 16 hex digits of the SHA-256 of the cleaned, lower-cased root.
std::string CacheKey(std::string_view root);
// <local application data>\LumvikGRLauncher\self-updates\<key>, created.
Result<std::string> Cache(std::string_view root);

struct Catalog;
// root\.lumvik-launcher-update, the transaction folder.
std::string Tx(std::string_view root);
// True when tx\failed.json names this catalog's version and installer digest.
bool Failed(std::string_view root, const Catalog& catalog);

// Copies source onto target through ".copy-*" beside it, flushed before the rename.
Error Copy(std::string_view source, std::string_view target);

}  // namespace lumvik::selfupdate
