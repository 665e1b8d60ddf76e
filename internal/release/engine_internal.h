// The update engine's steps, for the engine's own files (the overlays, the block client), its
// tests and its benchmarks; the worker calls only what engine.h declares.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "common/http.h"
#include "common/url.h"
#include "internal/release/blocks.h"
#include "internal/release/engine.h"
#include "internal/release/manifest.h"

namespace lumvik::release {

// The block client's redirect rule: at most 4 redirects, each to the base's scheme and host
// (with port, letter case ignored).
Error chunkRedirect(const Url& base, const Url& next, const std::vector<Url>& via);

// One block from the host: status 200, an announced length (if any) equal to size, and
// exactly size bytes hashing to sha256, read into data (its memory reused).
Error downloadChunk(const Context& ctx, http::Client& client, const Url& base,
                    std::string_view sha256, std::int64_t size, std::string& data);

// SyncWithPacks with the blocks from the given source instead of the host (null: the host).
Error syncWithBlocks(const Context& ctx, std::string_view root, std::string_view base,
                     ProgressSink sink, BeforeApplyHook hook, PackRunner runner,
                     const Manifest& m, BlockSource* blocks);

// The installed file has this size and SHA-256. Missing: false. Not a regular file: an error.
Result<bool> matches(const Context& ctx, std::string_view installed, std::string_view path,
                     std::int64_t size, std::string_view sha256);

// The blocks that a release needs more than once (in its files and package entries): only these
// are worth keeping in the run's cache.
BlockSet reusedBlocks(const Manifest& m);

// Rebuilds f at staged (created exclusively) block by block, taking each block from installed at
// the same offset when it matches there, else from state\chunks, else from blocks, and verifies
// the whole file before flushing it. A downloaded block goes into state\chunks when reused
// holds it (every block when reused is null).
Error stageFile(const Context& ctx, std::string_view installed, std::string_view staged,
                std::string_view state, const File& f, BlockSource& blocks,
                const BlockCallback& callback, const BlockSet* reused = nullptr);

// A block of the run's cache: exactly size bytes hashing to sha256. Not found is passed up.
Result<std::string> readChunk(std::string_view cache, std::string_view sha256, std::int64_t size);

// The release base URL's rules: a host, no user, query or fragment; HTTPS, or HTTP to loopback.
Result<Url> releaseURL(std::string_view text);

// The block's URL: the base's path without a trailing "/", then "/chunks/<sha256>".
Url chunkUrl(const Url& base, std::string_view sha256);

// Replaces (or, with remove, deletes) one installed file, moving the original to state\backup.
// Neither move replaces an existing target, so a file that appears meanwhile fails the entry.
Error applyEntry(std::string_view root, std::string_view state, std::string_view path,
                 bool hadOriginal, bool remove);

}  // namespace lumvik::release
