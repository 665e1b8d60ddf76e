// The apply and rescue modes: the applier's side of the restart hand-off (prepare, hand-off
// file, old launcher's end, replace, start the new launcher with the token, its confirmation by
// the ready marker, commit or roll-back) and the rescue of an interrupted launcher update.
#pragma once

#include <cstdint>
#include <string>

#include "common/error.h"

namespace lumvik::selfupdate {

struct HandoffRun {
  std::string root;    // accepted by Root
  std::string cache;   // accepted by Cache
  std::uint32_t parent = 0;
  std::string config;  // passed on unchanged to every launcher started
  bool rescue = false;
};

Error RunApply(const HandoffRun& run);
Error RunRescue(const HandoffRun& run);

}  // namespace lumvik::selfupdate
