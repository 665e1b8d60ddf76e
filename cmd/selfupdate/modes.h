// The self-updater's modes after the cache folder is known.
#pragma once

#include <string>

#include "cmd/selfupdate/options.h"
#include "cmd/selfupdate/report.h"
#include "common/context.h"
#include "common/error.h"

namespace lumvik::selfupdate {

struct RunFolders {
  std::string root;   // the accepted launcher folder
  std::string cache;  // its self-update cache folder
  std::string self;   // this program's own executable
};

// Check: the published catalog (15 s), else the cached one; the downgrade guard; RESULT.
Error CheckMode(const Context& ctx, const RunFolders& f, Report& report);
// Download: the installer, the stage it extracts, apply.exe and prepared.json; RESULT READY.
Error DownloadMode(const Context& ctx, const RunFolders& f, Report& report);

}  // namespace lumvik::selfupdate
