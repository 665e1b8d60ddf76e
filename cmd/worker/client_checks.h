// The worker's checks on the installation around a run: the root's path holds no link and
// nothing but folders, and no client of the installation is running.
#pragma once

#include <string_view>

#include "common/error.h"
#include "internal/game/game.h"

namespace lumvik::worker {

// The path and each existing ancestor are plain folders (missing levels are skipped).
Error checkRoot(std::string_view path);

// Fails while a client of this installation runs.
Error noGame(const game::ClientLayout& layout);

}  // namespace lumvik::worker
