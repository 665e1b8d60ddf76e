// The new launcher's side of the restart hand-off: the ready marker that lets the applier
// commit. Written at most once, and only by a launcher that is fit to stay.
#pragma once

namespace lumvik::launcher {

// "<launcher folder>\.lumvik-launcher-update\ready-<token>" holding "<version>|<pid>|<token>",
// when a self-update token was kept, the settings loaded, the window's images and main action
// button exist and the four companion programs lie in the launcher folder. Never overwrites,
// never creates the folder; a failure writes nothing, and the applier rolls back.
void WriteReadyMarker();

}  // namespace lumvik::launcher
