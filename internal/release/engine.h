// The update engine: makes an installation equal to a validated release, or leaves it as it was.
//
// It compares every installed file with the manifest (size, then SHA-256), rebuilds each missing
// or changed file in "<root>\.lumvik-update\stage" from its content blocks (each taken from the
// same offset of the installed copy when it still matches there, else from the run's block
// cache, else from the publisher's host), and only when every changed file is rebuilt and
// verified replaces the installed files one by one under the game update journal. A failure
// before the journal leaves the installation untouched; a failure during the apply is rolled
// back at once; a process killed during the apply leaves the journal for the next recovery.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/context.h"
#include "common/error.h"
#include "common/http.h"
#include "common/url.h"
#include "internal/release/blocks.h"
#include "internal/release/manifest.h"
#include "internal/release/packs.h"
#include "internal/release/progress.h"

namespace lumvik::release {

// Called once the preparation is done, right before anything installed changes (the run's
// check that no client started meanwhile). An error stops the run there.
using BeforeApplyHook = std::function<Error()>;

// The engine's client for the release base URL: one request at a time, a 90 s deadline per
// request, redirects only to the base's scheme and host.
std::unique_ptr<BlockSource> hostBlocks(const Url& base);

// Makes root equal to m. base is the release base URL: blocks lie at "<base>/chunks/<sha256>".
// hook may be empty; runner may be empty only for a release without packages.
Error SyncWithPacks(const Context& ctx, std::string_view root, std::string_view base,
                    ProgressSink sink, BeforeApplyHook hook, PackRunner runner, const Manifest& m);

}  // namespace lumvik::release
