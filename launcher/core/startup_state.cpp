/*
 * Defines the single process-wide StartupState that the header declares.
 */
#include "launcher/core/startup_state.h"

namespace lumvik::launcher {

StartupState startup;

}  // namespace lumvik::launcher
